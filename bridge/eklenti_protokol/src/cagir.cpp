// Outgoing calls: `Cagir` sends a request and waits for its response.
#include "cerceve_yap.hpp"
#include "protokol/istemci.hpp"

namespace protokol {

// Internal: `params` as raw JSON text; empty when absent.
std::pair<std::string, Err> paramsJSON(const Deger& params) {
    std::string pb;
    if (Err hata = params.Yaz(pb)) return {std::string(), hata};
    return {std::move(pb), Err()};
}

std::pair<std::string, Err> Istemci::Cagir(const Baglam& ctx, std::string_view metot, const Deger& params) {
    auto [pb, hata] = paramsJSON(params);
    if (hata) return {std::string(), hata};

    auto yuva = std::make_shared<YanitYuvasi>();
    std::int64_t id;
    {
        KilitTut kilit(mu);
        if (kapali) return {std::string(), ErrKapali};
        if (bekleyen.Boyut() >= static_cast<std::size_t>(MaksBekleyen)) return {std::string(), ErrMesgul};
        id = ++sonrakiId;
        bekleyen.Ekle(id, yuva);
    }

    Mesaj istek;
    istek.Id = std::to_string(id);
    istek.Method = metot;
    istek.Params = std::move(pb);
    auto [cerceve, cHata] = cerceveYap(istek, true);
    if (cHata) {
        bekleyenSil(id);
        return {std::string(), cHata};
    }

    switch (yazici.Koy(cerceve, GidenKuyruk::Tur::Diger, BaglamlaVazgec(ctx, cikis.get()))) {
        case Bekleme::Hazir: break;
        case Bekleme::BirinciSinyal:  // closed; Kapat has removed the entry already
            bekleyenSil(id);
            return {std::string(), ErrKapali};
        default:
            bekleyenSil(id);
            return {std::string(), ErrZamanAsimi};
    }

    // The closing signal is not watched here: Kapat puts ErrKapali into the slot.
    yanit y;
    if (yuva->Al(y, BaglamlaVazgec(ctx)) != Bekleme::Hazir) {
        bekleyenSil(id);
        return {std::string(), ErrZamanAsimi};
    }
    return {std::move(y.Sonuc), std::move(y.Hata)};
}

}  // namespace protokol
