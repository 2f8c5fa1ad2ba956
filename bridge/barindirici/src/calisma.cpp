#include "calisma.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <tuple>

#include "cikti_gozcusu.hpp"
#include "gozcu_programi.hpp"
#include "yalitim_raporu.hpp"
#include "hata_dosyasi.hpp"

namespace protokol::detail {

using namespace std::chrono_literals;

namespace {

// How long the host waits for the last lines of a plugin's standard error
// once it has ended: a grandchild may keep the stream open for ever.
constexpr auto sonSatirSuresi = 500ms;

// The bridge's standard error, the plugin's line escaped: a plugin's
// bytes never reach a terminal as control sequences.
void varsayilanSatir(const std::string& ad, std::string_view satir) {
    const std::string s = "[" + ad + "] " + GuvenliMetin(satir) + "\n";
    std::fwrite(s.data(), 1, s.size(), stderr);
}

// Said once on the bridge's standard error, at the first start where a
// layer asked for does not hold: a bridge's user learns that plugins reach
// further than they would on a newer kernel.
void yalitimEksigiNotu(const YalitimDurumu& y) {
    if (y.Tam()) return;
    static std::atomic<bool> soylendi{false};
    if (soylendi.exchange(true)) return;
    const std::string s = "protokol: plugin isolation is partial on this system: " + eksikKatmanlar(y) + "\n";
    std::fwrite(s.data(), 1, s.size(), stderr);
}

// Said once on the bridge's standard error, at the first start whose
// watcher is forked from the bridge because the program was not used.
void gozcuCatalNotu(Kapsama k) {
    const char* yok = GozcuProgramiYoklugu();
    if (yok == nullptr || k != Kapsama::SurecAgaci) return;
    static std::atomic<bool> soylendi{false};
    if (soylendi.exchange(true)) return;
    const std::string s = std::string("protokol: plugin watchers are forked from the bridge (") + yok +
                          "), which costs each plugin a copy of the bridge's page tables\n";
    std::fwrite(s.data(), 1, s.size(), stderr);
}

// What a run keeps of the name a plugin gives itself.
std::string adSinirla(std::string_view ad) { return GuvenliMetin(ad.substr(0, protokol::EklentiAdiSiniri)); }

// How long a failed start waits for the killed process to be reaped:
// under a watcher, also for what it left.
constexpr auto oldurmeSuresi = 1000ms;

Err baslamaHatasi(BaslamaHatasi::Tur tur, Err neden, std::optional<CikisDurumu> cikis = std::nullopt,
                  CerceveKusuru kusur = CerceveKusuru::Yok, std::vector<std::string> satirlar = {}) {
    return Err(std::make_shared<BaslamaHatasi>(tur, std::move(neden), cikis, kusur, std::move(satirlar)));
}

// Why a handshake failed, told from the error and what became of the run.
// Waits for the process only until `son`.
Err elSikismaHatasi(Calisma& c, const Err& hata, Zaman son) {
    using T = BaslamaHatasi::Tur;
    if (hata.As<Hata>()) return baslamaHatasi(T::Reddetti, hata);
    if (hata == ErrProtokolUyumsuz) return baslamaHatasi(T::SurumUyumsuz, hata);
    if (hata == ErrZamanAsimi) return baslamaHatasi(T::ZamanAsimi, hata, std::nullopt, CerceveKusuru::Yok,
                                                    c.hatalar->Son());
    // The connection closed. Unless for a malformed frame, the plugin is
    // most likely ending (its output ended, or a write found its input
    // gone): wait for that to tell how.
    const Err neden = c.baglanti->KapanisNedeni();
    if (neden != ErrCerceve) {
        const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now());
        if (auto d = c.surec->Bekle(std::max(kalan, 0ms))) {
            c.hatalar->SonunuBekle(sonSatirSuresi);
            return baslamaHatasi(T::Cikti, hata, d, CerceveKusuru::Yok, c.hatalar->Son());
        }
    }
    return baslamaHatasi(T::Kesildi, neden ? neden : hata, c.surec->Durum(), c.baglanti->KapanisKusuru(),
                         c.hatalar->Son());
}

// Ends the reading of the plugin's output, once the run is over: it is
// read until then, so that a plugin blocked writing to it can still end
// in its grace time.
void ciktiyiKes(Calisma& c) {
    if (auto k = c.cikti.lock()) k->Kes();
}

// Ends a run that never became ready: at once, no grace.
void basarisizBitir(Calisma& c) {
    c.son.Kur();
    c.baglanti->Kapat();
    c.surec->Oldur();
    c.surec->Bekle(oldurmeSuresi);
    ciktiyiKes(c);
    // Its last lines reach their receiver before the start returns, as a
    // stop's do before `Durdur` returns.
    c.hatalar->SonunuBekle(sonSatirSuresi);
    if (c.dosya) c.dosya->Kapat();
}

}  // namespace

Calisma::~Calisma() {
    son.Birak(sonda);
    if (baglanti) baglanti->Bitti().Birak(baglantidanSon);
    if (surec) surec->Bitti().Birak(surectenSon);
}

