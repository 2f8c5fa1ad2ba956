// Outgoing calls: `Cagir` sends a request and waits for its response.
#include <optional>

#include "bos_yer.hpp"
#include "cerceve_yap.hpp"
#include "isci_havuzu.hpp"
#include "isleyici_ipligi.hpp"
#include "istemci_govdesi.hpp"

namespace protokol {

namespace {

constexpr std::size_t MaksBekleyenSayisi = static_cast<std::size_t>(MaksBekleyen);

// `params` as raw JSON text; empty when absent.
std::pair<std::string, Err> paramsJSON(const Deger& params) {
    std::string pb;
    if (Err hata = params.Yaz(pb)) return {std::string(), hata};
    return {std::move(pb), Err()};
}

}  // namespace

std::pair<std::string, Err> detail::IstemciGovdesi::cagir(const Baglam& ctx, std::string_view metot, const Deger& params,
                                                          bool yerBekle) {
    auto [pb, hata] = paramsJSON(params);
    if (hata) return {std::string(), hata};
    const bool isleyicide = IsleyiciIpligi::Mi(this);
    // Only the reader thread could read the response, and it runs the handler.
    if (!havuz && isleyicide) return {std::string(), ErrOkuyucuIpligi};

    // A handler on a worker waits for the peer from here on, and leaves its
    // run slot to the next message meanwhile: the peer's own callbacks may
    // be what its answer waits behind.
    IsciHavuzu* const isci = isleyicide ? havuz.get() : nullptr;
    struct IsciBeklemesi {
        IsciHavuzu* h;
        explicit IsciBeklemesi(IsciHavuzu* h) : h(h) {
            if (h) h->BeklemeyeGir();
        }
        ~IsciBeklemesi() {
            if (h) h->BeklemedenCik();
        }
    } isciBeklemesi(isci);

    auto yuva = std::make_shared<YanitYuvasi>();
    std::int64_t id = 0;
    std::optional<BosYer::Bekleyici> yerBekleyici;
    for (;;) {
        {
            detail::KilitTut kilit(mu);
            if (kapali) return {std::string(), ErrKapali};
            if (bekleyen.Boyut() < (isci || !havuz ? MaksBekleyenSayisi : havuz->DisariyaYer())) {
                id = ++sonrakiId;
                bekleyen.Ekle(id, yuva);
                break;
            }
        }
        // At the limit a handler's call, part of answering the peer, waits
        // for a place within its context, as `CagirYerBekle` does; any other
        // call is refused at once.
        if (!isci && !yerBekle) return {std::string(), ErrMesgul};
        if (!yerBekleyici) {
            yerBekleyici.emplace(bosYer);
            continue;  // registered: look once more before waiting
        }
        switch (yerBekleyici->Bekle(BaglamlaVazgec(ctx, cikis.get()))) {
            case Bekleme::Hazir: continue;
            case Bekleme::BirinciSinyal: return {std::string(), ErrKapali};
            default: return {std::string(), ErrZamanAsimi};
        }
    }
    yerBekleyici.reset();
    if (havuz) havuz->CagriBasladi();  // a reader waiting for room reads on for this response

    Mesaj istek;
    istek.Id = std::to_string(id);
    istek.Method = metot;
    istek.Params = std::move(pb);
    auto [cerceve, cHata] = cerceveYap(istek, true);
    if (cHata) {
        bekleyenSil(id);
        return {std::string(), cHata};
    }

    switch (giden.Koy(cerceve, GidenKuyruk::Tur::Diger, BaglamlaVazgec(ctx, cikis.get()))) {
        case Bekleme::Hazir: break;
        case Bekleme::BirinciSinyal:  // closed: Kapat may have removed the entry already; a second removal finds none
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
        if (iptalBildir.load(std::memory_order_relaxed)) {
            const std::string iptal = "{\"id\":" + std::to_string(id) + "}";
            bildir("$/cancelRequest", HamJSON{iptal});  // best effort: never waits
        }
        return {std::string(), ErrZamanAsimi};
    }
    return {std::move(y.Sonuc), std::move(y.Hata)};
}

}  // namespace protokol
