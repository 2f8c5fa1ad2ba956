// One plugin through the host: each way a start fails, each flaw of a
// running plugin and what the host makes of it, calls at any load, the stop.
#include <protokol/eklenti.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include "kayit_hedef.hpp"
#include "yardimci.hpp"

namespace barindirici_test {
namespace {

using namespace protokol;
using Tur = BaslamaHatasi::Tur;
using D = EklentiDurumu;

std::pair<double, Err> topla(Eklenti& e, double a, double b) {
    return cagir<double>(e, "topla", nlohmann::json{{"a", a}, {"b", b}});
}
std::pair<double, Err> topla(Eklenti& e, double a, double b, const Baglam& ctx) {
    return e.Cagir<double>(ctx, "topla", nlohmann::json{{"a", a}, {"b", b}});
}

TEST(Eklenti, BaslamaHatalariTurleriyleAyrilir) {
    struct Durum {
        std::vector<std::string> secenekler;
        Tur tur;
        std::chrono::milliseconds baslamaSuresi{30000};
    };
    const Durum durumlar[] = {
        {{"--el-sikismadan-cik"}, Tur::Cikti},
        {{"--reddet"}, Tur::Reddetti},
        {{"--surum"}, Tur::SurumUyumsuz},
        {{"--el-sikisma-yok"}, Tur::ZamanAsimi, 300ms},
        {{"--cop-once"}, Tur::Kesildi},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.secenekler.front());
        Durumlar durum;
        auto a = ayarlar(d.secenekler, &durum);
        a.baslamaSuresi = d.baslamaSuresi;
        Eklenti e(std::move(a));
        Err hata = e.Baslat();
        auto b = hata.As<BaslamaHatasi>();
        ASSERT_TRUE(b) << hata.Error();
        EXPECT_EQ(b->tur, d.tur) << hata.Error();
        EXPECT_EQ(e.Durum(), D::Durduruldu);
        EXPECT_EQ(durum.durumlar(), (std::vector<D>{D::Basliyor, D::Durduruldu}));
        ASSERT_TRUE(e.SonBitis());
        EXPECT_EQ(e.SonBitis()->baslama, hata);
        EXPECT_EQ(topla(e, 1, 2).second, ErrCalismiyor);
        switch (d.tur) {
        case Tur::Cikti:
            EXPECT_EQ(b->cikis, (CikisDurumu{3, 0}));
            ASSERT_FALSE(b->sonSatirlar.empty());
            EXPECT_EQ(b->sonSatirlar.back(), "kusurlu: el sikismadan cikiyorum");
            EXPECT_NE(hata.Error().find("exit status 3"), std::string::npos) << hata.Error();
            break;
        case Tur::Reddetti:
            ASSERT_TRUE(hata.As<Hata>());
            EXPECT_EQ(hata.As<Hata>()->Kod, -32000);
            break;
        case Tur::SurumUyumsuz:
            EXPECT_TRUE(Is(hata, ErrProtokolUyumsuz));
            break;
        case Tur::Kesildi:
            EXPECT_TRUE(Is(hata, ErrCerceve)) << hata.Error();
            EXPECT_NE(b->kusur, CerceveKusuru::Yok);
            break;
        default:
            break;
        }
    }
    Eklenti yok(EklentiAyarlari{.ad = "yok", .komut = {.argv = {"yok-boyle-bir-program-7f3a"}}});
    auto b = yok.Baslat().As<BaslamaHatasi>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->tur, Tur::Baslatilamadi);
}

