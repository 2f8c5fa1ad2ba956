// Conformance mode: each check against a fresh run of the plugin, a check
// whose need an earlier one found missing skipped, and a line for each.
#include <algorithm>

#include "denetimler.hpp"
#include "kipler.hpp"

namespace eklenti_dene {

namespace {

// Why `d` cannot mean anything after what earlier checks found; empty
// when it can run.
std::string atlamaNedeni(const Denetim& d, const Bulgular& b) {
    if (d.gerek != Gerek::Yok && !b.elSikisYanitli) return "it needs an answer to the handshake (see merhaba)";
    if (d.gerek == Gerek::BilinmeyenYanit && !b.bilinmeyenYanitli)
        return "it needs answers to unknown methods (see bilinmeyen-metot)";
    return "";
}

bool icinde(const std::vector<std::string>& adlar, const char* ad) {
    return std::find(adlar.begin(), adlar.end(), ad) != adlar.end();
}

}  // namespace

int uygunlukKipi(const Ayarlar& a, const UygunlukAyarlari& u, Yazici& y) {
    Rapor r(a, y, "uygunluk");
    Bulgular b;
    // A check named by neither --yalniz nor --atla runs; one left out is
    // neither reported nor counted, and what it would have found is taken
    // as found (the checks after it run, and fail of their own cause).
    std::vector<const Denetim*> secilen;
    for (const Denetim& d : denetimler())
        if ((u.yalniz.empty() || icinde(u.yalniz, d.ad)) && !icinde(u.atla, d.ad)) secilen.push_back(&d);
    std::size_t gecen = 0, kalan = 0, atlanan = 0, eksik = 0, uyari = 0;
    bool yalitimYazildi = false;
    nlohmann::json yalitim;
    for (const Denetim* d : secilen) {
        const std::string ad = d->ad;
        const nlohmann::json j = {{"check", ad}, {"passes_when", d->ne}};
        if (auto neden = atlamaNedeni(*d, b); !neden.empty()) {
            ++atlanan;
            if (!r.json()) y.satir("SKIP " + ad + ": " + d->ne + ": skipped, " + neden);
            r.ekle({ad, Durum::Atlandi, "skipped, " + neden, "", 0}, j);
            continue;
        }
        if (a.iz) y.iz("=== check " + ad + "\n");
        const auto bas = Saat::now();
        auto [o, neden] = Oturum::Baslat(a, y, Ses::Sessiz);
        if (!o) return y.hata(neden), r.baslamadi(neden), r.bitir(Kullanim);
        // Each run is isolated alike: the first one's isolation heads the report.
        if (!yalitimYazildi) {
            if (!r.json()) y.satir(o->yalitimSatiri());
            yalitim = o->yalitimJson();
        }
        yalitimYazildi = true;
        Sonuc s = d->calistir(*o, b);
        o->bitir(0);
        // A reply that came after its wait (read while the plugin ended)
        // tells why it got no answer in time.
        if (s.durum == Durum::Kaldi && s.yanitYok) {
            if (auto gec = o->gozlem().gecYanit) s.ipucu = *gec;
        }
        const bool yanitsiz = s.durum == Durum::Kaldi && s.yanitYok;
        if (ad == "merhaba") b.elSikisYanitli = !yanitsiz;
        if (ad == "bilinmeyen-metot") b.bilinmeyenYanitli = !yanitsiz;
        const std::string ipucu = s.durum == Durum::Kaldi || s.durum == Durum::Uyari
                                      ? (s.ipucu.empty() ? std::string(d->ipucu) : s.ipucu)
                                      : "";
        const char* onek = "";
        switch (s.durum) {
            case Durum::Gecti: ++gecen, onek = "PASS "; break;
            case Durum::Kaldi: ++kalan, onek = "FAIL "; break;
            case Durum::Uyari: ++uyari, onek = "WARN "; break;
            case Durum::Atlandi: ++eksik, onek = "SKIP "; break;
        }
        if (!r.json()) {
            y.satir(onek + ad + ": " + d->ne + (s.neden.empty() ? "" : ": " + s.neden));
            if (!ipucu.empty()) y.satir("     hint: " + ipucu);
        }
        r.ekle({ad, s.durum, s.neden, ipucu, gecenSaniye(bas)}, j);
    }
    const std::size_t n = denetimler().size();
    std::string ozet = secilen.size() == n ? std::to_string(n) + " checks: "
                                           : std::to_string(secilen.size()) + " of " + std::to_string(n) + " checks: ";
    ozet += std::to_string(gecen) + " passed, " + std::to_string(kalan) + " failed, " +
            std::to_string(atlanan + eksik) + " skipped, " + std::to_string(uyari) + " warned";
    if (!r.json()) y.satir(ozet);
    r.satir({{"checks", secilen.size()}, {"passed", gecen}, {"failed", kalan}, {"skipped", atlanan + eksik},
             {"warned", uyari}, {"isolation", yalitim}});
    // A check skipped for a method the plugin does not have fails nothing;
    // one skipped for what an earlier check found missing does.
    return r.bitir(kalan == 0 && atlanan == 0 ? Basarili : Basarisiz);
}

}  // namespace eklenti_dene
