// The single-pass JSON scanner under the codec. It validates one value
// without recursion: nesting is tracked in a bit stack whose size is fixed
// by `maksDerinlik`, so no input can exhaust the thread's stack. Arrays and
// objects in all but short inputs are classified 64 bytes at a time
// (bloklar.hpp); elsewhere strings are skipped sixteen bytes at a time where
// SSE2 or NEON is available.
//
// A scan is parameterised by an output policy (see `Sessiz`) that hears of
// the white space between tokens and of the characters that the writer
// escapes, so the same code validates a body and compacts a raw text.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/bloklar.hpp"
#include "json/derleyici.hpp"
#include "json/siniflayicilar.hpp"

#if defined(__SSE2__) && !defined(PROTOKOL_TASINABILIR)
#include <emmintrin.h>
#elif defined(PROTOKOL_NEON)
#include <arm_neon.h>
#endif

namespace protokol::json {

enum class Tur : std::uint8_t { Nesne, Dizi, Metin, Sayi, Dogru, Yanlis, Bos };

// The deepest nesting of arrays and objects accepted, counted from the
// outermost value; one level more is a syntax error.
inline constexpr int maksDerinlik = 10000;

inline bool boslukMu(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char* boslukAtla(const char* p, const char* son) noexcept {
    while (p < son && boslukMu(*p)) ++p;
    return p;
}

// Validation only: hears nothing.
struct Sessiz {
    static constexpr bool duyar = false;  // whether bosluk and kacis do anything
    static constexpr bool kacisla = false;
    void bosluk(const char*, const char*) noexcept {}
    void kacis(const char*, std::size_t, std::string_view) noexcept {}
};

namespace ic {

// Bytes that stop the fast string scan: the quotation mark, the backslash,
// control characters, and, when escaping, <, >, & and the lead byte of
// U+2028 and U+2029.
template <bool kacisla>
inline bool ozel(unsigned char b) noexcept {
    if (b == '"' || b == '\\' || b < 0x20) return true;
    if constexpr (kacisla) return b == '<' || b == '>' || b == '&' || b == 0xE2;
    return false;
}

template <bool kacisla>
inline const char* ozelBul(const char* p, const char* son) noexcept {
#if defined(__SSE2__) && !defined(PROTOKOL_TASINABILIR)
    const __m128i tirnak = _mm_set1_epi8('"');
    const __m128i ters = _mm_set1_epi8('\\');
    const __m128i kontrol = _mm_set1_epi8(0x1F);
    while (son - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(_mm_cmpeq_epi8(x, tirnak), _mm_cmpeq_epi8(x, ters));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(x, kontrol), x));  // x <= 0x1F
        if constexpr (kacisla) {
            m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('<')));
            m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('>')));
            m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
            m = _mm_or_si128(m, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))));
        }
        if (const int maske = _mm_movemask_epi8(m)) return p + std::countr_zero(static_cast<unsigned>(maske));
        p += 16;
    }
#elif defined(PROTOKOL_NEON)
    while (son - p >= 16) {
        const uint8x16_t x = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
        uint8x16_t m = vorrq_u8(vceqq_u8(x, vdupq_n_u8('"')), vceqq_u8(x, vdupq_n_u8('\\')));
        m = vorrq_u8(m, vcltq_u8(x, vdupq_n_u8(0x20)));
        if constexpr (kacisla) {
            m = vorrq_u8(m, vceqq_u8(x, vdupq_n_u8('<')));
            m = vorrq_u8(m, vceqq_u8(x, vdupq_n_u8('>')));
            m = vorrq_u8(m, vceqq_u8(x, vdupq_n_u8('&')));
            m = vorrq_u8(m, vceqq_u8(x, vdupq_n_u8(0xE2)));
        }
        // Four bits per byte: narrowing each 16-bit lane by 4 keeps one
        // nibble of each of its two bytes.
        const std::uint64_t dortlu = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
        if (dortlu != 0) return p + std::countr_zero(dortlu) / 4;
        p += 16;
    }
#endif
    while (p < son && !ozel<kacisla>(static_cast<unsigned char>(*p))) ++p;
    return p;
}

