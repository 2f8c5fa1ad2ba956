#include "json/sinifla.hpp"

#include <atomic>
#include <cstring>

// The x86 classifiers need GCC's or clang's target attributes and processor
// checks; PROTOKOL_TASINABILIR builds the portable one alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PROTOKOL_TASINABILIR)
#include <immintrin.h>
#define PROTOKOL_X86 1
#endif

namespace protokol::json::ic {

namespace {

HamSiniflar tasinabilir(const char* p, int n) noexcept {
    HamSiniflar s{};
    if (n < blokBoyu) s.bosluk = ~std::uint64_t{0} << n;
    for (int k = 0; k < n; ++k) {
        const auto b = static_cast<unsigned char>(p[k]);
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (b == '"') s.tirnak |= bit;
        if (b == '\\') s.ters |= bit;
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r') s.bosluk |= bit;
        if (b == '{' || b == '}' || b == '[' || b == ']' || b == ':' || b == ',') s.yapi |= bit;
        if (b < 0x20) s.kontrol |= bit;
        if (b == '<' || b == '>' || b == '&' || b == 0xE2) s.ozel |= bit;
    }
    return s;
}

#if defined(PROTOKOL_X86)

// '[' | 0x20 is '{' and ']' | 0x20 is '}', and no other byte maps onto
// either, so one OR folds the four brackets into two comparisons.

HamSiniflar sse2Tam(const char* p) noexcept {
    HamSiniflar s{};
    for (int k = 0; k < blokBoyu / 16; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i kucuk = _mm_or_si128(x, _mm_set1_epi8(0x20));
        auto esit = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        auto bit = [k](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * k);
        };
        s.tirnak |= bit(esit(x, '"'));
        s.ters |= bit(esit(x, '\\'));
        s.bosluk |= bit(_mm_or_si128(_mm_or_si128(esit(x, ' '), esit(x, '\t')),
                                     _mm_or_si128(esit(x, '\n'), esit(x, '\r'))));
        s.yapi |= bit(_mm_or_si128(_mm_or_si128(esit(kucuk, '{'), esit(kucuk, '}')),
                                   _mm_or_si128(esit(x, ':'), esit(x, ','))));
        s.kontrol |= bit(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x));
        s.ozel |= bit(_mm_or_si128(_mm_or_si128(esit(x, '<'), esit(x, '>')),
                                   _mm_or_si128(esit(x, '&'), esit(x, static_cast<char>(0xE2)))));
    }
    return s;
}

[[gnu::target("avx2")]] inline __m256i esit32(__m256i v, char c) noexcept {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

[[gnu::target("avx2")]] inline std::uint64_t bit32(__m256i m, int k) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m))) << (32 * k);
}

[[gnu::target("avx2")]] HamSiniflar avx2Tam(const char* p) noexcept {
    HamSiniflar s{};
    for (int k = 0; k < blokBoyu / 32; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const __m256i kucuk = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
        s.tirnak |= bit32(esit32(x, '"'), k);
        s.ters |= bit32(esit32(x, '\\'), k);
        s.bosluk |= bit32(_mm256_or_si256(_mm256_or_si256(esit32(x, ' '), esit32(x, '\t')),
                                          _mm256_or_si256(esit32(x, '\n'), esit32(x, '\r'))),
                          k);
        s.yapi |= bit32(_mm256_or_si256(_mm256_or_si256(esit32(kucuk, '{'), esit32(kucuk, '}')),
                                        _mm256_or_si256(esit32(x, ':'), esit32(x, ','))),
                        k);
        s.kontrol |= bit32(_mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1F)), x), k);
        s.ozel |= bit32(_mm256_or_si256(_mm256_or_si256(esit32(x, '<'), esit32(x, '>')),
                                        _mm256_or_si256(esit32(x, '&'), esit32(x, static_cast<char>(0xE2)))),
                        k);
    }
    return s;
}

[[gnu::target("avx512f,avx512bw")]] inline std::uint64_t esit64(__m512i v, char c) noexcept {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
}

// A masked load reads only the bytes of a short block (and cannot fault on
// the others), so no block is ever copied.
[[gnu::target("avx512f,avx512bw")]] HamSiniflar avx512(const char* p, int n) noexcept {
    const std::uint64_t var = n < blokBoyu ? ~(~std::uint64_t{0} << n) : ~std::uint64_t{0};
    const __m512i x = _mm512_maskz_loadu_epi8(var, p);  // zero past n
    const __m512i kucuk = _mm512_or_si512(x, _mm512_set1_epi8(0x20));
    HamSiniflar s;
    s.tirnak = esit64(x, '"');
    s.ters = esit64(x, '\\');
    s.bosluk = esit64(x, ' ') | esit64(x, '\t') | esit64(x, '\n') | esit64(x, '\r');
    s.yapi = esit64(kucuk, '{') | esit64(kucuk, '}') | esit64(x, ':') | esit64(x, ',');
    s.bosluk |= ~var;
    s.kontrol = _mm512_cmplt_epu8_mask(x, _mm512_set1_epi8(0x20)) & var;
    s.ozel = esit64(x, '<') | esit64(x, '>') | esit64(x, '&') | esit64(x, static_cast<char>(0xE2));
    return s;
}

// The last, short block of a value, copied and padded with white space for
// the classifiers that read whole blocks.
template <HamSiniflar (*tam)(const char*) noexcept>
HamSiniflar dolgulu(const char* p, int n) noexcept {
    if (n == blokBoyu) return tam(p);
    char t[blokBoyu];
    std::memset(t, ' ', sizeof t);
    std::memcpy(t, p, static_cast<std::size_t>(n));
    return tam(t);
}

#endif

struct Liste {
    SiniflayiciTuru turler[4];
    std::size_t adet = 0;
};

Liste calisabilenler() noexcept {
    Liste l;
#if defined(PROTOKOL_X86)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) l.turler[l.adet++] = {"avx512", avx512};
    if (__builtin_cpu_supports("avx2")) l.turler[l.adet++] = {"avx2", dolgulu<avx2Tam>};
    l.turler[l.adet++] = {"sse2", dolgulu<sse2Tam>};
#endif
    l.turler[l.adet++] = {"tasinabilir", tasinabilir};
    return l;
}

}  // namespace

std::span<const SiniflayiciTuru> calisabilenSiniflayicilar() noexcept {
    static const Liste l = calisabilenler();
    return {l.turler, l.adet};
}

namespace {
std::atomic<Siniflayici> secilen{nullptr};  // null until first asked for or chosen
}  // namespace

Siniflayici secilenSiniflayici() noexcept {
    if (Siniflayici s = secilen.load(std::memory_order_relaxed)) return s;
    Siniflayici bos = nullptr;
    const Siniflayici enGenis = calisabilenSiniflayicilar().front().sinifla;
    return secilen.compare_exchange_strong(bos, enGenis, std::memory_order_relaxed) ? enGenis : bos;
}

bool siniflayiciSec(std::string_view ad) noexcept {
    for (const SiniflayiciTuru& t : calisabilenSiniflayicilar()) {
        if (t.ad == ad) {
            secilen.store(t.sinifla, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

}  // namespace protokol::json::ic
