// The default mode: the handshake, then at most one call.
#include <protokol/protokol.hpp>

#include "kipler.hpp"
#include "metin.hpp"
#include "oturum.hpp"
#include "rapor.hpp"

namespace eklenti_dene {

using namespace protokol;

int cagriKipi(const Ayarlar& a, const CagriAyarlari& c, Yazici& y) {
    Rapor r(a, y, "cagri");
    auto [baslayan, neden] = Oturum::Baslat(a, y);
    if (!baslayan) return y.hata(neden), r.baslamadi(neden), r.bitir(Kullanim);
    const std::unique_ptr<Oturum> o = std::move(baslayan);  // the lambdas below capture it: no binding
    if (!r.json()) y.satir(o->yalitimSatiri());
    // With --json, one line for the run: the handshake's, or the call's.
    nlohmann::json j = {{"plugin", nullptr},
                        {"method", c.metot.empty() ? nlohmann::json() : nlohmann::json(c.metot)},
                        {"result", nullptr},
                        {"error", nullptr},
                        {"isolation", o->yalitimJson()}};
    // A failure on standard error, its hint under it; recorded as `ne`.
    auto kaldi = [&](const std::string& ne, const Sorun& s, Ne tur, double saniye) {
        const std::string ipucu = o->ipucu(s, tur);
        y.hata(s.neden);
        if (!ipucu.empty()) y.ipucu(ipucu);
        r.ekle({ne, Durum::Kaldi, s.neden, ipucu, saniye}, j);
        return o->bitir(r.bitir(Basarisiz));
    };
    auto bas = Saat::now();
    auto [ad, sorun] = o->elSikis();
    if (sorun) return kaldi("handshake", sorun, Ne::ElSikis, gecenSaniye(bas));
    j["plugin"] = ad;
    if (!r.json()) y.satir("plugin: " + ad + " (protocol " + std::to_string(ProtokolSurumu) + ")");
    if (c.metot.empty()) {
        r.ekle({"handshake", Durum::Gecti, "", "", gecenSaniye(bas)}, j);
        return o->bitir(r.bitir(Basarili));
    }
    r.kaydet({"handshake", Durum::Gecti, "", "", gecenSaniye(bas)});
    bas = Saat::now();
    auto [sonuc, hata] = c.params ? o->cagir(c.metot, HamJSON{*c.params}) : o->cagir(c.metot);
    if (hata) {
        if (auto h = hata.As<Hata>()) j["error"] = {{"code", h->Kod}, {"message", h->Mesaj}};
        return kaldi(c.metot, o->cagriSorunu(c.metot, hata), Ne::Cagri, gecenSaniye(bas));
    }
    j["result"] = jsonOlarak(sonuc);
    if (!r.json()) y.satir(sonuc);
    r.ekle({c.metot, Durum::Gecti, "", "", gecenSaniye(bas)}, j);
    return o->bitir(r.bitir(Basarili));
}

}  // namespace eklenti_dene