inline bool rakamMi(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace ic

// `p` stands on the opening quotation mark. Returns one past the closing
// one, or nullptr if the string is malformed or unterminated.
template <class C>
const char* metinAtla(const char* p, const char* son, C& c) {
    ++p;
    for (;;) {
        p = ic::ozelBul<C::kacisla>(p, son);
        if (p == son) return nullptr;
        const auto b = static_cast<unsigned char>(*p);
        if (b == '"') return p + 1;
        if (b == '\\') {
            if (!ic::kacisGecerli(p, son)) return nullptr;
            p += p[1] == 'u' ? 6 : 2;
            continue;
        }
        if (b < 0x20) return nullptr;
        if constexpr (C::kacisla) p += ic::ozelKacisla(p, son, c);
    }
}

// `p` stands on the first letter of `true`, `false` or `null`: one past it
// if the literal is there whole, else nullptr.
inline const char* sabitAtla(const char* p, const char* son, std::string_view sabit) noexcept {
    return static_cast<std::size_t>(son - p) >= sabit.size() && std::memcmp(p, sabit.data(), sabit.size()) == 0
               ? p + sabit.size()
               : nullptr;
}

namespace ic {

// The open containers of a scan, at most `N`: whether each is an object.
// The innermost 64 are bits of a word kept in a register (bit 0 the
// innermost); those further out are spilt to `dis_`, bit k of its words
// for the container at depth k.
template <int N>
class KapYigini {
public:
    int Derinlik() const noexcept { return d_; }

    void Koy(bool nesne) noexcept {
        if (d_ >= 64) {
            const int k = d_ - 64;  // the container leaving the register
            const std::uint64_t bit = std::uint64_t{1} << (k % 64);
            dis_[k / 64] = (ic_ >> 63) != 0 ? dis_[k / 64] | bit : dis_[k / 64] & ~bit;
        }
        ic_ = ic_ << 1 | static_cast<std::uint64_t>(nesne);
        ++d_;
    }

    // Closes the innermost container; tells whether the one now innermost
    // is an object (false at depth 0).
    bool Cikar() noexcept {
        --d_;
        ic_ >>= 1;
        if (d_ >= 64) {
            const int k = d_ - 64;  // the container coming back into the register
            ic_ |= (dis_[k / 64] >> (k % 64) & 1) << 63;
        }
        return (ic_ & 1) != 0;
    }

private:
    std::uint64_t ic_ = 0;
    int d_ = 0;
    std::uint64_t dis_[N > 64 ? (N - 64 + 63) / 64 : 1];
};

}  // namespace ic

// `p` stands on '-' or a digit. Returns one past the number, or nullptr.
// `tamsayi` tells whether it had neither fraction nor exponent.
PROTOKOL_SATIRICI const char* sayiAtla(const char* p, const char* son, bool& tamsayi) noexcept {
    tamsayi = true;
    if (*p == '-' && ++p == son) return nullptr;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (++p < son && ic::rakamMi(*p)) {}
    } else {
        return nullptr;
    }
    if (p < son && *p == '.') {
        tamsayi = false;
        if (++p == son || !ic::rakamMi(*p)) return nullptr;
        while (++p < son && ic::rakamMi(*p)) {}
    }
    if (p < son && (*p == 'e' || *p == 'E')) {
        tamsayi = false;
        if (++p < son && (*p == '+' || *p == '-')) ++p;
        if (p == son || !ic::rakamMi(*p)) return nullptr;
        while (++p < son && ic::rakamMi(*p)) {}
    }
    return p;
}

// Inside an array or object, `p` stands on a value that is neither a
// string nor a container: one past the literal or number, or nullptr.
PROTOKOL_SATIRICI const char* tekilAtla(const char* p, const char* son) noexcept {
    switch (*p) {
        case 't': return sabitAtla(p, son, "true");
        case 'f': return sabitAtla(p, son, "false");
        case 'n': return sabitAtla(p, son, "null");
        default: {
            bool tam;
            return sayiAtla(p, son, tam);
        }
    }
}

// Below this many bytes of input, an array or object is scanned byte by
// byte: classifying blocks has a fixed cost that small values, the most
// common ones, would feel.
inline constexpr std::ptrdiff_t kisaGirdi = 256;

// Scans the array or object on whose opening bracket `p` stands, inside
// `derinlik` enclosing containers, byte by byte; son - p < kisaGirdi.
template <class C>
const char* kisaKapAtla(const char* p, const char* son, int derinlik, C& c) {
    // The open containers, fewer than kisaGirdi since each takes a byte;
    // nesnede tells whether the innermost is an object.
    ic::KapYigini<kisaGirdi> yigin;
    bool nesnede = false;
    const int sinir = maksDerinlik - derinlik;
    auto bosluk = [&](const char* q) {
        const char* r = boslukAtla(q, son);
        if (r != q) c.bosluk(q, r);
        return r;
    };

deger:  // a value must begin at p
    if (p == son) return nullptr;
    switch (*p) {
        case '{':
        case '[':
            nesnede = *p == '{';
            if (yigin.Derinlik() >= sinir) return nullptr;
            yigin.Koy(nesnede);
            p = bosluk(p + 1);
            if (p < son && *p == (nesnede ? '}' : ']')) goto kapat;
            if (nesnede) goto anahtar;
            goto deger;
        case '"':
            p = metinAtla(p, son, c);
            break;
        default:
            p = tekilAtla(p, son);
            break;
    }
    if (p == nullptr) return nullptr;

sonra:  // a value inside the innermost open container has ended just before p
    p = bosluk(p);
    if (p == son) return nullptr;
    if (*p == ',') {
        p = bosluk(p + 1);
        if (nesnede) goto anahtar;
        goto deger;
    }
    if (*p != (nesnede ? '}' : ']')) return nullptr;

kapat:  // p stands on the closing bracket of the innermost open container
    nesnede = yigin.Cikar();
    if (yigin.Derinlik() == 0) return p + 1;
    ++p;
    goto sonra;

anahtar:  // a member name must begin at p
    if (p == son || *p != '"') return nullptr;
    p = metinAtla(p, son, c);
    if (p == nullptr) return nullptr;
    p = bosluk(p);
    if (p == son || *p != ':') return nullptr;
    p = bosluk(p + 1);
    goto deger;
}