TEST(Eklenti, OrtamDizinVeTemizSinyalDurumuylaBaslar) {
#if defined(SIGPIPE)
    auto eski = ::signal(SIGPIPE, SIG_IGN);  // as a bridge does: the plugin must not inherit it
#endif
    auto a = ayarlar({});
    a.komut.ortam = {{"PROTOKOL_DENEME", "bir deger = iki"}};
    a.komut.dizin = std::filesystem::temp_directory_path().string();
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_EQ(e.EklentiAdi(), "kusurlu");
    EXPECT_EQ(cagir<std::string>(e, "ortam", nlohmann::json{{"ad", "PROTOKOL_DENEME"}}).first, "bir deger = iki");
    EXPECT_EQ(cagir<std::string>(e, "ortam", nlohmann::json{{"ad", "PATH"}}).first,
              std::string(std::getenv("PATH") ? std::getenv("PATH") : ""));
    EXPECT_EQ(std::filesystem::path(cagir<std::string>(e, "dizin").first),
              std::filesystem::canonical(std::filesystem::temp_directory_path()));
#if defined(__linux__) && !defined(PROTOKOL_OYKUNUCUDE)
    auto [sinyal, hata] = cagir<nlohmann::json>(e, "sinyaller");
    ASSERT_FALSE(hata) << hata.Error();
    EXPECT_EQ(sinyal.value("SigIgn", ""), "0000000000000000");
    EXPECT_EQ(sinyal.value("SigBlk", ""), "0000000000000000");
#endif
    auto n = e.Durdur();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->cikis, (CikisDurumu{0, 0}));
    EXPECT_TRUE(n->durduruldu);
    EXPECT_FALSE(n->zorla);
    EXPECT_FALSE(n->Hata());
#if defined(SIGPIPE)
    ::signal(SIGPIPE, eski);
#endif
}

TEST(Eklenti, CokeniYenidenBaslarCagrilarAyriHataAlir) {
    Durumlar durum;
    auto a = ayarlar({"--cok", "2"}, &durum);
    a.yenidenBaslatma.ilkBekleme = 60s;  // held in `YenidenBasliyor` while the test looks
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_EQ(topla(e, 1, 2), std::make_pair(3.0, Err()));
    {
        // The second request: it aborts. The error says why, and is still `ErrKapali`.
        Err hata = topla(e, 1, 2).second;
        EXPECT_TRUE(Is(hata, ErrKapali));
        // Its output's end, or (where the host notices the exit first, as on
        // Windows) the exit itself.
        const std::string metin = hata.Error();
        EXPECT_TRUE(metin == "eklenti: sorunlu closed its output: protokol: baglanti kapali" ||
                    metin.rfind("eklenti: sorunlu ended (", 0) == 0)
            << metin;
    }
    ASSERT_TRUE(durum.bekle(D::YenidenBasliyor));
    EXPECT_EQ(topla(e, 1, 2).second, ErrYenidenBasliyor);
    EXPECT_EQ(e.Bildir("x").Error(), ErrYenidenBasliyor.Error());
    auto n = e.SonBitis();
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->Hata());
    EXPECT_FALSE(n->durduruldu);
#if defined(_WIN32)
    EXPECT_EQ(n->cikis, (CikisDurumu{3, 0}));  // abort's exit code there
#else
    EXPECT_EQ(n->cikis, (CikisDurumu{0, SIGABRT}));
#endif
    EXPECT_EQ(durum.durumlar(), (std::vector<D>{D::Basliyor, D::Hazir, D::Bitti, D::YenidenBasliyor}));
    // A stop ends the wait for the restart.
    e.Durdur();
    EXPECT_EQ(e.Durum(), D::Durduruldu);
    EXPECT_EQ(topla(e, 1, 2).second, ErrCalismiyor);
}

TEST(Eklenti, YenidenBaslarkenBekleyenCagriYeniCalismadaYanitlanir) {
    Durumlar durum;
    auto a = ayarlar({"--cok", "1"}, &durum);
    a.yenidenBaslarkenBekle = true;
    a.yenidenBaslatma.enCokBitis = 100;
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_TRUE(Is(topla(e, 1, 2).second, ErrKapali));  // each run aborts on its first request
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 60s);
    // Waits through the restart, then is the new run's first request: that
    // run aborts too, so the answer is its end.
    EXPECT_TRUE(Is(topla(e, 2, 3, ctx).second, ErrKapali));
    EXPECT_EQ(e.YenidenBaslamaSayisi(), 1);
    iptal();
    auto d = durum.durumlar();
    EXPECT_EQ(std::count(d.begin(), d.end(), D::Hazir), 2);
}

