// The scanner's view of an array or object: its bytes classified 64 at a
// time into bit masks (bit k stands for byte k of a block), from which the
// scanner takes the value's tokens one by one. White space and the inside
// of strings never reach it: their checks (control characters, escapes) and
// the policy's reports (dropped white space, escaped characters) are made
// block by block, a word at a time.
//
// A `Bloklar` starts outside any string and only moves forward. Every check
// and report covers only bytes before the end that the scanner finally
// gives to `Bitir`, so what lies past the value (where the masks may be
// wrong) is never consulted.
#pragma once

#include <bit>
#include <cstdint>

#include "json/derleyici.hpp"
#include "json/sinifla.hpp"

namespace protokol::json {

namespace ic {

// Bit k of the result is the XOR of bits 0..k of x.
inline std::uint64_t onekXor(std::uint64_t x) noexcept {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// Bits at and above k.
inline std::uint64_t kVeUstu(int k) noexcept { return ~std::uint64_t{0} << k; }

inline bool hexMi(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `p` stands on a backslash inside a string: is what follows a valid escape?
inline bool kacisGecerli(const char* p, const char* son) noexcept {
    if (son - p < 2) return false;
    switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            return true;
        case 'u':
            return son - p >= 6 && hexMi(p[2]) && hexMi(p[3]) && hexMi(p[4]) && hexMi(p[5]);
        default:
            return false;
    }
}

// `p` stands inside a string on '<', '>', '&' or 0xE2: tells `c` of the
// character there if the writer escapes it. Returns the bytes it spans.
template <class C>
int ozelKacisla(const char* p, const char* son, C& c) {
    switch (*p) {
        case '<': c.kacis(p, 1, "\\u003c"); return 1;
        case '>': c.kacis(p, 1, "\\u003e"); return 1;
        case '&': c.kacis(p, 1, "\\u0026"); return 1;
        default:  // 0xE2: U+2028 and U+2029 are E2 80 A8 and E2 80 A9
            if (son - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
                (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9)) {
                c.kacis(p, 3, static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029");
                return 3;
            }
            return 1;
    }
}

}  // namespace ic

// The tokens of one block: a token is a structural character or the
// opening quotation mark of a string outside strings, or the first byte of a
// run of other bytes outside strings (a number or a literal, or garbage).
// Only white space lies between two tokens unless the first begins a run.
struct Belirtecler {
    const char* taban;     // the block's first byte; nullptr past the last block
    std::uint64_t maske;   // bit k: byte k of the block is a token
};

// `S` is the classifier (siniflayicilar.hpp), whose instruction set the
// step to the next block is compiled for.
template <class C, class S>
class Bloklar {
public:
    // `bas` is outside any string; the blocks tile [bas, son) from `bas` on.
    Bloklar(const char* bas, const char* son, C& c) noexcept : blok_(bas), son_(son), c_(c) {}

    Belirtecler Ilk() {
        hesapla();
        return {blok_, belirtec_};
    }

    // The next block that holds a token, once the caller has taken every
    // token of the current one. Out of line (S::sonrakiler), so that the
    // caller's loop over tokens stays small and keeps them in registers.
    Belirtecler Sonrakiler() { return S::sonrakiler(*this); }

    // The body of Sonrakiler, for S::sonrakiler alone.
    PROTOKOL_SATIRICI Belirtecler Ilerle() {
        do {
            if (son_ - blok_ <= ic::blokBoyu) return {nullptr, 0};
            if constexpr (C::duyar) bildir(~std::uint64_t{0});
            blok_ += ic::blokBoyu;
            hesapla();
        } while (belirtec_ == 0);
        return {blok_, belirtec_};
    }

    // The value ends just before `son`, a position in the current block or
    // one past it. Reports what is left of it; false if one of its strings
    // held a control character or a bad escape.
    bool Bitir(const char* son) {
        if constexpr (C::duyar) {
            const auto n = static_cast<int>(son - blok_);
            bildir(n < ic::blokBoyu ? ~ic::kVeUstu(n) : ~std::uint64_t{0});
        }
        return ilkHata_ == nullptr || ilkHata_ >= son;
    }

private:
    // Reports, in order, the white-space runs and the escaped characters of
    // the current block under `sinir`.
    void bildir(std::uint64_t sinir) {
        std::uint64_t bos = bosluk_ & sinir;
        std::uint64_t ozel = ozel_ & sinir;
        while ((bos | ozel) != 0) {
            const int b = std::countr_zero(bos);  // blokBoyu when there is none
            const int o = std::countr_zero(ozel);
            if (b < o) {
                const std::uint64_t sonrasi = ~bos & ic::kVeUstu(b);  // first byte after the run
                const int e = std::countr_zero(sonrasi);
                c_.bosluk(blok_ + b, blok_ + e);
                bos &= e < ic::blokBoyu ? ic::kVeUstu(e) : 0;
            } else {
                ic::ozelKacisla(blok_ + o, son_, c_);
                ozel &= ozel - 1;
            }
        }
    }

    // Classifies the current block and derives its masks. Strings are
    // checked here, ahead of the scan: a fault is only noted, since it
    // counts only if the value turns out to reach it.
    PROTOKOL_SATIRICI void hesapla() {
        const ic::HamSiniflar s =
            S::sinifla(blok_, son_ - blok_ < ic::blokBoyu ? static_cast<int>(son_ - blok_) : ic::blokBoyu);
        // A backslash escapes the byte after it unless it is itself escaped.
        // Backslashes are rare, so they are walked one by one.
        std::uint64_t kacisli = sonrakiKacisli_;
        std::uint64_t kacisBas = 0;
        sonrakiKacisli_ = 0;
        for (std::uint64_t b = s.ters & ~kacisli; b != 0;) {
            const int i = std::countr_zero(b);
            kacisBas |= std::uint64_t{1} << i;
            if (i == ic::blokBoyu - 1) {
                sonrakiKacisli_ = 1;
                break;
            }
            kacisli |= std::uint64_t{1} << (i + 1);
            b &= ~(std::uint64_t{3} << i);  // this backslash and the byte it escapes
        }
        const std::uint64_t tirnak = s.tirnak & ~kacisli;
        // Set from an opening quotation mark up to, not including, its closing one.
        const std::uint64_t icerde = ic::onekXor(tirnak) ^ icerde_;
        icerde_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(icerde) >> 63);
        // Bytes outside strings that are neither white space, structural nor
        // quotation marks: numbers and literals. A run of them is one token.
        const std::uint64_t diger = ~(s.bosluk | s.yapi | tirnak | icerde);
        const std::uint64_t digerBasi = diger & ~(diger << 1 | digerSonda_);
        digerSonda_ = diger >> 63;
        belirtec_ = (s.yapi & ~icerde) | (tirnak & icerde) | digerBasi;
        if (ilkHata_ == nullptr) {
            std::uint64_t hata = s.kontrol & icerde;
            for (std::uint64_t m = kacisBas & icerde; m != 0; m &= m - 1)
                if (!ic::kacisGecerli(blok_ + std::countr_zero(m), son_)) hata |= m & -m;
            if (hata != 0) ilkHata_ = blok_ + std::countr_zero(hata);
        }
        if constexpr (C::duyar) {
            bosluk_ = s.bosluk & ~icerde;
            ozel_ = s.ozel & icerde;
        }
    }

    const char* blok_;  // start of the current block; advances by blokBoyu
    const char* const son_;
    C& c_;
    // Masks of the current block, from its classes and the carries below.
    std::uint64_t belirtec_ = 0;  // tokens
    std::uint64_t bosluk_ = 0;    // white space outside strings (reported)
    std::uint64_t ozel_ = 0;      // characters inside strings that the writer escapes (reported)
    // Carried from one block to the next.
    std::uint64_t icerde_ = 0;          // all ones when the block ended inside a string
    std::uint64_t sonrakiKacisli_ = 0;  // 1 when its last byte began an escape
    std::uint64_t digerSonda_ = 0;      // 1 when its last byte was in a number or literal
    // The first control character or bad escape inside a string; blocks are
    // classified in order, so later ones do not matter.
    const char* ilkHata_ = nullptr;
};

}  // namespace protokol::json
