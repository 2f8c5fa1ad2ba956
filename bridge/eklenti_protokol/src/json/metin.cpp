/*
 * Converts between quoted JSON strings and UTF-8 text, and matches member names. Decoding and
 * writing share one shape: copy the longest run of plain bytes in one append, then handle the
 * single byte or escape that ended it. Both ask `utf8Uzunluk` about bytes from 0x80 up and replace
 * an invalid one by itself, so reading resumes at the very next byte. `adEsit` decodes a name only
 * if it holds a backslash, then folds it step by step. The decoding side does no checks of its own
 * on escapes and relies on the scanner having accepted the string.
 */
#include "json/metin.hpp"

#include <cstdint>

namespace protokol::json {

namespace {

constexpr char hexRakam[] = "0123456789abcdef";

// Anything that is not a digit or a to f is taken as A to F, so the result is meaningless for a
// byte that is not a hex digit.
int hexDeger(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The four hex digits at p, which the scanner checked.
std::uint32_t hex4(const char* p) noexcept {
    return static_cast<std::uint32_t>(hexDeger(p[0]) << 12 | hexDeger(p[1]) << 8 |
                                      hexDeger(p[2]) << 4 | hexDeger(p[3]));
}

// The lead byte carries the top bits and each continuation byte six more: U+20AC gives E2 82 AC.
// Surrogates are not refused here, so callers replace them first.
void utf8Ekle(std::string& c, std::uint32_t r) {
    if (r < 0x80) {
        c.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
        c.push_back(static_cast<char>(0xC0 | r >> 6));
        c.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        c.push_back(static_cast<char>(0xE0 | r >> 12));
        c.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
        c.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
        c.push_back(static_cast<char>(0xF0 | r >> 18));
        c.push_back(static_cast<char>(0x80 | (r >> 12 & 0x3F)));
        c.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
        c.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
}

constexpr std::uint32_t yerineKonan = 0xFFFD;

bool vekilMi(std::uint32_t r) noexcept { return r >= 0xD800 && r <= 0xDFFF; }

// Bytes that `metinYaz` cannot copy as they are.
bool yazOzel(unsigned char b) noexcept {
    return b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&' || b >= 0x80;
}

// A name byte folded for comparison with a lower-case ASCII field name;
// -1 for a byte that no field name can match. `n` is how many bytes it took.
int katla(const unsigned char* p, const unsigned char* son, std::size_t& n) noexcept {
    // Set before any return, since the caller advances by `n` even past a byte it has just
    // compared.
    n = 1;
    if (*p < 0x80) return (*p >= 'A' && *p <= 'Z') ? *p + ('a' - 'A') : *p;
    // U+017F LATIN SMALL LETTER LONG S folds with s, U+212A KELVIN SIGN with k.
    if (son - p >= 2 && p[0] == 0xC5 && p[1] == 0xBF) {
        n = 2;
        return 's';
    }
    if (son - p >= 3 && p[0] == 0xE2 && p[1] == 0x84 && p[2] == 0xAA) {
        n = 3;
        return 'k';
    }
    // Negative, so it differs from every field byte, which the caller compares as an unsigned
    // char.
    return -1;
}

}  // namespace

std::size_t utf8Uzunluk(const unsigned char* p, const unsigned char* son) noexcept {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    const std::size_t kalan = static_cast<std::size_t>(son - p);
    auto devam = [&](std::size_t i) { return i < kalan && (p[i] & 0xC0) == 0x80; };
    // C0 and C1 fall through to 0: they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) return devam(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // The length test comes first, so p[1] below is never read past `son`.
        if (kalan < 3 || !devam(2)) return 0;
        const unsigned char b1 = p[1];
        // E0 needs a second byte from A0, as E0 80 80 would be an overlong zero; ED stops at 9F,
        // as ED A0 80 would be the surrogate U+D800.
        const unsigned char alt = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char ust = b == 0xED ? 0x9F : 0xBF;
        return (b1 >= alt && b1 <= ust) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (kalan < 4 || !devam(2) || !devam(3)) return 0;
        const unsigned char b1 = p[1];
        // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last one allowed.
        const unsigned char alt = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char ust = b == 0xF4 ? 0x8F : 0xBF;
        return (b1 >= alt && b1 <= ust) ? 4 : 0;
    }
    return 0;
}

// Replaces the contents of `cikti`, which `tirnakli` must therefore not point into. Both quotation
// marks must be present, since one byte is dropped at each end unchecked.
void metinCoz(std::string_view tirnakli, std::string& cikti) {
    const char* p = tirnakli.data() + 1;
    const char* son = tirnakli.data() + tirnakli.size() - 1;
    cikti.clear();
    // An estimate, not a bound: escapes shrink when decoded, but an invalid byte grows from one
    // byte to three.
    cikti.reserve(static_cast<std::size_t>(son - p));
    while (p < son) {
        const char* bas = p;
        while (p < son && static_cast<unsigned char>(*p) < 0x80 && *p != '\\') ++p;
        cikti.append(bas, static_cast<std::size_t>(p - bas));
        if (p == son) break;
        if (*p != '\\') {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const std::size_t n = utf8Uzunluk(u, reinterpret_cast<const unsigned char*>(son));
            if (n == 0) {
                utf8Ekle(cikti, yerineKonan);
                ++p;
            } else {
                cikti.append(p, n);
                p += n;
            }
            continue;
        }
        // An accepted string never ends in a lone backslash, so p[1] lies before `son`.
        const char e = p[1];
        p += 2;
        switch (e) {
            case 'b': cikti.push_back('\b'); break;
            case 'f': cikti.push_back('\f'); break;
            case 'n': cikti.push_back('\n'); break;
            case 'r': cikti.push_back('\r'); break;
            case 't': cikti.push_back('\t'); break;
            case 'u': {
                std::uint32_t r = hex4(p);
                p += 4;
                if (vekilMi(r)) {
                    // A high surrogate joins only with a following \u low one;
                    // otherwise it stands alone and the next escape is read
                    // on its own.
                    if (r < 0xDC00 && son - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                        const std::uint32_t r2 = hex4(p + 2);
                        if (r2 >= 0xDC00 && r2 <= 0xDFFF) {
                            utf8Ekle(cikti, 0x10000 + ((r - 0xD800) << 10) + (r2 - 0xDC00));
                            p += 6;
                            break;
                        }
                    }
                    r = yerineKonan;
                }
                utf8Ekle(cikti, r);
                break;
            }
            default: cikti.push_back(e); break;  // " \ /
        }
    }
}

// Unlike `metinCoz`, appends after what `cikti` already holds.
void metinYaz(std::string& cikti, std::string_view metin) {
    const auto* p = reinterpret_cast<const unsigned char*>(metin.data());
    const auto* son = p + metin.size();
    cikti.push_back('"');
    while (p < son) {
        const auto* bas = p;
        while (p < son && !yazOzel(*p)) ++p;
        cikti.append(reinterpret_cast<const char*>(bas), static_cast<std::size_t>(p - bas));
        if (p == son) break;
        const unsigned char b = *p;
        if (b >= 0x80) {
            const std::size_t n = utf8Uzunluk(p, son);
            if (n == 0) {
                cikti.append("\\ufffd");
                ++p;
            } else if (n == 3 && b == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
                cikti.append(p[2] == 0xA8 ? "\\u2028" : "\\u2029");
                p += 3;
            } else {
                cikti.append(reinterpret_cast<const char*>(p), n);
                p += n;
            }
            continue;
        }
        ++p;
        switch (b) {
            case '"': cikti.append("\\\""); break;
            case '\\': cikti.append("\\\\"); break;
            case '\b': cikti.append("\\b"); break;
            case '\f': cikti.append("\\f"); break;
            case '\n': cikti.append("\\n"); break;
            case '\r': cikti.append("\\r"); break;
            case '\t': cikti.append("\\t"); break;
            default: {  // other control characters, <, >, &
                const char kacis[6] = {'\\', 'u', '0', '0', hexRakam[b >> 4], hexRakam[b & 0xF]};
                cikti.append(kacis, 6);
                break;
            }
        }
    }
    cikti.push_back('"');
}

bool adEsit(std::string_view tirnakliAd, std::string_view alan) {
    // Declared outside the branch because `ad` may view it until the end of the comparison.
    std::string cozulen;
    std::string_view ad = tirnakliAd.substr(1, tirnakliAd.size() - 2);
    if (ad.find('\\') != std::string_view::npos) {
        metinCoz(tirnakliAd, cozulen);
        ad = cozulen;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(ad.data());
    const auto* son = p + ad.size();
    std::size_t i = 0;
    while (p < son) {
        std::size_t n;
        const int k = katla(p, son, n);
        // The end of `alan` is tested first, so a longer name never reads past it. Only the name
        // is folded, so an upper-case letter in `alan` would never match.
        if (i == alan.size() || k != static_cast<unsigned char>(alan[i])) return false;
        p += n;
        // One field byte per folded character, however many bytes `n` the name spent on it.
        ++i;
    }
    // Rejects a name that is only the beginning of the field name.
    return i == alan.size();
}

}  // namespace protokol::json
