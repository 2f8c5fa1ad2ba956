// Conformance mode: each check against a fresh run of the plugin, a check
// whose need an earlier one found missing skipped, and a line for each.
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

}  // namespace

int uygunlukKipi(const Ayarlar& a, Yazici& y) {
    Bulgular b;
    std::size_t gecen = 0, kalan = 0, atlanan = 0, uyari = 0;
    bool yalitimYazildi = false;
    for (const Denetim& d : denetimler()) {
        const std::string ad = d.ad;
        if (auto neden = atlamaNedeni(d, b); !neden.empty()) {
            ++atlanan;
            y.satir("SKIP " + ad + ": " + d.ne + ": skipped, " + neden);
            continue;
        }
        if (a.iz) y.iz("=== check " + ad + "\n");
        auto [o, neden] = Oturum::Baslat(a, y, Ses::Sessiz);
        if (!o) return y.hata(neden), Kullanim;
        // Each run is isolated alike: the first one's isolation heads the report.
        if (!yalitimYazildi) y.satir(o->yalitimSatiri());
        yalitimYazildi = true;
        Sonuc s = d.calistir(*o, b);
        o->bitir(0);
        // A reply that came after its wait (read while the plugin ended)
        // tells why it got no answer in time.
        if (s.durum == Durum::Kaldi && s.yanitYok) {
            if (auto gec = o->gozlem().gecYanit) s.ipucu = *gec;
        }
        const bool yanitsiz = s.durum == Durum::Kaldi && s.yanitYok;
        if (ad == "merhaba") b.elSikisYanitli = !yanitsiz;
        if (ad == "bilinmeyen-metot") b.bilinmeyenYanitli = !yanitsiz;
        const std::string ipucu = "     hint: " + (s.ipucu.empty() ? std::string(d.ipucu) : s.ipucu);
        switch (s.durum) {
            case Durum::Gecti:
                ++gecen;
                y.satir("PASS " + ad + ": " + d.ne);
                break;
            case Durum::Kaldi:
                ++kalan;
                y.satir("FAIL " + ad + ": " + d.ne + ": " + s.neden);
                y.satir(ipucu);
                break;
            case Durum::Uyari:
                ++uyari;
                y.satir("WARN " + ad + ": " + d.ne + ": " + s.neden);
                y.satir(ipucu);
                break;
        }
    }
    y.satir(std::to_string(denetimler().size()) + " checks: " + std::to_string(gecen) + " passed, " +
            std::to_string(kalan) + " failed, " + std::to_string(atlanan) + " skipped, " + std::to_string(uyari) +
            " warned");
    return kalan == 0 && atlanan == 0 ? Basarili : Basarisiz;
}

}  // namespace eklenti_dene