// Scans the array or object on whose opening bracket `p` stands, inside
// `derinlik` enclosing containers, taking its tokens from `Bloklar` with
// the classifier `S`.
template <class C, class S>
PROTOKOL_SATIRICI const char* kapGez(const char* p, const char* son, int derinlik, C& c) {
    Bloklar<C, S> b(p, son, c);
    // The open containers; nesnede tells whether the innermost is an object.
    ic::KapYigini<maksDerinlik> yigin;
    bool nesnede = false;
    const int sinir = maksDerinlik - derinlik;
    const char* q;  // one past a number or literal
    // The tokens of the current block not yet taken, kept in registers.
    const Belirtecler ilk = b.Ilk();
    const char* taban = ilk.taban;
    std::uint64_t kalan = ilk.maske;
    // Once they run out it returns a NUL byte outside the input, which no
    // state accepts, so the states need no test for the end.
    static constexpr char tukendi = '\0';
    auto sonraki = [&]() -> const char* {
        if (kalan == 0) {
            const Belirtecler yeni = b.Sonrakiler();
            if (yeni.taban == nullptr) return &tukendi;
            taban = yeni.taban;
            kalan = yeni.maske;
        }
        const char* t = taban + static_cast<unsigned>(std::countr_zero(kalan));
        kalan &= kalan - 1;
        return t;
    };
    p = sonraki();

deger:  // a value must begin at the token p
    switch (*p) {
        case '\0':  // no more tokens, or a NUL byte
            return nullptr;
        case '{':
        case '[': {
            nesnede = *p == '{';
            if (yigin.Derinlik() >= sinir) return nullptr;
            yigin.Koy(nesnede);
            p = sonraki();
            if (*p == (nesnede ? '}' : ']')) goto kapat;
            if (nesnede) goto anahtar;
            goto deger;
        }
        case '"':  // its contents are checked by Bloklar
            p = sonraki();
            goto sonra;
        default:
            q = tekilAtla(p, son);
            break;
    }
    if (q == nullptr) return nullptr;
    // The token was a run of bytes; the number or literal must fill it. (A
    // container never ends with one, so q == son is a fault too.)
    p = sonraki();
    if (p != q && (q == son || !boslukMu(*q))) return nullptr;

sonra:  // a value inside the innermost open container has ended; p is the next token
    if (*p == ',') {
        p = sonraki();
        if (nesnede) goto anahtar;
        goto deger;
    }
    if (*p != (nesnede ? '}' : ']')) return nullptr;

kapat:  // p stands on the closing bracket of the innermost open container
    nesnede = yigin.Cikar();
    if (yigin.Derinlik() == 0) return b.Bitir(p + 1) ? p + 1 : nullptr;
    p = sonraki();
    goto sonra;

anahtar:  // a member name must begin at the token p
    if (*p != '"') return nullptr;
    p = sonraki();
    if (*p != ':') return nullptr;
    p = sonraki();
    goto deger;
}

// `kapGez` compiled for each classifier's instruction set.
template <class C>
PROTOKOL_SATIRDISI const char* kapGezTasinabilir(const char* p, const char* son, int derinlik, C& c) {
    return kapGez<C, ic::Tasinabilir>(p, son, derinlik, c);
}
#if defined(PROTOKOL_X86)
template <class C>
PROTOKOL_SATIRDISI const char* kapGezSse2(const char* p, const char* son, int derinlik, C& c) {
    return kapGez<C, ic::Sse2>(p, son, derinlik, c);
}
template <class C>
PROTOKOL_AVX2 PROTOKOL_SATIRDISI const char* kapGezAvx2(const char* p, const char* son, int derinlik, C& c) {
    return kapGez<C, ic::Avx2>(p, son, derinlik, c);
}
template <class C>
PROTOKOL_AVX512 PROTOKOL_SATIRDISI const char* kapGezAvx512(const char* p, const char* son, int derinlik, C& c) {
    return kapGez<C, ic::Avx512>(p, son, derinlik, c);
}
#endif
#if defined(PROTOKOL_NEON)
template <class C>
PROTOKOL_SATIRDISI const char* kapGezNeon(const char* p, const char* son, int derinlik, C& c) {
    return kapGez<C, ic::Neon>(p, son, derinlik, c);
}
#endif