TEST(Eklenti, PenceredeCokBitenDenVazgecilir) {
    Durumlar durum;
    auto a = ayarlar({"--omur", "20"}, &durum);
    a.yenidenBaslatma.enCokBitis = 3;
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    ASSERT_TRUE(durum.bekle(D::Vazgecildi));
    EXPECT_EQ(e.Durum(), D::Vazgecildi);
    EXPECT_EQ(e.YenidenBaslamaSayisi(), 2);  // three runs, three ends
    auto d = durum.durumlar();
    EXPECT_EQ(std::count(d.begin(), d.end(), D::Bitti), 3);
    EXPECT_EQ(std::count(d.begin(), d.end(), D::YenidenBasliyor), 2);
    EXPECT_EQ(d.back(), D::Vazgecildi);
    EXPECT_EQ(topla(e, 1, 2).second, ErrCalismiyor);
    // Given up on, it may be started again.
    EXPECT_FALSE(e.Baslat());
    EXPECT_EQ(e.Durum(), D::Hazir);
}

TEST(Eklenti, PencereDisindaKalanBitislerSayilmaz) {
    // Each run lives 150 ms, longer than the 100 ms window: every end finds
    // the one before it out of the window, so two ends are never counted
    // together and the host never gives up. With a long window the same
    // plugin is given up on after its second end.
    struct Durum {
        std::chrono::milliseconds pencere;
        bool vazgecer;
    };
    for (const Durum& d : {Durum{100ms, false}, Durum{60s, true}}) {
        SCOPED_TRACE(d.pencere.count());
        Durumlar durum;
        auto a = ayarlar({"--omur", "150"}, &durum);
        a.yenidenBaslatma.enCokBitis = 2;
        a.yenidenBaslatma.pencere = d.pencere;
        a.yenidenBaslatma.ilkBekleme = 1ms;
        Eklenti e(std::move(a));
        ASSERT_FALSE(e.Baslat());
        if (d.vazgecer) {
            ASSERT_TRUE(durum.bekle(D::Vazgecildi));
            EXPECT_EQ(e.YenidenBaslamaSayisi(), 1);
            continue;
        }
        const auto son = Saat::now() + 60s;
        while (e.YenidenBaslamaSayisi() < 3 && Saat::now() < son) std::this_thread::sleep_for(5ms);
        EXPECT_GE(e.YenidenBaslamaSayisi(), 3);
        e.Durdur();
        auto g = durum.durumlar();
        EXPECT_EQ(std::count(g.begin(), g.end(), D::Vazgecildi), 0);
    }
}

TEST(YenidenBaslatma, BeklemeIkiKatinaCikarSinirdaKalir) {
    YenidenBaslatma p;
    p.ilkBekleme = 100ms;
    p.enCokBekleme = 1000ms;
    const std::pair<int, std::chrono::milliseconds> durumlar[] = {
        {1, 100ms}, {2, 200ms}, {3, 400ms}, {4, 800ms}, {5, 1000ms}, {6, 1000ms}, {60, 1000ms},
    };
    for (auto [bitis, bekleme] : durumlar) EXPECT_EQ(p.Bekleme(bitis), bekleme) << bitis << " ends";
    p.ilkBekleme = 2000ms;  // a first wait past the cap is cut to it
    EXPECT_EQ(p.Bekleme(1), 1000ms);
}

TEST(Eklenti, IlkBaslamaHatasiIstenirseYenidenDenenir) {
    Durumlar durum;
    auto a = ayarlar({"--el-sikismadan-cik"}, &durum);
    a.ilkHatadaYenidenBaslat = true;
    a.yenidenBaslatma.enCokBitis = 3;
    Eklenti e(std::move(a));
    Err hata = e.Baslat();
    ASSERT_TRUE(hata.As<BaslamaHatasi>());
    EXPECT_EQ(hata.As<BaslamaHatasi>()->tur, BaslamaHatasi::Tur::Cikti);
    // The start's failure, then two restarts that fail as it did.
    ASSERT_TRUE(durum.bekle(D::Vazgecildi));
    auto d = durum.durumlar();
    EXPECT_EQ(std::count(d.begin(), d.end(), D::Basliyor), 3);
    EXPECT_EQ(std::count(d.begin(), d.end(), D::Bitti), 3);
    EXPECT_EQ(std::count(d.begin(), d.end(), D::Durduruldu), 0);
    EXPECT_TRUE(e.SonBitis() && e.SonBitis()->baslama);
}

