// A plugin's isolation as its own process applies it, between its fork and
// its exec (see surec.hpp): a session of its own, no-new-privileges and a
// Landlock domain. The domain's ruleset is made before the fork, by the
// watcher (or the bridge's child where there is none), which stays outside
// it. Only system calls: safe after a fork of a threaded process.
// Compiled into the library and into the watcher program.
#pragma once

#include <cstdint>

namespace protokol::detail {

// What the bridge asks, as `Yalitim` says it, in plain fields.
enum : unsigned {
    yalitimAcik = 1u << 0,     // `acik`
    dosyalarSinirli = 1u << 1, // `dosyalariSinirla`
    agYok = 1u << 2,           // `Ag::Yok`
    agPortlar = 1u << 3,       // `Ag::Portlar`
    yalitimZorunlu = 1u << 4,  // `zorunlu`
};
struct YalitimIstegi {
    unsigned bayrak = 0;
    int landlockSiniri = 0;  // 0: none
    int kuralSayisi = 0;
    const char* const* kuralYollari = nullptr;
    const char* kuralTurleri = nullptr;  // per rule: 'o' read and run, 'y' read and write
    int portSayisi = 0;
    const std::uint16_t* portlar = nullptr;
};

// A layer's bit in the masks below: 1 << its `Katman`.
constexpr unsigned katmanBiti(int katman) noexcept { return 1u << katman; }
inline constexpr int oturumKatmani = 0, yetkiKatmani = 1, izlemeKatmani = 2, sinyalKatmani = 3,
                     kopruSinyaliKatmani = 4, soketKatmani = 5, gozcuKatmani = 6, dosyaKatmani = 7, agKatmani = 8;

// The layers `y` asks of the plugin's process (the watcher's aside).
constexpr unsigned istenenKatmanlar(const YalitimIstegi& y) noexcept {
    unsigned k = katmanBiti(oturumKatmani);
    if ((y.bayrak & yalitimAcik) == 0) return k;
    k |= katmanBiti(yetkiKatmani) | katmanBiti(izlemeKatmani) | katmanBiti(sinyalKatmani) |
         katmanBiti(kopruSinyaliKatmani) | katmanBiti(soketKatmani);
    if (y.bayrak & dosyalarSinirli) k |= katmanBiti(dosyaKatmani);
    if (y.bayrak & (agYok | agPortlar)) k |= katmanBiti(agKatmani);
    return k;
}

// A ruleset made before the fork: its descriptor (-1: none), the layers
// applying it gives, and the Landlock ABI it was made for (0: none).
struct Kume {
    int fd = -1;
    unsigned verir = 0;
    int abi = 0;
};
Kume kumeHazirla(const YalitimIstegi& y) noexcept;

// In the plugin's process just before its exec: applies what `y` asks and
// `k` allows, and closes `k`'s descriptor. `kopru` and `gozcu` are the
// processes kept out of its signals where Landlock cannot scope them (the
// same one without a watcher). The layers that hold.
unsigned yalit(const YalitimIstegi& y, const Kume& k, int kopru, int gozcu) noexcept;

// What the start tells the bridge: the layers that held, and the ABI.
constexpr unsigned yalitimRaporu(unsigned tutan, int abi) noexcept {
    return (tutan & 0xffffu) | (static_cast<unsigned>(abi & 0xff) << 16);
}
// An exec failure that is a required layer missing, rather than an errno.
inline constexpr int eksikKatmanHatasi = 1 << 24;

}  // namespace protokol::detail