std::pair<std::unique_ptr<Calisma>, Err> calismaBaslat(const EklentiAyarlari& a, const Baglam& ust,
                                                       const std::function<void(const Surec&)>& basladi,
                                                       std::shared_ptr<HataDosyasi> dosya) {
    const Zaman son = Saat::now() + a.baslamaSuresi;
    auto c = std::make_unique<Calisma>();
    auto [surec, hata] = Surec::Baslat(a.komut);
    if (hata) return {nullptr, baslamaHatasi(BaslamaHatasi::Tur::Baslatilamadi, hata)};
    c->surec = std::move(surec);
    basladi(*c->surec);
    if (a.iz) {
        a.iz->Yaz("[" + a.ad + "] containment: " + KapsamaAdi(c->surec->Kapsami()) + "\n");
        // A watcher forked from the bridge holds the same, at a cost per
        // plugin (its copy of the bridge's page tables): said, with why.
        if (const char* yok = GozcuProgramiYoklugu(); yok && c->surec->Kapsami() == Kapsama::SurecAgaci)
            a.iz->Yaz("[" + a.ad + "] watcher: forked from the bridge, " + yok + "\n");
        a.iz->Yaz("[" + a.ad + "] isolation: " + c->surec->Yalitimi().Metin() + "\n");
    }
    yalitimEksigiNotu(c->surec->Yalitimi());
    gozcuCatalNotu(c->surec->Kapsami());
    // The reader of its standard error and the connection's threads: a
    // machine short of threads fails the start here, and the process,
    // with the pipes, ends with `c`.
    try {
        HataSatirlari::Alici alici, dogrudan;
        if (dosya) {
            dogrudan = [dosya](std::string_view s) { dosya->Yaz(s); };
        } else {
            alici = [ad = a.ad, satir = a.hataSatiri ? a.hataSatiri : varsayilanSatir](std::string_view s) {
                satir(ad, s);
            };
        }
        c->hatalar = std::make_unique<HataSatirlari>(c->surec->HataCiktisiniAl(), a.satirSiniri, std::move(alici), 16,
                                                     std::move(dogrudan));
        c->dosya = std::move(dosya);

        auto cikti = std::make_shared<SahipKaynak>(c->surec->CiktiyiAl());
        c->cikti = cikti;
        std::shared_ptr<Kaynak> kaynak = ciktiyiGozle(std::move(cikti), c->hatalar->Ekleyici());
        if (a.cerceveSuresi.count() > 0) std::tie(c->cerceve, kaynak) = CerceveSuresi::Sar(std::move(kaynak));
        c->girdi = std::make_shared<SahipHedef>(c->surec->GirdiyiAl());
        std::shared_ptr<Hedef> hedef = c->girdi;
        if (a.iz) {
            auto izci = std::make_shared<Izci>(IzYazici(std::make_shared<OnekliHedef>(a.ad, a.iz)));
            kaynak = std::make_shared<IzliKaynak>(std::move(kaynak), izci);
            hedef = std::make_shared<IzliHedef>(std::move(hedef), izci);
        }
        c->baglanti = Yeni(std::move(kaynak), std::move(hedef), a.yontemler, a.isciler);
    } catch (const std::system_error& e) {
        return {nullptr, baslamaHatasi(BaslamaHatasi::Tur::Baslatilamadi,
                                       Sar(SistemHatasi(e.code().value()), "eklenti: " + a.ad + " baslatilamadi"))};
    }
    c->baglanti->IptalleriBildir(a.iptalleriBildir);
    if (!c->surec->Bitti().Dinle(c->surectenSon)) c->son.Kur();
    if (!c->baglanti->Bitti().Dinle(c->baglantidanSon)) c->son.Kur();

    auto [ctx, iptal] = SonAnIle(ust, son);
    auto [ad, elHatasi] = ElSikis(ctx, *c->baglanti, a.kopruSurumu);
    iptal();
    if (!elHatasi) {
        c->eklentiAdi = adSinirla(ad);
        return {std::move(c), Err()};
    }
    Err neden = elSikismaHatasi(*c, elHatasi, son);
    basarisizBitir(*c);
    return {nullptr, std::move(neden)};
}

void calismayiBekle(Calisma& c, const EklentiAyarlari& a) {
    if (!c.cerceve) return c.son.Bekle();
    if (c.cerceve->Bekle(c.son, a.cerceveSuresi)) return;
    c.cerceveGecikti = true;
    c.son.Kur();
}

BitisNedeni baslamaBitisi(const Err& hata) {
    BitisNedeni n;
    n.baslama = hata;
    if (auto b = hata.As<BaslamaHatasi>()) {
        n.cikis = b->cikis;
        n.sonSatirlar = b->sonSatirlar;
    }
    return n;
}

BitisNedeni calismaBitir(Calisma& c, const EklentiAyarlari& a, bool durduruldu) {
    BitisNedeni n;
    n.durduruldu = durduruldu;
    c.son.Kur();
    c.baglanti->Kapat();
    // Set once, by whatever closed the connection first: after our own
    // `Kapat` it still tells an end the plugin caused.
    n.baglanti = c.cerceveGecikti ? ErrCerceveGecikti : c.baglanti->KapanisNedeni();
    n.kusur = c.baglanti->KapanisKusuru();
    const bool yazdi = c.baglanti->YazmaBitti().BekleSure(a.durmaSuresi);
    if (yazdi) c.girdi->Kapat();
    auto d = c.surec->Bekle(a.durmaSuresi);
    if (!d) {
        n.zorla = true;
        c.surec->Sonlandir();
        d = c.surec->Bekle(a.durmaSuresi);
    }
    if (!d) {
        c.surec->Oldur();
        d = c.surec->Bekle(oldurmeSuresi);
    }
    n.cikis = d;
    ciktiyiKes(c);
    // A writer that was stuck fails now that the plugin has gone; its
    // descriptor closes when the connection lets go of it.
    if (!yazdi && c.baglanti->YazmaBitti().BekleSure(sonSatirSuresi)) c.girdi->Kapat();
    c.hatalar->SonunuBekle(sonSatirSuresi);
    n.sonSatirlar = c.hatalar->Son();
    if (c.dosya) c.dosya->Kapat();
    return n;
}

}  // namespace protokol::detail