TEST(Eklenti, YenidenBaslatmaKipleri) {
    struct Durum {
        YenidenBaslatma::Kip kip;
        std::vector<std::string> secenekler;
        bool yeniden;
    };
    using K = YenidenBaslatma::Kip;
    // "--cok 1" aborts; "--cop" breaks the frames; a plugin that ends
    // its output and exits 0 ("--temiz-omur") is no failure.
    const Durum durumlar[] = {
        {K::Kapali, {"--cok", "1"}, false},
        {K::HataHalinde, {"--cok", "1"}, true},
        {K::HataHalinde, {"--cop"}, true},
        {K::HataHalinde, {"--temiz-omur", "20"}, false},
        {K::Daima, {"--temiz-omur", "20"}, true},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.secenekler.front() + " " + std::to_string(static_cast<int>(d.kip)));
        Durumlar durum;
        auto a = ayarlar(d.secenekler, &durum);
        a.yenidenBaslatma.kip = d.kip;
        a.yenidenBaslatma.ilkBekleme = 60s;
        Eklenti e(std::move(a));
        ASSERT_FALSE(e.Baslat());
        topla(e, 1, 2);
        const D beklenen = d.yeniden ? D::YenidenBasliyor : D::Durduruldu;
        ASSERT_TRUE(durum.bekle(beklenen));
        EXPECT_EQ(e.Durum(), beklenen);
        if (d.secenekler.front() == "--cop") {
            auto n = e.SonBitis();
            ASSERT_TRUE(n);
            EXPECT_EQ(n->baglanti, ErrCerceve);
            EXPECT_NE(n->kusur, CerceveKusuru::Yok);
            EXPECT_TRUE(n->Hata());
        }
    }
}

TEST(Eklenti, IptalZamanAsimindanAyrilirEklentiyeBildirilir) {
    std::promise<void> basladi;
    std::atomic<bool> bir{false};
    auto a = ayarlar({});
    a.yontemler.Bildirim("basladi", [&](const nlohmann::json&) {
        if (!bir.exchange(true)) basladi.set_value();
    });
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());

    auto [ctx, iptal] = IptalIle(Baglam::Arka());
    auto cagri = std::async(std::launch::async, [&e, c = ctx] { return e.Cagir(c, "bekle", nlohmann::json{{"ms", 600000}}); });
    basladi.get_future().wait();  // the plugin works on it
    iptal();
    EXPECT_EQ(cagri.get().second, ErrIptalEdildi);

    auto [kisa, kIptal] = ZamanAsimiyla(Baglam::Arka(), 50ms);
    EXPECT_EQ(e.Cagir(kisa, "bekle", nlohmann::json{{"ms", 600000}}).second, ErrZamanAsimi);
    kIptal();
    // Both were told to the plugin, which gave up on them.
    auto [uzun, uIptal] = ZamanAsimiyla(Baglam::Arka(), 60s);
    int sayi = 0;
    while (sayi < 2 && !uzun.Bitti()) sayi = e.Cagir<int>(uzun, "iptaller").first;
    EXPECT_EQ(sayi, 2);
    uIptal();
}

