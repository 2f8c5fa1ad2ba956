// The isolation's record: layer names, and what a start's report means.
#include "yalitim_raporu.hpp"

#include <string>

#include "yalitim_cocuk.hpp"

namespace protokol {

// Metin and eksikKatmanlar cast a loop index to Katman, so its enumerators must keep the numbers
// of the constants in yalitim_cocuk.hpp, from 0 for the session to 8 for the network.
const char* KatmanAdi(Katman k) noexcept {
    switch (k) {
        case Katman::Oturum: return "session";
        case Katman::YeniYetkiYok: return "no-new-privs";
        case Katman::Izleme: return "ptrace";
        case Katman::Sinyaller: return "signals";
        case Katman::KopruSinyalleri: return "bridge-signals";
        case Katman::Soketler: return "abstract-sockets";
        case Katman::Gozcu: return "watcher";
        case Katman::Dosyalar: return "files";
        case Katman::Ag: break;
    }
    return "network";
}

// A layer that was not asked does not count against the result; only one asked and not held makes
// it false.
bool YalitimDurumu::Tam() const noexcept {
    for (Tutma t : katmanlar)
        if (t == Tutma::Tutmuyor) return false;
    return true;
}

std::string YalitimDurumu::Metin() const {
    std::string m;
    for (std::size_t k = 0; k < KatmanSayisi; ++k) {
        if (!m.empty()) m += ", ";
        m += KatmanAdi(static_cast<Katman>(k));
        switch (katmanlar[k]) {
            case Tutma::Istenmedi: m += " not asked"; break;
            case Tutma::Tutuyor: m += " yes"; break;
            case Tutma::Tutmuyor:
                m += " no";
                // The reason may be null or empty; the layer then ends in a bare "no".
                if (nedenler[k] != nullptr && *nedenler[k] != '\0') m.append(" (").append(nedenler[k]).append(")");
                break;
        }
    }
    m += landlock > 0 ? "; Landlock ABI " + std::to_string(landlock) : "; no Landlock";
    return m;
}

namespace detail {

namespace {

// Why layer `k` did not hold, given the ABI the start used.
const char* neden(int k, int abi) {
    // Tested before the platform split, since yalit tries for a session off Linux too.
    if (k == oturumKatmani) return "setsid refused";
    if (k == yetkiKatmani || k == gozcuKatmani) return "prctl refused";
#if defined(_WIN32)
    (void)abi;
    return "not on Windows";
#elif !defined(__linux__)
    (void)abi;
    return "Linux only";
#else
    if (k == kopruSinyaliKatmani) {
#if defined(__x86_64__) || defined(__aarch64__)
        return "seccomp refused";
#else
        return "no seccomp filter for this architecture";
#endif
    }
    // kumeHazirla also sets the ABI to 0 when the ruleset cannot be made, so that case reads the
    // same. Below this line abi is at least 1, and the empty first entry of the tables is not
    // reached.
    if (abi == 0) return "no Landlock";
    // At ABI 1 kumeHazirla makes no ruleset unless files are limited, so this layer can be missing
    // although the kernel has Landlock.
    if (k == izlemeKatmani) return abi == 1 ? "Landlock ABI 1 would forbid moving files between folders" : "Landlock refused";
    if (k == sinyalKatmani || k == soketKatmani) {
        static const char* const metinler[] = {"", "Landlock ABI 1, 6 needed", "Landlock ABI 2, 6 needed",
                                               "Landlock ABI 3, 6 needed", "Landlock ABI 4, 6 needed",
                                               "Landlock ABI 5, 6 needed"};
        // ABI 3 picks "Landlock ABI 3, 6 needed". The table ends at 5, so the comparison also
        // keeps the index in range.
        return abi < 6 ? metinler[abi] : "Landlock refused";
    }
    if (k == agKatmani) {
        static const char* const metinler[] = {"", "Landlock ABI 1, 4 needed", "Landlock ABI 2, 4 needed",
                                               "Landlock ABI 3, 4 needed"};
        return abi < 4 ? metinler[abi] : "Landlock refused";
    }
    return "Landlock refused";
#endif
}

}  // namespace

// Only the flags are filled in, because the overload called here reads nothing else; `zorunlu` is
// left out as it adds no layer.
unsigned istenenKatmanlar(const Yalitim& y) noexcept {
    YalitimIstegi i;
    i.bayrak = (y.acik ? yalitimAcik : 0u) | (y.dosyalariSinirla ? dosyalarSinirli : 0u) |
               (y.ag == Yalitim::Ag::Yok ? agYok : 0u) | (y.ag == Yalitim::Ag::Portlar ? agPortlar : 0u);
    return istenenKatmanlar(i);
}

// On Linux, a report of 0x30007 gives ABI 3 with session, no-new-privs and ptrace held; signals,
// if asked, becomes Tutmuyor with "Landlock ABI 3, 6 needed".
YalitimDurumu yalitimDurumu(unsigned istenen, unsigned rapor) {
    YalitimDurumu d;
    d.landlock = static_cast<int>((rapor >> 16) & 0xff);
    for (std::size_t k = 0; k < KatmanSayisi; ++k) {
        const unsigned bit = katmanBiti(static_cast<int>(k));
        using T = YalitimDurumu::Tutma;
        // Asking is tested first: a bit reported for a layer outside `istenen` still gives
        // Istenmedi.
        d.katmanlar[k] = (istenen & bit) == 0 ? T::Istenmedi : (rapor & bit) != 0 ? T::Tutuyor : T::Tutmuyor;
        d.nedenler[k] = d.katmanlar[k] == T::Tutmuyor ? neden(static_cast<int>(k), d.landlock) : "";
    }
    return d;
}

std::string eksikKatmanlar(const YalitimDurumu& d) {
    std::string m;
    for (std::size_t k = 0; k < KatmanSayisi; ++k) {
        if (d.katmanlar[k] != YalitimDurumu::Tutma::Tutmuyor) continue;
        if (!m.empty()) m += ", ";
        m.append(KatmanAdi(static_cast<Katman>(k))).append(" (").append(d.nedenler[k]).append(")");
    }
    return m;
}

}  // namespace detail

}  // namespace protokol
