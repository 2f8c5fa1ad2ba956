// The classifiers, one type per instruction set, each with what the block
// scan compiles for it (see `Bloklar`): `sinifla`, which classifies one
// block, and `sonrakiler`, the scan's step to the next block, compiled for
// the same instruction set so that the classifier is inlined into it.
#pragma once

#include <cstdint>
#include <cstring>

#include "json/derleyici.hpp"
#include "json/sinifla.hpp"

#if defined(PROTOKOL_X86)
#include <immintrin.h>
#endif
#if defined(PROTOKOL_NEON)
#include <arm_neon.h>
#endif

namespace protokol::json::ic {

// The last, short block of a value, copied into `t` and padded with white
// space for the classifiers that read whole blocks.
inline const char* tamBlok(const char* p, int n, char (&t)[blokBoyu]) noexcept {
    if (n == blokBoyu) return p;
    std::memset(t, ' ', sizeof t);
    std::memcpy(t, p, static_cast<std::size_t>(n));
    return t;
}

// White space, structural characters and the bytes the writer escapes are
// classified through two 16-entry tables, one indexed by a byte's low nibble
// and one by its high nibble: a byte is in a class when both of its entries
// hold the class's bit. Each bit below names the bytes whose two nibbles
// carry it; no other byte gets it from both (checked against the portable
// classifier over every byte value).
enum NibbleSinifi : char {
    nBosluk = 0x01,                 // ' '        20
    nDenetim = 0x02,                // \t \n \r   09 0A 0D
    nIkiNokta = 0x04,               // ':'        3A
    nParantez = 0x08,               // [ ] { }    5B 5D 7B 7D
    nVirgul = 0x10,                 // ','        2C
    nAciTeg = 0x20,                 // '<' '>'    3C 3E
    nVe = 0x40,                     // '&'        26
    nE2 = static_cast<char>(0x80),  // 0xE2, the lead byte of U+2028 and U+2029
};
inline constexpr char nBoslukSinifi = nBosluk | nDenetim;
inline constexpr char nYapiSinifi = nIkiNokta | nParantez | nVirgul;
inline constexpr char nOzelSinifi = static_cast<char>(nAciTeg | nVe | nE2);

// Entry k of each table is for the nibble value k, repeated for each of the
// four 16-byte lanes in which the shuffle instructions look up.
struct NibbleTablosu {
    alignas(64) char t[64];
};
constexpr NibbleTablosu dortKez(const char (&t)[16]) noexcept {
    NibbleTablosu d{};
    for (int k = 0; k < 64; ++k) d.t[k] = t[k % 16];
    return d;
}
inline constexpr char altNibble[16] = {
    nBosluk, 0, nE2, 0, 0, 0, nVe, 0, 0, nDenetim, nDenetim | nIkiNokta, nParantez, nVirgul | nAciTeg,
    nDenetim | nParantez, nAciTeg, 0};
inline constexpr char ustNibble[16] = {
    nDenetim, 0, nBosluk | nVirgul | nVe, nIkiNokta | nAciTeg, 0, nParantez, 0, nParantez, 0, 0, 0, 0, 0, 0, nE2, 0};
inline constexpr NibbleTablosu altTablo = dortKez(altNibble);
inline constexpr NibbleTablosu ustTablo = dortKez(ustNibble);

// The portable classifier's classes of each byte value, one bit each.
enum BaytSinifi : std::uint8_t {
    bTirnak = 0x01,   // '"'
    bTers = 0x02,     // '\\'
    bBosluk = 0x04,   // ' ', '\t', '\n', '\r'
    bYapi = 0x08,     // '{', '}', '[', ']', ':', ','
    bKontrol = 0x10,  // below 0x20
    bOzel = 0x20,     // '<', '>', '&' and 0xE2
};

constexpr std::uint8_t baytSinifi(unsigned char b) noexcept {
    std::uint8_t c = 0;
    if (b == '"') c |= bTirnak;
    if (b == '\\') c |= bTers;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') c |= bBosluk;
    if (b == '{' || b == '}' || b == '[' || b == ']' || b == ':' || b == ',') c |= bYapi;
    if (b < 0x20) c |= bKontrol;
    if (b == '<' || b == '>' || b == '&' || b == 0xE2) c |= bOzel;
    return c;
}

struct BaytTablosu {
    std::uint8_t t[256];
};
constexpr BaytTablosu baytTablosu() noexcept {
    BaytTablosu d{};
    for (int b = 0; b < 256; ++b) d.t[b] = baytSinifi(static_cast<unsigned char>(b));
    return d;
}
inline constexpr BaytTablosu baytSiniflari = baytTablosu();

// Runs everywhere: each byte's classes come from a table, eight bytes' at a
// time into one word (byte i of it for byte i), and a multiplication
// gathers one class's bit of each of the eight into eight bits of a mask.
struct Tasinabilir {
    static constexpr KomutSeti tur = KomutSeti::Tasinabilir;