TEST(Eklenti, SiniriAsanEsZamanliCagrilarYerBekler) {
    std::mutex mu;
    std::condition_variable cv;
    int basladi = 0;  // the plugin's "basladi": a call of "bekle" reached it
    auto a = ayarlar({});
    a.yontemler.Bildirim("basladi", [&](const nlohmann::json&) {
        std::lock_guard<std::mutex> k(mu);
        ++basladi;
        cv.notify_all();
    });
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    constexpr int n = 64;  // four times the pending-call limit
    std::vector<std::future<std::pair<std::string, Err>>> cagrilar;
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 120s);
    for (int k = 0; k < n; ++k)
        cagrilar.push_back(std::async(std::launch::async, [&e, c = ctx] { return e.Cagir(c, "bekle", nlohmann::json{{"ms", 20}}); }));
    int tamam = 0;
    for (auto& c : cagrilar) {
        auto [sonuc, hata] = c.get();
        EXPECT_FALSE(hata) << hata.Error();
        tamam += sonuc == "true";
    }
    EXPECT_EQ(tamam, n);

    // Calls made around the host hold every place its calls may take: a
    // host call waits for one of them to end instead of failing.
    auto baglanti = e.Baglanti();
    ASSERT_TRUE(baglanti);
    std::vector<std::future<std::pair<std::string, Err>>> disaridan;
    int onceki = 0;
    {
        std::lock_guard<std::mutex> k(mu);
        onceki = basladi;
    }
    // One at a time, each until it holds a place (the plugin has it) or
    // was refused one.
    for (int k = 0; k < MaksBekleyen; ++k) {
        disaridan.push_back(std::async(std::launch::async, [&baglanti, c = ctx] {
            return baglanti->Cagir(c, "bekle", nlohmann::json{{"ms", 500}});
        }));
        std::unique_lock<std::mutex> kilit(mu);
        while (basladi == onceki && disaridan.back().wait_for(0s) != std::future_status::ready)
            cv.wait_for(kilit, 5ms);
        onceki = basladi;
    }
    auto [toplam, hata] = topla(e, 2, 3);
    EXPECT_FALSE(hata) << hata.Error();
    EXPECT_EQ(toplam, 5);
    for (auto& c : disaridan) {
        auto [sonuc, h] = c.get();
        EXPECT_TRUE(!h || h == ErrMesgul) << h.Error();
    }
    iptal();
}

TEST(Eklenti, DurdurmaSirasiInatciEklentiyiZorlaBitirir) {
    struct Durum {
        std::vector<std::string> secenekler;
        CikisDurumu beklenen;
    };
#if defined(_WIN32)
    const Durum durumlar[] = {{{"--girdi-sonu-yok"}, {1, 0}}};
#else
    const Durum durumlar[] = {
        {{"--girdi-sonu-yok"}, {0, SIGTERM}},
        {{"--girdi-sonu-yok", "--sigterm-yok"}, {0, SIGKILL}},
    };
#endif
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.secenekler.back());
        Eklenti e(ayarlar(d.secenekler));
        ASSERT_FALSE(e.Baslat());
        auto n = e.Durdur();
        ASSERT_TRUE(n);
        EXPECT_EQ(n->cikis, d.beklenen);
        EXPECT_TRUE(n->zorla);
        EXPECT_TRUE(n->durduruldu);
        EXPECT_FALSE(n->Hata());
        EXPECT_NE(n->Metin().find("ended by force"), std::string::npos) << n->Metin();
    }
}

// At most `enCokCagri` of the host's calls are under way at once, however
// many callers wait for a place: the plugin never runs more of them.
TEST(Eklenti, EnCokCagriSiniriniAsmaz) {
    for (const std::size_t sinir : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(sinir);
        auto a = ayarlar({});
        a.enCokCagri = sinir;
        Eklenti e(std::move(a));
        ASSERT_FALSE(e.Baslat());
        auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 120s);
        std::vector<std::future<Err>> cagrilar;
        for (int k = 0; k < 16; ++k)
            cagrilar.push_back(std::async(std::launch::async, [&e, c = ctx] {
                for (int n = 0; n < 5; ++n) {
                    if (Err h = e.Cagir(c, "bekle", nlohmann::json{{"ms", 5}}).second) return h;
                }
                return Err();
            }));
        for (auto& c : cagrilar) EXPECT_FALSE(c.get());
        auto [enCok, hata] = e.Cagir<int>(ctx, "en_cok_bekle");
        ASSERT_FALSE(hata) << hata.Error();
        EXPECT_LE(enCok, static_cast<int>(sinir));
        EXPECT_GE(enCok, 1);
        iptal();
    }
}

// The last lines of standard error explain an end the host did not ask
// for; a stop's reason leaves them out, though it keeps them.
TEST(Eklenti, SonSatirlarYalnizBeklenmeyenBitisinNedenindeYer) {
    struct Durum {
        std::vector<std::string> secenekler;
        bool durdur;
        bool satirlarMetinde;
    };
    const Durum durumlar[] = {
        {{"--hata-seli", "2"}, true, false},
        {{"--hata-seli", "2", "--omur", "50"}, false, true},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.durdur ? "stopped" : "aborted");
        Durumlar durum;
        auto a = ayarlar(d.secenekler, &durum);
        a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;
        Eklenti e(std::move(a));
        ASSERT_FALSE(e.Baslat());
        if (d.durdur) e.Durdur();
        ASSERT_TRUE(durum.bekle(D::Durduruldu));
        auto n = e.SonBitis();
        ASSERT_TRUE(n);
        EXPECT_FALSE(n->sonSatirlar.empty());
        EXPECT_EQ(n->Metin().find("standard error line") != std::string::npos, d.satirlarMetinde) << n->Metin();
    }
}

