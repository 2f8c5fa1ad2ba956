// The default mode: the handshake, then at most one call.
#include <protokol/protokol.hpp>

#include "kipler.hpp"
#include "oturum.hpp"

namespace eklenti_dene {

using namespace protokol;

int cagriKipi(const Ayarlar& a, const CagriAyarlari& c, Yazici& y) {
    auto [o, neden] = Oturum::Baslat(a, y);
    // The comma prints the reason, then yields the status. There is no session yet, so bitir has
    // nothing to end.
    if (!o) return y.hata(neden), Kullanim;
    auto [ad, hata] = o->elSikis();
    if (!hata.empty()) return o->bitir((y.hata(hata), Basarisiz));
    y.satir("plugin: " + ad + " (protocol " + std::to_string(ProtokolSurumu) + ")");
    if (!c.metot.empty()) {
        auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), a.sure);
        // Without --params the overload without params is called, so no null is made up for the
        // plugin.
        auto [sonuc, cHata] = c.params ? o->baglanti().Cagir(ctx, c.metot, HamJSON{*c.params})
                                       : o->baglanti().Cagir(ctx, c.metot);
        iptal();
        // cagriHatasi may wait for the plugin's exit status, so it must run before bitir ends the
        // process.
        if (cHata) return o->bitir((y.hata(o->cagriHatasi(c.metot, cHata)), Basarisiz));
        y.satir(sonuc);
    }
    return o->bitir(Basarili);
}

}  // namespace eklenti_dene