    // Bit i of the result is bit `sinif` of byte i of `w`. The product puts
    // byte i's bit at bit 56 + i, and no two partial products overlap, so
    // nothing carries into the top byte.
    static std::uint64_t topla8(std::uint64_t w, int sinif) noexcept {
        return (((w >> sinif) & 0x0101010101010101) * 0x0102040810204080) >> 56;
    }

    static HamSiniflar sinifla(const char* p, int n) noexcept {
        char t[blokBoyu];
        const auto* q = reinterpret_cast<const unsigned char*>(tamBlok(p, n, t));
        HamSiniflar s{};
        for (int k = 0; k < blokBoyu / 8; ++k) {
            std::uint64_t w = 0;
            for (int i = 0; i < 8; ++i) w |= std::uint64_t{baytSiniflari.t[q[8 * k + i]]} << (8 * i);
            s.tirnak |= topla8(w, 0) << (8 * k);
            s.ters |= topla8(w, 1) << (8 * k);
            s.bosluk |= topla8(w, 2) << (8 * k);
            s.yapi |= topla8(w, 3) << (8 * k);
            s.kontrol |= topla8(w, 4) << (8 * k);
            s.ozel |= topla8(w, 5) << (8 * k);
        }
        return s;
    }

    template <class B>
    PROTOKOL_SATIRDISI static auto sonrakiler(B& b) {
        return b.Ilerle();
    }
};

#if defined(PROTOKOL_X86)
// '[' | 0x20 is '{' and ']' | 0x20 is '}', and no other byte maps onto
// either, so one OR folds the four brackets into two comparisons.
struct Sse2 {
    static constexpr KomutSeti tur = KomutSeti::Sse2;

    static HamSiniflar tam(const char* p) noexcept {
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

    static HamSiniflar sinifla(const char* p, int n) noexcept {
        char t[blokBoyu];
        return tam(tamBlok(p, n, t));
    }

    template <class B>
    PROTOKOL_SATIRDISI static auto sonrakiler(B& b) {
        return b.Ilerle();
    }
};

struct Avx2 {
    static constexpr KomutSeti tur = KomutSeti::Avx2;

    PROTOKOL_AVX2 static std::uint64_t bit32(std::uint32_t m, int k) noexcept {
        return static_cast<std::uint64_t>(m) << (32 * k);
    }

    PROTOKOL_AVX2 static std::uint32_t maske32(__m256i m) noexcept {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
    }

    // A class's mask: the bytes whose nibble entries `c` share one of its bits.
    PROTOKOL_AVX2 static std::uint32_t sinif32(__m256i c, char bitler) noexcept {
        return ~maske32(_mm256_cmpeq_epi8(_mm256_and_si256(c, _mm256_set1_epi8(bitler)), _mm256_setzero_si256()));
    }

    PROTOKOL_AVX2 static HamSiniflar tam(const char* p) noexcept {
        const __m256i alt = _mm256_load_si256(reinterpret_cast<const __m256i*>(altTablo.t));
        const __m256i ust = _mm256_load_si256(reinterpret_cast<const __m256i*>(ustTablo.t));
        const __m256i dortBit = _mm256_set1_epi8(0x0F);
        HamSiniflar s{};
        for (int k = 0; k < blokBoyu / 32; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            const __m256i c =
                _mm256_and_si256(_mm256_shuffle_epi8(alt, _mm256_and_si256(x, dortBit)),
                                 _mm256_shuffle_epi8(ust, _mm256_and_si256(_mm256_srli_epi16(x, 4), dortBit)));
            s.tirnak |= bit32(maske32(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"'))), k);
            s.ters |= bit32(maske32(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'))), k);
            s.bosluk |= bit32(sinif32(c, nBoslukSinifi), k);
            s.yapi |= bit32(sinif32(c, nYapiSinifi), k);
            s.kontrol |= bit32(maske32(_mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1F)), x)), k);
            s.ozel |= bit32(sinif32(c, nOzelSinifi), k);
        }
        return s;
    }

    PROTOKOL_AVX2 static HamSiniflar sinifla(const char* p, int n) noexcept {
        char t[blokBoyu];
        return tam(tamBlok(p, n, t));
    }

    template <class B>
    PROTOKOL_AVX2 PROTOKOL_SATIRDISI static auto sonrakiler(B& b) {
        return b.Ilerle();
    }
};

struct Avx512 {
    static constexpr KomutSeti tur = KomutSeti::Avx512;