TEST(Eklenti, HataCiktisiSeliTikanmazSatirSatirGelir) {
    std::mutex mu;
    std::vector<std::string> satirlar;
    auto a = ayarlar({"--hata-seli", "20000"});
    a.satirSiniri = 4096;
    a.hataSatiri = [&](const std::string& ad, std::string_view s) {
        std::lock_guard<std::mutex> k(mu);
        EXPECT_EQ(ad, "sorunlu");
        satirlar.emplace_back(s);
    };
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_EQ(topla(e, 2, 2).first, 4.0);
    e.Durdur();
    std::lock_guard<std::mutex> k(mu);
    ASSERT_EQ(satirlar.size(), 20000u + 3);  // the long line in pieces: 4096 + 4096 + 1808
    EXPECT_EQ(satirlar.front(), "sel satiri 0");
    EXPECT_EQ(satirlar[19999], "sel satiri 19999");
    EXPECT_EQ(satirlar[20000], std::string(4096, 'u'));
    EXPECT_EQ(satirlar[20002], std::string(10000 - 2 * 4096, 'u'));
}

TEST(Eklenti, IzHerCerceveyiAdiylaYazar) {
    auto iz = std::make_shared<deneme::KayitHedef>();
    auto a = ayarlar({});
    a.iz = iz;
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_EQ(topla(e, 2, 5).first, 7.0);
    e.Durdur();
    // Each line after the plugin's name; one line a frame: the handshake
    // and the call both ways.
    std::vector<std::string> cerceveler;
    std::string metin = iz->Metin();
    for (std::size_t p; (p = metin.find('\n')) != std::string::npos; metin.erase(0, p + 1)) {
        const std::string satir = metin.substr(0, p);
        EXPECT_EQ(satir.rfind("[sorunlu] ", 0), 0u) << satir;
        if (satir.find("\"jsonrpc\"") != std::string::npos) cerceveler.push_back(satir);
    }
    EXPECT_TRUE(metin.empty());
    ASSERT_EQ(cerceveler.size(), 4u) << iz->Metin();
    EXPECT_NE(cerceveler[0].find("tesmir/merhaba"), std::string::npos) << cerceveler[0];
    EXPECT_NE(cerceveler[2].find("\"topla\""), std::string::npos) << cerceveler[2];
    EXPECT_NE(cerceveler[3].find("\"result\":7"), std::string::npos) << cerceveler[3];
}

// A running plugin moves with its object; assigning over one stops the
// plugin it had, as its destructor would.
TEST(Eklenti, TasinirUzerineAtananDurur) {
    Durumlar ilkDurumlar;
    Eklenti ilk(ayarlar({}, &ilkDurumlar));
    ASSERT_FALSE(ilk.Baslat());
    Eklenti tasinan(std::move(ilk));
    EXPECT_EQ(tasinan.Durum(), D::Hazir);
    EXPECT_EQ(topla(tasinan, 2, 3).first, 5.0);

    Durumlar ikinciDurumlar;
    Eklenti ikinci(ayarlar({}, &ikinciDurumlar));
    ASSERT_FALSE(ikinci.Baslat());
    ikinci = std::move(tasinan);
    EXPECT_TRUE(ikinciDurumlar.bekle(D::Durduruldu, 1s)) << "the plugin it had is stopped";
    EXPECT_EQ(ikinci.Durum(), D::Hazir) << "it holds the moved plugin now";
    EXPECT_EQ(topla(ikinci, 1, 1).first, 2.0);
    ikinci.Durdur();
    EXPECT_TRUE(ilkDurumlar.bekle(D::Durduruldu));
}

}  // namespace
}  // namespace barindirici_test
