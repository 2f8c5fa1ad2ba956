// Messages that expect no answer: `Yanitla` answers a request of the peer,
// `Bildir` sends a notification.
#include "cerceve_yap.hpp"
#include "isleyici_ipligi.hpp"
#include "istemci_govdesi.hpp"

namespace protokol {

Err detail::IstemciGovdesi::yanitla(std::string_view id, const Deger& sonuc, std::shared_ptr<const Hata> hata,
                                    const Baglam* bekle) {
    Mesaj cevap;
    cevap.Id = id;
    if (hata) {
        cevap.Error = std::move(hata);
    } else if (!sonuc.Var()) {
        cevap.Result = "null";
    } else if (Err yHata = sonuc.Yaz(cevap.Result)) {
        return yHata;
    }
    auto [cerceve, cHata] = cerceveYap(cevap, true);
    if (cHata) return cHata;
    return kuyrugaKoy(cerceve, GidenKuyruk::Tur::Yanit, bekle);
}

Err detail::IstemciGovdesi::mutlakaYanitla(std::string_view id, const Deger& sonuc, std::shared_ptr<const Hata> hata,
                                           const Baglam* bekle) {
    Err neden = yanitla(id, sonuc, std::move(hata), bekle);
    if (!neden || neden == ErrKapali || neden == ErrMesgul || neden == ErrZamanAsimi) return neden;
    std::string mesaj = neden == ErrCerceve
                            ? "yanit gonderilemedi: govde " + std::to_string(MaksMesaj) + " bayt sinirini asiyor"
                            : "yanit gonderilemedi: " + neden.Error();
    if (Err yedek = yanitla(id, {}, std::make_shared<const Hata>(KodIcHata, std::move(mesaj)), bekle);
        yedek == ErrKapali || yedek == ErrMesgul || yedek == ErrZamanAsimi)
        return yedek;
    return neden;
}

Err detail::IstemciGovdesi::bildir(std::string_view metot, const Deger& params) {
    Mesaj bildirim;
    bildirim.Method = metot;
    if (Err yHata = params.Yaz(bildirim.Params)) return yHata;
    auto [cerceve, cHata] = cerceveYap(bildirim, true);
    if (cHata) return cHata;
    return kuyrugaKoy(cerceve, GidenKuyruk::Tur::Diger);
}

Err detail::IstemciGovdesi::kuyrugaKoy(std::string& cerceve, GidenKuyruk::Tur tur, const Baglam* bekle) {
    {
        detail::KilitTut kilit(mu);
        if (kapali) return ErrKapali;
    }
    if (giden.DeneKoy(cerceve, tur)) return {};
    if (bekle != nullptr) {
        switch (giden.Koy(cerceve, tur, BaglamlaVazgec(*bekle, cikis.get()))) {
            case Bekleme::Hazir: return {};
            case Bekleme::BirinciSinyal: return ErrKapali;
            default: return ErrZamanAsimi;
        }
    }
    if (tur != GidenKuyruk::Tur::Yanit || !IsleyiciIpligi::Mi(this)) return ErrMesgul;
    // The handler's reply waits for the writer thread, and meanwhile no frame
    // is read: the peer meets backpressure instead of losing the reply.
    if (giden.Koy(cerceve, tur, Vazgec{cikis.get(), nullptr, std::nullopt}) != Bekleme::Hazir) return ErrKapali;
    return {};
}

}  // namespace protokol
