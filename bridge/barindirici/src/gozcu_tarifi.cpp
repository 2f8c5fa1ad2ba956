#include "gozcu_tarifi.hpp"

#include <charconv>
#include <cstring>
#include <iterator>

namespace protokol::detail {

namespace {

void alan(std::string& metin, std::string_view deger) {
    metin.append(deger);
    metin.push_back('\0');
}

void sayiAlani(std::string& metin, unsigned long long deger) { alan(metin, std::to_string(deger)); }

bool sayi(const char* metin, unsigned long long& deger) {
    const char* son = metin + std::strlen(metin);
    const auto [p, hata] = std::from_chars(metin, son, deger);
    // Refuses an empty field, a sign, trailing characters and a value too large for the type.
    return metin != son && hata == std::errc() && p == son;
}

}  // namespace

std::string TarifYaz(const Cocuk& c, std::string_view anahtar) {
    std::string metin(sizeof(std::uint32_t), '\0');
    alan(metin, anahtar);
    alan(metin, c.yol);
    alan(metin, c.dizin != nullptr ? c.dizin : "");
    sayiAlani(metin, static_cast<unsigned>(c.sinirSayisi));
    for (int k = 0; k < c.sinirSayisi; ++k) {
        sayiAlani(metin, static_cast<unsigned>(c.sinirlar[k].kaynak));
        sayiAlani(metin, c.sinirlar[k].deger.rlim_cur);
        sayiAlani(metin, c.sinirlar[k].deger.rlim_max);
    }
    const YalitimIstegi& y = c.yalitim;
    sayiAlani(metin, y.bayrak);
    sayiAlani(metin, static_cast<unsigned>(y.landlockSiniri));
    sayiAlani(metin, static_cast<unsigned>(y.kuralSayisi));
    for (int k = 0; k < y.kuralSayisi; ++k) {
        alan(metin, std::string_view(&y.kuralTurleri[k], 1));
        alan(metin, y.kuralYollari[k]);
    }
    sayiAlani(metin, static_cast<unsigned>(y.portSayisi));
    for (int k = 0; k < y.portSayisi; ++k) sayiAlani(metin, y.portlar[k]);
    std::size_t argc = 0;
    while (c.argv[argc] != nullptr) ++argc;
    sayiAlani(metin, argc);
    for (std::size_t k = 0; k < argc; ++k) alan(metin, c.argv[k]);
    for (char* const* e = c.envp; *e != nullptr; ++e) alan(metin, *e);
    const auto boy = static_cast<std::uint32_t>(metin.size() - sizeof(std::uint32_t));
    std::memcpy(metin.data(), &boy, sizeof boy);
    return metin;
}

bool TarifOku(std::string& metin, std::string_view anahtar, Cocuk& c, OkunanTarif& yer) {
    if (metin.empty() || metin.back() != '\0') return false;
    std::vector<char*> alanlar;
    for (std::size_t k = 0; k < metin.size(); k += std::strlen(metin.data() + k) + 1) alanlar.push_back(metin.data() + k);
    std::size_t i = 0;
    auto kalan = [&] { return alanlar.size() - i; };
    unsigned long long n = 0, argc = 0;
    if (kalan() < 4 || alanlar[0] != anahtar || !sayi(alanlar[3], n) || n > std::size(c.sinirlar)) return false;
    c.yol = alanlar[1];
    c.dizin = *alanlar[2] != '\0' ? alanlar[2] : nullptr;
    i = 4;
    if (kalan() < 3 * n + 1) return false;
    for (unsigned long long s = 0; s < n; ++s, i += 3) {
        unsigned long long kaynak, yumusak, sert;
        if (!sayi(alanlar[i], kaynak) || !sayi(alanlar[i + 1], yumusak) || !sayi(alanlar[i + 2], sert)) return false;
        c.sinirlar[s] = {static_cast<int>(kaynak), {static_cast<rlim_t>(yumusak), static_cast<rlim_t>(sert)}};
    }
    c.sinirSayisi = static_cast<int>(n);
    unsigned long long bayrak = 0, siniri = 0, kurallar = 0, portlar = 0;
    if (kalan() < 4 || !sayi(alanlar[i], bayrak) || !sayi(alanlar[i + 1], siniri) || !sayi(alanlar[i + 2], kurallar) ||
        bayrak > 0xffff || siniri > 0xff)
        return false;
    i += 3;
    if (kurallar > kalan() / 2) return false;
    for (unsigned long long k = 0; k < kurallar; ++k, i += 2) {
        if (std::strlen(alanlar[i]) != 1 || (alanlar[i][0] != 'o' && alanlar[i][0] != 'y')) return false;
        yer.kuralTurleri.push_back(alanlar[i][0]);
        yer.kuralYollari.push_back(alanlar[i + 1]);
    }
    if (kalan() < 1 || !sayi(alanlar[i++], portlar) || portlar > kalan()) return false;
    for (unsigned long long k = 0; k < portlar; ++k) {
        unsigned long long port = 0;
        if (!sayi(alanlar[i++], port) || port > 0xffff) return false;
        yer.portlar.push_back(static_cast<std::uint16_t>(port));
    }
    c.yalitim = YalitimIstegi{static_cast<unsigned>(bayrak), static_cast<int>(siniri), static_cast<int>(kurallar),
                              yer.kuralYollari.data(), yer.kuralTurleri.data(), static_cast<int>(portlar),
                              yer.portlar.data()};
    if (kalan() < 1 || !sayi(alanlar[i++], argc) || argc == 0 || argc > kalan()) return false;
    yer.argv.assign(alanlar.begin() + static_cast<std::ptrdiff_t>(i), alanlar.begin() + static_cast<std::ptrdiff_t>(i + argc));
    yer.envp.assign(alanlar.begin() + static_cast<std::ptrdiff_t>(i + argc), alanlar.end());
    yer.argv.push_back(nullptr);
    yer.envp.push_back(nullptr);
    c.argv = yer.argv.data();
    c.envp = yer.envp.data();
    return true;
}

}  // namespace protokol::detail
