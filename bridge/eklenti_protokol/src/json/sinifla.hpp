// Classification of 64 input bytes into bit masks (bit k for byte k), the
// first step of scanning an array or object. One classifier per instruction
// set (siniflayicilar.hpp); the widest the processor runs is chosen once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// The instruction sets with a classifier of their own (siniflayicilar.hpp).
enum class KomutSeti : unsigned char { Avx512, Avx2, Sse2, Neon, Tasinabilir };

struct SiniflayiciTuru {
    const char* ad;
    Siniflayici sinifla;
    KomutSeti tur;
};

// The classifiers this processor can run, the widest first; the last is the
// portable one, which runs everywhere.
std::span<const SiniflayiciTuru> calisabilenSiniflayicilar() noexcept;

// The instruction set whose classifier is in use: the widest this
// processor runs, unless `siniflayiciSec` chose another.
KomutSeti secilenKomutSeti() noexcept;

// Puts the runnable classifier named `ad` in use, for the whole process;
// false if this processor cannot run it. For tests, which run every path
// through the codec: call it before any scan starts.
bool siniflayiciSec(std::string_view ad) noexcept;

}  // namespace protokol::json::ic
