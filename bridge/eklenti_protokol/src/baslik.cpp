// One header line of a frame, by the codec's rules.
#include "baslik.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace protokol {

namespace {

constexpr std::string_view baslikAdi = "Content-Length";

// Unicode white space, as trimmed from both ends of a header's name and
// value: the ASCII ones, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. Returns how many bytes of it end
// (sondan) or begin `s`, 0 if none.
std::size_t boslukBoyu(std::string_view s, bool sondan) noexcept {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(sondan ? s.back() : s.front());
    if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
    auto uc = [&](std::size_t n) { return sondan ? s.substr(s.size() - n) : s.substr(0, n); };
    if (s.size() >= 2) {
        const std::string_view u = uc(2);
        if (u == "\xC2\x85" || u == "\xC2\xA0") return 2;
    }
    if (s.size() >= 3) {
        const std::string_view u = uc(3);
        if (u == "\xE1\x9A\x80" || u == "\xE2\x80\xA8" || u == "\xE2\x80\xA9" || u == "\xE2\x80\xAF" ||
            u == "\xE2\x81\x9F" || u == "\xE3\x80\x80")
            return 3;
        if (u[0] == '\xE2' && u[1] == '\x80' && static_cast<unsigned char>(u[2]) >= 0x80 &&
            static_cast<unsigned char>(u[2]) <= 0x8A)
            return 3;
    }
    return 0;
}

std::string_view kirp(std::string_view s) noexcept {
    while (std::size_t n = boslukBoyu(s, false)) s.remove_prefix(n);
    while (std::size_t n = boslukBoyu(s, true)) s.remove_suffix(n);
    return s;
}

bool harfsizEsit(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A decimal integer: optional sign, one or more digits, leading zeros
// allowed, within the signed 64-bit range. False for anything else and for
// a negative value ("-0" is zero, not negative).
bool uzunlukCoz(std::string_view s, std::int64_t& deger) noexcept {
    bool eksi = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        eksi = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    std::uint64_t n = 0;
    const std::uint64_t sinir = eksi ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        const auto r = static_cast<std::uint64_t>(c - '0');
        if (n > (sinir - r) / 10) return false;
        n = n * 10 + r;
    }
    if (eksi && n != 0) return false;
    deger = static_cast<std::int64_t>(n);
    return true;
}

}  // namespace

baslikTuru baslikSatiri(std::string_view satir, std::int64_t& uzunluk) noexcept {
    while (!satir.empty() && (satir.back() == '\n' || satir.back() == '\r')) satir.remove_suffix(1);
    if (satir.empty()) return baslikTuru::bos;
    const std::size_t iki = satir.find(':');
    if (iki == std::string_view::npos) return baslikTuru::atlandi;               // not a header
    if (!harfsizEsit(kirp(satir.substr(0, iki)), baslikAdi)) return baslikTuru::atlandi;  // another header
    return uzunlukCoz(kirp(satir.substr(iki + 1)), uzunluk) ? baslikTuru::uzunluk : baslikTuru::gecersiz;
}

}  // namespace protokol