    // A masked load reads only the bytes of a short block (and cannot fault
    // on the others), so no block is ever copied.
    PROTOKOL_AVX512 static HamSiniflar sinifla(const char* p, int n) noexcept {
        const std::uint64_t var = n < blokBoyu ? ~(~std::uint64_t{0} << n) : ~std::uint64_t{0};
        const __m512i x = _mm512_maskz_loadu_epi8(var, p);  // zero past n
        const __m512i dortBit = _mm512_set1_epi8(0x0F);
        const __m512i alt = _mm512_load_si512(altTablo.t);
        const __m512i ust = _mm512_load_si512(ustTablo.t);
        const __m512i c =
            _mm512_and_si512(_mm512_shuffle_epi8(alt, _mm512_and_si512(x, dortBit)),
                             _mm512_shuffle_epi8(ust, _mm512_and_si512(_mm512_srli_epi16(x, 4), dortBit)));
        HamSiniflar s;
        s.tirnak = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"'));
        s.ters = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\'));
        s.bosluk = _mm512_test_epi8_mask(c, _mm512_set1_epi8(nBoslukSinifi)) | ~var;
        s.yapi = _mm512_test_epi8_mask(c, _mm512_set1_epi8(nYapiSinifi));
        s.kontrol = _mm512_cmplt_epu8_mask(x, _mm512_set1_epi8(0x20)) & var;
        s.ozel = _mm512_test_epi8_mask(c, _mm512_set1_epi8(nOzelSinifi));
        return s;
    }

    template <class B>
    PROTOKOL_AVX512 PROTOKOL_SATIRDISI static auto sonrakiler(B& b) {
        return b.Ilerle();
    }
};

#endif  // PROTOKOL_X86

#if defined(PROTOKOL_NEON)
struct Neon {
    static constexpr KomutSeti tur = KomutSeti::Neon;

    // Bit k of the result is the top bit of byte k of the four vectors: each
    // byte keeps its own bit of a byte-sized weight, and three rounds of
    // pairwise addition sum eight neighbours into one byte.
    static std::uint64_t maske64(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) noexcept {
        const uint8x16_t agirlik = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t ab = vpaddq_u8(vandq_u8(a, agirlik), vandq_u8(b, agirlik));
        const uint8x16_t cd = vpaddq_u8(vandq_u8(c, agirlik), vandq_u8(d, agirlik));
        const uint8x16_t abcd = vpaddq_u8(ab, cd);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
    }

    static HamSiniflar sinifla(const char* p, int n) noexcept {
        char t[blokBoyu];
        const auto* q = reinterpret_cast<const std::uint8_t*>(tamBlok(p, n, t));
        const uint8x16_t alt = vld1q_u8(reinterpret_cast<const std::uint8_t*>(altNibble));
        const uint8x16_t ust = vld1q_u8(reinterpret_cast<const std::uint8_t*>(ustNibble));
        uint8x16_t tirnak[4], ters[4], bosluk[4], yapi[4], kontrol[4], ozel[4];
        for (int k = 0; k < 4; ++k) {
            const uint8x16_t x = vld1q_u8(q + 16 * k);
            const uint8x16_t c = vandq_u8(vqtbl1q_u8(alt, vandq_u8(x, vdupq_n_u8(0x0F))), vqtbl1q_u8(ust, vshrq_n_u8(x, 4)));
            tirnak[k] = vceqq_u8(x, vdupq_n_u8('"'));
            ters[k] = vceqq_u8(x, vdupq_n_u8('\\'));
            bosluk[k] = vtstq_u8(c, vdupq_n_u8(static_cast<std::uint8_t>(nBoslukSinifi)));
            yapi[k] = vtstq_u8(c, vdupq_n_u8(static_cast<std::uint8_t>(nYapiSinifi)));
            kontrol[k] = vcltq_u8(x, vdupq_n_u8(0x20));
            ozel[k] = vtstq_u8(c, vdupq_n_u8(static_cast<std::uint8_t>(nOzelSinifi)));
        }
        HamSiniflar s;
        s.tirnak = maske64(tirnak[0], tirnak[1], tirnak[2], tirnak[3]);
        s.ters = maske64(ters[0], ters[1], ters[2], ters[3]);
        s.bosluk = maske64(bosluk[0], bosluk[1], bosluk[2], bosluk[3]);
        s.yapi = maske64(yapi[0], yapi[1], yapi[2], yapi[3]);
        s.kontrol = maske64(kontrol[0], kontrol[1], kontrol[2], kontrol[3]);
        s.ozel = maske64(ozel[0], ozel[1], ozel[2], ozel[3]);
        return s;
    }

    template <class B>
    PROTOKOL_SATIRDISI static auto sonrakiler(B& b) {
        return b.Ilerle();
    }
};
#endif  // PROTOKOL_NEON

}  // namespace protokol::json::ic
