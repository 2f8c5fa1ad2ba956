// The default mode: the handshake, then at most one call.
#include <protokol/protokol.hpp>

#include "kipler.hpp"
#include "oturum.hpp"

namespace eklenti_dene {

using namespace protokol;

int cagriKipi(const Ayarlar& a, const CagriAyarlari& c, Yazici& y) {
    auto [o, neden] = Oturum::Baslat(a, y);
    if (!o) return y.hata(neden), Kullanim;
    y.satir(o->yalitimSatiri());
    auto [ad, sorun] = o->elSikis();
    if (sorun) return o->bitir((o->sorunYaz(sorun, Ne::ElSikis), Basarisiz));
    y.satir("plugin: " + ad + " (protocol " + std::to_string(ProtokolSurumu) + ")");
    if (!c.metot.empty()) {
        auto [sonuc, hata] = c.params ? o->cagir(c.metot, HamJSON{*c.params}) : o->cagir(c.metot);
        if (hata) return o->bitir((o->sorunYaz(o->cagriSorunu(c.metot, hata), Ne::Cagri), Basarisiz));
        y.satir(sonuc);
    }
    return o->bitir(Basarili);
}

}  // namespace eklenti_dene
