/*
 * Builds a child's environment as "name=value" strings: inherited entries that pass the filter
 * come first, then the ones set for this child.
 */
#include "ortam.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace protokol::detail {

namespace {

bool ayniAd(std::string_view a, std::string_view b) {
#if defined(_WIN32)
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts matter because tolower is undefined for negative char values other than EOF.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
#else
    return a == b;
#endif
}

// The name of an entry: up to its first '=' past the first character
// (Windows keeps entries such as "=C:=C:\dir").
std::string_view ad(std::string_view kayit) { return kayit.substr(0, kayit.find('=', 1)); }

}  // namespace

std::vector<std::string> ortamKur(char* const* ortam, const SurecAyarlari& a) {
    const auto& ekler = a.ortam;
    std::vector<std::string> sonuc;
    for (char* const* e = ortam; e != nullptr && *e != nullptr; ++e) {
        const std::string_view kayit(*e);
        const bool izinli = !a.temizOrtam || std::ranges::any_of(a.izinliOrtam, [&](const std::string& i) {
            return ayniAd(ad(kayit), i);
        });
        // An inherited entry that is set anew is left out, so the name does not appear twice:
        // PATH=/bin with PATH set to /opt yields only PATH=/opt.
        const bool degisir = std::ranges::any_of(ekler, [&](const auto& ek) { return ayniAd(ad(kayit), ek.first); });
        if (izinli && !degisir) sonuc.emplace_back(kayit);
    }
    // Added even when izinliOrtam does not list them.
    for (const auto& [adi, deger] : ekler) sonuc.push_back(adi + "=" + deger);
    return sonuc;
}

}  // namespace protokol::detail
