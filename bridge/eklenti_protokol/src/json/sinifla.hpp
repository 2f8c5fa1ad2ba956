// Classification of 64 input bytes into bit masks (bit k for byte k), the
// first step of scanning an array or object. One classifier per instruction
// set; the widest the processor runs is chosen once.
#pragma once

#include <cstdint>
#include <span>

namespace protokol::json::ic {

inline constexpr int blokBoyu = 64;

struct HamSiniflar {
    std::uint64_t tirnak;   // '"'
    std::uint64_t ters;     // '\\'
    std::uint64_t bosluk;   // ' ', '\t', '\n', '\r'
    std::uint64_t yapi;     // '{', '}', '[', ']', ':', ','
    std::uint64_t kontrol;  // below 0x20
    std::uint64_t ozel;     // '<', '>', '&' and 0xE2 (the lead byte of U+2028 and U+2029)
};

// Classifies the `n` bytes at `p`, 0 < n <= blokBoyu, and reads no other;
// bytes past `n` count as white space.
using Siniflayici = HamSiniflar (*)(const char* p, int n) noexcept;

struct SiniflayiciTuru {
    const char* ad;
    Siniflayici sinifla;
};

// The classifiers this processor can run, the one in use first; the last is
// the portable one, which runs everywhere.
std::span<const SiniflayiciTuru> calisabilenSiniflayicilar() noexcept;

inline Siniflayici secilenSiniflayici() noexcept {
    static const Siniflayici s = calisabilenSiniflayicilar().front().sinifla;
    return s;
}

}  // namespace protokol::json::ic
