/*
 * Finds which classifiers the processor can run and remembers the one in use. The list is built
 * once, and the choice lives in one process-wide atomic byte. The first request fills that byte
 * with the front of the list unless `siniflayiciSec` has already set it.
 */
#include "json/sinifla.hpp"

#include <atomic>

#include "json/siniflayicilar.hpp"

namespace protokol::json::ic {

namespace {

struct Liste {
    SiniflayiciTuru turler[5];
    std::size_t adet = 0;
};

// The order of the additions matters: the default choice is the first entry.
Liste calisabilenler() noexcept {
    Liste l;
#if defined(PROTOKOL_X86)
    __builtin_cpu_init();
    // The classifiers compiled for AVX-512 and AVX2 also use BMI1 and BMI2.
    const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    if (bmi && __builtin_cpu_supports("avx512bw")) l.turler[l.adet++] = {"avx512", Avx512::sinifla, Avx512::tur};
    if (bmi && __builtin_cpu_supports("avx2")) l.turler[l.adet++] = {"avx2", Avx2::sinifla, Avx2::tur};
    // SSE2 belongs to every x86-64 processor, so it needs no check.
    l.turler[l.adet++] = {"sse2", Sse2::sinifla, Sse2::tur};
#endif
#if defined(PROTOKOL_NEON)
    l.turler[l.adet++] = {"neon", Neon::sinifla, Neon::tur};
#endif
    l.turler[l.adet++] = {"tasinabilir", Tasinabilir::sinifla, Tasinabilir::tur};
    return l;
}

}  // namespace

std::span<const SiniflayiciTuru> calisabilenSiniflayicilar() noexcept {
    // Static because the returned span points into it.
    static const Liste l = calisabilenler();
    return {l.turler, l.adet};
}

namespace {
// Chosen at the first scan, or by siniflayiciSec; `bos` until then.
constexpr unsigned char bos = 0xFF;
// Relaxed order is enough, as the byte stands for itself and publishes no other data.
std::atomic<unsigned char> secilen{bos};
}  // namespace

KomutSeti secilenKomutSeti() noexcept {
    unsigned char s = secilen.load(std::memory_order_relaxed);
    if (s != bos) return static_cast<KomutSeti>(s);
    const auto enGenis = static_cast<unsigned char>(calisabilenSiniflayicilar().front().tur);
    // If another thread stored a choice since the load, the exchange fails and puts that choice in
    // `s`, so it is kept.
    return static_cast<KomutSeti>(secilen.compare_exchange_strong(s, enGenis, std::memory_order_relaxed) ? enGenis : s);
}

bool siniflayiciSec(std::string_view ad) noexcept {
    for (const SiniflayiciTuru& t : calisabilenSiniflayicilar()) {
        if (t.ad == ad) {
            secilen.store(static_cast<unsigned char>(t.tur), std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

}  // namespace protokol::json::ic