// `kapGez` with the classifier in use.
template <class C>
const char* kapAtla(const char* p, const char* son, int derinlik, C& c) {
    switch (ic::secilenKomutSeti()) {
#if defined(PROTOKOL_X86)
        case ic::KomutSeti::Avx512: return kapGezAvx512(p, son, derinlik, c);
        case ic::KomutSeti::Avx2: return kapGezAvx2(p, son, derinlik, c);
        case ic::KomutSeti::Sse2: return kapGezSse2(p, son, derinlik, c);
#endif
#if defined(PROTOKOL_NEON)
        case ic::KomutSeti::Neon: return kapGezNeon(p, son, derinlik, c);
#endif
        default: return kapGezTasinabilir(p, son, derinlik, c);
    }
}

// Scans one value starting exactly at `p` (no white space before it) inside
// `derinlik` enclosing containers. Returns one past its end, or nullptr on a
// syntax error or when nesting would pass `maksDerinlik`; `tur` is the type
// of the value and `tamsayi` whether a number had no fraction or exponent.
template <class C>
const char* degerAtla(const char* p, const char* son, int derinlik, Tur& tur, bool& tamsayi, C& c) {
    tamsayi = false;
    if (p == son) return nullptr;
    switch (*p) {
        case '{':
        case '[':
            tur = *p == '{' ? Tur::Nesne : Tur::Dizi;
            return son - p < kisaGirdi ? kisaKapAtla(p, son, derinlik, c) : kapAtla(p, son, derinlik, c);
        case '"':
            tur = Tur::Metin;
            return metinAtla(p, son, c);
        case 't':
            tur = Tur::Dogru;
            return sabitAtla(p, son, "true");
        case 'f':
            tur = Tur::Yanlis;
            return sabitAtla(p, son, "false");
        case 'n':
            tur = Tur::Bos;
            return sabitAtla(p, son, "null");
        default:
            tur = Tur::Sayi;
            return sayiAtla(p, son, tamsayi);
    }
}

// True when `s` is exactly one well-formed JSON value, white space around it
// allowed.
inline bool tekDeger(std::string_view s) noexcept {
    const char* son = s.data() + s.size();
    const char* p = boslukAtla(s.data(), son);
    Tur t;
    bool tam;
    Sessiz c;
    p = degerAtla(p, son, 0, t, tam, c);
    return p != nullptr && boslukAtla(p, son) == son;
}

// One member of an object: its name as it stands (quotation marks and
// escapes included) and its value's exact text.
struct Uye {
    std::string_view ad;
    std::string_view deger;
    Tur tur;
    bool tamsayi;
};

// The rest of an object's text when it lies in two pieces, cut just before
// one member's value: the scan goes on at `bas` once the first piece ends
// where a value begins. `bas` is null once it has.
struct Devam {
    const char* bas;
    const char* son;
};

// `p` stands on '{' of an object inside `derinlik` containers. Calls
// `uye(const Uye&)` for each member in order; `uye` returns false to stop
// (the scan then fails). Returns one past the closing brace, or nullptr.
// With `devam`, [p, son) is the first piece of the object (see Devam).
template <class F>
const char* nesneGez(const char* p, const char* son, int derinlik, F&& uye, Devam* devam = nullptr) {
    if (derinlik >= maksDerinlik) return nullptr;
    Sessiz c;
    p = boslukAtla(p + 1, son);
    if (p < son && *p == '}') return p + 1;
    for (;;) {
        if (p == son || *p != '"') return nullptr;
        const char* adBas = p;
        p = metinAtla(p, son, c);
        if (p == nullptr) return nullptr;
        const std::string_view ad(adBas, static_cast<std::size_t>(p - adBas));
        p = boslukAtla(p, son);
        if (p == son || *p != ':') return nullptr;
        p = boslukAtla(p + 1, son);
        if (p == son && devam != nullptr && devam->bas != nullptr) {
            son = devam->son;
            p = boslukAtla(devam->bas, son);
            devam->bas = nullptr;
        }
        const char* degerBas = p;
        Uye u{ad, {}, Tur::Bos, false};
        p = degerAtla(p, son, derinlik + 1, u.tur, u.tamsayi, c);
        if (p == nullptr) return nullptr;
        u.deger = std::string_view(degerBas, static_cast<std::size_t>(p - degerBas));
        if (!uye(u)) return nullptr;
        p = boslukAtla(p, son);
        if (p == son) return nullptr;
        if (*p == '}') return p + 1;
        if (*p != ',') return nullptr;
        p = boslukAtla(p + 1, son);
    }
}

}  // namespace protokol::json
