/*
 * Reads and writes JSON numbers through the standard character conversions, which ignore the
 * locale. `int64Coz` lets the scanner find and classify the one value in the text, and passes only
 * integer literals on to `tamsayiCoz`. The writers append to `cikti`.
 */
#include "json/sayi.hpp"

#include <charconv>
#include <cmath>

#include "json/tarayici.hpp"

namespace protokol::json {

bool tamsayiCoz(std::string_view metin, std::int64_t& deger) noexcept {
    const char* son = metin.data() + metin.size();
    auto [p, hata] = std::from_chars(metin.data(), son, deger);
    return hata == std::errc() && p == son;
}

bool int64Coz(std::string_view ham, std::int64_t& deger) noexcept {
    const char* son = ham.data() + ham.size();
    const char* p = boslukAtla(ham.data(), son);
    const char* bas = p;
    Tur tur;
    bool tam;
    Sessiz c;
    p = degerAtla(p, son, 0, tur, tam, c);
    // Only white space may follow the value, so "1 2" fails.
    if (p == nullptr || boslukAtla(p, son) != son) return false;
    if (tur == Tur::Bos) return true;
    // Kept apart so that a failed conversion leaves `deger` untouched.
    std::int64_t d;
    if (tur != Tur::Sayi || !tam || !tamsayiCoz(std::string_view(bas, static_cast<std::size_t>(p - bas)), d))
        return false;
    deger = d;
    return true;
}

void tamsayiYaz(std::string& cikti, std::int64_t deger) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot fail.
    char t[24];
    auto [p, hata] = std::to_chars(t, t + sizeof t, deger);
    cikti.append(t, static_cast<std::size_t>(p - t));
}

void tamsayiYaz(std::string& cikti, std::uint64_t deger) {
    char t[24];
    auto [p, hata] = std::to_chars(t, t + sizeof t, deger);
    cikti.append(t, static_cast<std::size_t>(p - t));
}

bool ondalikYaz(std::string& cikti, double deger) {
    if (!std::isfinite(deger)) return false;
    char t[64];
    const double mutlak = std::fabs(deger);
    // Zero is excluded, or it would come out as 0e+00.
    const bool ussel = mutlak != 0 && (mutlak < 1e-6 || mutlak >= 1e21);
    auto [p, hata] = std::to_chars(t, t + sizeof t, deger,
                                   ussel ? std::chars_format::scientific : std::chars_format::fixed);
    std::size_t n = static_cast<std::size_t>(p - t);
    if (ussel) {
        // e-07 -> e-7: no leading zero in a two-digit exponent.
        if (n >= 4 && t[n - 4] == 'e' && t[n - 2] == '0') {
            t[n - 2] = t[n - 1];
            --n;
        }
    }
    cikti.append(t, n);
    return true;
}

}  // namespace protokol::json
