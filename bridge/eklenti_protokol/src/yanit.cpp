// Messages that expect no answer: `Yanitla` answers a request of the peer,
// `Bildir` sends a notification.
#include "cerceve_yap.hpp"
#include "protokol/istemci.hpp"

namespace protokol {

Err Istemci::Yanitla(std::string_view id, const Deger& sonuc, std::shared_ptr<const Hata> hata) {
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
    return kuyrugaKoy(cerceve);
}

Err Istemci::Bildir(std::string_view metot, const Deger& params) {
    Mesaj bildirim;
    bildirim.Method = metot;
    if (Err yHata = params.Yaz(bildirim.Params)) return yHata;
    auto [cerceve, cHata] = cerceveYap(bildirim, true);
    if (cHata) return cHata;
    return kuyrugaKoy(cerceve);
}

Err Istemci::kuyrugaKoy(std::string& cerceve) {
    {
        KilitTut kilit(mu);
        if (kapali) return ErrKapali;
    }
    if (!yazici.DeneKoy(cerceve)) return ErrMesgul;
    return {};
}

}  // namespace protokol
