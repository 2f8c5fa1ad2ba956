// The concurrency layer under the connection: one-shot signals, call
// contexts, the bounded queue, the one-slot mailbox and the "first of"
// wait that both of those use.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// Runs a wait on a thread of its own; the box receives how it ended. The
// wait must hold only shared state: it may outlive a test that fails.
template <class F>
std::shared_ptr<PostaKutusu<Bekleme>> arkadaBekle(F bekle) {
    auto sonuc = std::make_shared<PostaKutusu<Bekleme>>();
    std::thread([bekle = std::move(bekle), sonuc]() mutable { sonuc->DeneKoy(bekle()); }).detach();
    return sonuc;
}

// ---- Sinyal ----

TEST(Sinyal, KurYalnizcaIlkSeferdeDogruDoner) {
    Sinyal s;
    EXPECT_FALSE(s.Kurulu());
    EXPECT_TRUE(s.Kur());
    EXPECT_TRUE(s.Kurulu());
    EXPECT_FALSE(s.Kur());
    EXPECT_TRUE(s.Kurulu());
}

TEST(Sinyal, BekleKadarSureDolunca_YanlisDoner) {
    Sinyal s;
    const Zaman bas = Saat::now();
    EXPECT_FALSE(s.BekleKadar(bas + 20ms));
    EXPECT_GE(Saat::now() - bas, 20ms);
    s.Kur();
    EXPECT_TRUE(s.BekleKadar(Saat::now() - 1s));  // already set: true even with a past deadline
}

TEST(Sinyal, BaskaIpliktenKurulunca_ButunBekleyenlerUyanir) {
    auto s = std::make_shared<Sinyal>();
    auto uyanan = std::make_shared<std::atomic<int>>(0);
    auto bitti = std::make_shared<Kuyruk<int>>(8);
    for (int k = 0; k < 8; ++k) {
        std::thread([s, uyanan, bitti, k] {
            if (k % 2 == 0) {
                s->Bekle();
                uyanan->fetch_add(1);
            } else if (s->BekleKadar(Saat::now() + nobet)) {
                uyanan->fetch_add(1);
            }
            int x = k;
            bitti->DeneKoy(x);
        }).detach();
    }
    EXPECT_TRUE(gelmez(*bitti)) << "a waiter returned before the signal was set";
    EXPECT_TRUE(s->Kur());
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(al(*bitti).has_value()) << "a waiter was not woken";
    EXPECT_EQ(uyanan->load(), 8);
}

// Race: several threads set the signal at once; exactly one may win.
// Lets `n` threads go together, again and again. (The standard library's
// barrier hangs now and then under MinGW's threads.)
class Bariyer {
public:
    explicit Bariyer(int n) : n_(n) {}
    void Bekle() {
        std::unique_lock<std::mutex> k(mu_);
        const int kusak = kusak_;
        if (++gelen_ == n_) {
            gelen_ = 0;
            ++kusak_;
            cv_.notify_all();
            return;
        }
        cv_.wait(k, [&] { return kusak_ != kusak; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    const int n_;
    int gelen_ = 0;  // under mu_: arrived in this generation
    int kusak_ = 0;  // under mu_: generations let go
};

TEST(Sinyal, AyniAndaKurulunca_YalnizcaBiriKazanir) {
    // Four threads for all the rounds, let go together at each: a thread
    // started per round sets its signal long after the one before, and
    // under an emulator 800 thread starts can take longer than the bound.
    constexpr int turlar = 200, iplikler = 4;
    struct Durum {
        Bariyer bariyer{iplikler};
        std::array<Sinyal, turlar> sinyaller;
        std::array<std::atomic<int>, turlar> kazanan{};
    };
    auto d = std::make_shared<Durum>();  // held by the threads: they may outlive a failed test
    std::vector<std::function<void()>> isler;
    for (int k = 0; k < iplikler; ++k)
        isler.emplace_back([d] {
            for (int tur = 0; tur < turlar; ++tur) {
                d->bariyer.Bekle();
                if (d->sinyaller[tur].Kur()) d->kazanan[tur].fetch_add(1);
            }
        });
    ASSERT_TRUE(hepsiBiter(isler));
    for (int tur = 0; tur < turlar; ++tur) ASSERT_EQ(d->kazanan[tur].load(), 1) << "round " << tur;
}

struct SayanDinleyici final : Dinleyici {
    std::atomic<int> uyanma{0};
    void Uyan() noexcept override { uyanma.fetch_add(1); }
};

TEST(Sinyal, DinleyiciBirKezHaberAlir_BirakilanAlmaz) {
    Sinyal s;
    SayanDinleyici a, b, c;
    EXPECT_TRUE(s.Dinle(a));
    EXPECT_TRUE(s.Dinle(b));
    EXPECT_TRUE(s.Dinle(c));
    s.Birak(b);  // from the middle of the list
    s.Birak(b);  // twice: harmless
    s.Kur();
    s.Kur();
    EXPECT_EQ(a.uyanma.load(), 1);
    EXPECT_EQ(b.uyanma.load(), 0);
    EXPECT_EQ(c.uyanma.load(), 1);
    s.Birak(a);  // after it was told: harmless
    SayanDinleyici d;
    EXPECT_FALSE(s.Dinle(d)) << "a listener registered with a signal that is already set";
    EXPECT_EQ(d.uyanma.load(), 0);
}

TEST(Sinyal, BirakBasVeSonDinleyiciyi_DogruCikarir) {
    Sinyal s;
    SayanDinleyici a, b, c;
    s.Dinle(a);
    s.Dinle(b);
    s.Dinle(c);
    s.Birak(c);  // the head (the latest registered)
    s.Birak(a);  // the tail
    s.Kur();
    EXPECT_EQ(a.uyanma.load(), 0);
    EXPECT_EQ(b.uyanma.load(), 1);
    EXPECT_EQ(c.uyanma.load(), 0);
}

// Once Birak has returned, Uyan may not be running or run later.
struct OlcenDinleyici final : Dinleyici {
    std::atomic<bool> gitti{false};
    std::atomic<int> ihlal{0};
    void Uyan() noexcept override {
        if (gitti.load()) ihlal.fetch_add(1);
        std::this_thread::yield();
        if (gitti.load()) ihlal.fetch_add(1);
    }
};

// Race: Birak on one thread while Kur tells the same listener on another.
TEST(Sinyal, BirakDonunce_UyanArtikCalismaz) {
    for (int tur = 0; tur < 300; ++tur) {
        auto s = std::make_shared<Sinyal>();
        auto d = std::make_shared<OlcenDinleyici>();
        ASSERT_TRUE(s->Dinle(*d));
        ASSERT_TRUE(hepsiBiter({[s] { s->Kur(); },
                                [s, d] {
                                    s->Birak(*d);
                                    d->gitti.store(true);
                                }}));
        ASSERT_EQ(d->ihlal.load(), 0) << "Uyan ran after Birak had returned, round " << tur;
    }
}

// ---- Baglam ----

TEST(Baglam, ArkaPlanHicBitmez) {
    Baglam b = Baglam::Arka();
    EXPECT_FALSE(b.Bitti());
    EXPECT_EQ(b.IptalSinyali(), nullptr);
    EXPECT_FALSE(b.SonAn().has_value());
}

TEST(Baglam, IptalEdilince_BitmisOlurVeSinyaliKurulur) {
    auto [ctx, iptal] = IptalIle(Baglam::Arka());
    ASSERT_NE(ctx.IptalSinyali(), nullptr);
    EXPECT_FALSE(ctx.Bitti());
    EXPECT_FALSE(ctx.SonAn().has_value());
    iptal();
    iptal();  // any number of times
    EXPECT_TRUE(ctx.Bitti());
    EXPECT_TRUE(ctx.IptalSinyali()->Kurulu());
    ctx.Bekle();  // returns at once
}

TEST(Baglam, UstIptali_AltlaraVeTorunlaraGecer_AltinkiUsteGecmez) {
    auto [ust, ustIptal] = IptalIle(Baglam::Arka());
    auto [alt1, alt1Iptal] = IptalIle(ust);
    auto [alt2, alt2Iptal] = ZamanAsimiyla(ust, 1h);
    auto [torun, torunIptal] = IptalIle(alt1);

    alt2Iptal();
    EXPECT_TRUE(alt2.Bitti());
    EXPECT_FALSE(ust.Bitti()) << "a child's cancel reached its parent";
    EXPECT_FALSE(alt1.Bitti());
    EXPECT_FALSE(torun.Bitti());

    ustIptal();
    EXPECT_TRUE(ust.Bitti());
    EXPECT_TRUE(alt1.Bitti());
    EXPECT_TRUE(torun.Bitti());
    EXPECT_TRUE(torun.IptalSinyali()->Kurulu());
}

TEST(Baglam, ZatenIptalEdilmisUstten_TuretilenHemenBitmisOlur) {
    auto [ust, ustIptal] = IptalIle(Baglam::Arka());
    ustIptal();
    auto [alt, altIptal] = IptalIle(ust);
    EXPECT_TRUE(alt.Bitti());
    ASSERT_NE(alt.IptalSinyali(), nullptr);
    EXPECT_TRUE(alt.IptalSinyali()->Kurulu());
    auto [alt2, alt2Iptal] = ZamanAsimiyla(ust, 1h);
    EXPECT_TRUE(alt2.Bitti());
}

TEST(Baglam, SonAnUsttenMirasKalir_EnErkeniGecerli) {
    const Zaman simdi = Saat::now();
    auto [ust, ustIptal] = SonAnIle(Baglam::Arka(), simdi + 1h);
    auto [gec, gecIptal] = SonAnIle(ust, simdi + 2h);
    auto [erken, erkenIptal] = SonAnIle(ust, simdi + 1min);
    auto [iptalli, iptalliIptal] = IptalIle(ust);
    ASSERT_TRUE(gec.SonAn().has_value());
    EXPECT_EQ(*gec.SonAn(), simdi + 1h) << "a later deadline than the parent's must give way to it";
    EXPECT_EQ(*erken.SonAn(), simdi + 1min);
    ASSERT_TRUE(iptalli.SonAn().has_value()) << "a cancel-only child lost its parent's deadline";
    EXPECT_EQ(*iptalli.SonAn(), simdi + 1h);
}

TEST(Baglam, UstunSureleriDolunca_AltDaBitmisOlur) {
    auto [ust, ustIptal] = ZamanAsimiyla(Baglam::Arka(), 20ms);
    auto [alt, altIptal] = IptalIle(ust);
    EXPECT_FALSE(alt.Bitti());
    alt.Bekle();  // returns once the inherited deadline has passed
    EXPECT_TRUE(alt.Bitti());
    EXPECT_TRUE(ust.Bitti());
    EXPECT_FALSE(alt.IptalSinyali()->Kurulu()) << "deadlines are not signalled";
}

TEST(Baglam, BekleBaskaIpliktenIptalleBiter) {
    auto [ctx, iptal] = IptalIle(Baglam::Arka());
    auto bitti = std::make_shared<PostaKutusu<int>>();
    std::thread([ctx = ctx, bitti] {
        ctx.Bekle();
        bitti->DeneKoy(1);
    }).detach();
    EXPECT_TRUE(gelmez(*bitti)) << "Bekle returned before the cancel";
    iptal();
    EXPECT_TRUE(al(*bitti).has_value()) << "Bekle did not return after the cancel";
}

// Race: a parent is cancelled while children are being derived from it and
// dropped on other threads; its listener list must stay whole, and every
// child still alive must end up done.
TEST(Baglam, UstIptaliAltlarinDogumuVeOlumuyleYarisir) {
    for (int tur = 0; tur < 50; ++tur) {
        auto [ust, ustIptal] = IptalIle(Baglam::Arka());
        auto kalan = std::make_shared<std::vector<Baglam>>();
        auto m = std::make_shared<std::mutex>();
        std::vector<std::function<void()>> isler;
        for (int k = 0; k < 3; ++k) {
            isler.emplace_back([ust = ust, kalan, m] {
                for (int n = 0; n < 50; ++n) {
                    auto [alt, altIptal] = IptalIle(ust);
                    auto [torun, torunIptal] = ZamanAsimiyla(alt, 1h);
                    if (n % 5 == 0) {  // kept; the others die at once
                        std::lock_guard<std::mutex> kilit(*m);
                        kalan->push_back(alt);
                        kalan->push_back(torun);
                    }
                }
            });
        }
        isler.emplace_back([iptal = ustIptal] { iptal(); });
        ASSERT_TRUE(hepsiBiter(isler));
        for (const Baglam& b : *kalan) ASSERT_TRUE(b.Bitti()) << "a child of a cancelled parent is not done";
        auto [son, sonIptal] = IptalIle(ust);
        ASSERT_TRUE(son.Bitti());
    }
}

// ---- Kuyruk ----

TEST(Kuyruk, SirayiKorur_DoluykenDeneKoyVeBosykenDeneAlReddeder) {
    Kuyruk<std::string> q(3);
    EXPECT_EQ(q.Kapasite(), 3u);
    std::string x;
    EXPECT_FALSE(q.DeneAl(x));
    // Round the ring a few times so that the wrap-around is exercised.
    int sonraki = 0, beklenen = 0;
    for (int tur = 0; tur < 5; ++tur) {
        for (int k = 0; k < 3; ++k) {
            std::string o = std::to_string(sonraki++);
            ASSERT_TRUE(q.DeneKoy(o));
            EXPECT_TRUE(o.empty()) << "a put that succeeded did not take the item";
        }
        EXPECT_EQ(q.Uzunluk(), 3u);
        std::string fazla = "fazla";
        EXPECT_FALSE(q.DeneKoy(fazla));
        EXPECT_EQ(fazla, "fazla") << "a refused put changed the item";
        EXPECT_EQ(q.Koy(fazla, sureyle(1ms)), Bekleme::SureDoldu);
        EXPECT_EQ(fazla, "fazla") << "a put that gave up changed the item";
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(q.DeneAl(x));
            EXPECT_EQ(x, std::to_string(beklenen++));
        }
        ASSERT_EQ(q.Al(x, sureyle()), Bekleme::Hazir);
        EXPECT_EQ(x, std::to_string(beklenen++));
    }
    EXPECT_EQ(q.Uzunluk(), 0u);
}

TEST(Kuyruk, KoyYerAcilincaDevamEder) {
    auto q = std::make_shared<Kuyruk<int>>(1);
    int bir = 1;
    ASSERT_TRUE(q->DeneKoy(bir));
    auto sonuc = arkadaBekle([q] {
        int iki = 2;
        return q->Koy(iki, sureyle());
    });
    EXPECT_TRUE(gelmez(*sonuc)) << "a put into a full queue did not wait";
    int x = 0;
    ASSERT_TRUE(q->DeneAl(x));
    EXPECT_EQ(x, 1);
    auto b = al(*sonuc);
    ASSERT_TRUE(b.has_value()) << "the waiting put was not woken by the room";
    EXPECT_EQ(*b, Bekleme::Hazir);
    ASSERT_TRUE(q->DeneAl(x));
    EXPECT_EQ(x, 2);
}

TEST(Kuyruk, KoySinyalVeSureyleVazgecer) {
    Kuyruk<std::string> q(1);
    std::string dolu = "dolu";
    ASSERT_TRUE(q.DeneKoy(dolu));
    Sinyal s1, s2;
    std::string x = "x";

    s2.Kur();
    EXPECT_EQ(q.Koy(x, Vazgec{&s1, &s2, std::nullopt}), Bekleme::IkinciSinyal);
    s1.Kur();
    EXPECT_EQ(q.Koy(x, Vazgec{&s1, &s2, std::nullopt}), Bekleme::BirinciSinyal);
    EXPECT_EQ(q.Koy(x, Vazgec{nullptr, nullptr, Saat::now() - 1s}), Bekleme::SureDoldu);
    EXPECT_EQ(x, "x");
    EXPECT_EQ(q.Uzunluk(), 1u);
}

TEST(Kuyruk, YerVarkenSinyalKuruluOlsaBile_KoyarAlirHazirDoner) {
    Kuyruk<int> q(1);
    Sinyal s;
    s.Kur();
    int x = 7;
    EXPECT_EQ(q.Koy(x, Vazgec{&s, nullptr, Saat::now() - 1s}), Bekleme::Hazir);
    int y = 0;
    EXPECT_EQ(q.Al(y, Vazgec{&s, nullptr, Saat::now() - 1s}), Bekleme::Hazir);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(q.Al(y, Vazgec{&s, nullptr, std::nullopt}), Bekleme::BirinciSinyal);
}

TEST(Kuyruk, BitirdiktenSonraOncekilerAlinir_SonraBitti) {
    Kuyruk<int> q(4);
    for (int k = 0; k < 3; ++k) {
        int v = k;
        ASSERT_TRUE(q.DeneKoy(v));
    }
    q.Bitir();
    int x = -1;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(q.Al(x, sureyle()), Bekleme::Hazir);
        EXPECT_EQ(x, k);
    }
    EXPECT_EQ(q.Al(x, sureyle()), Bekleme::Bitti);
}

TEST(Kuyruk, BitirBekleyenAliciyiUyandirir) {
    auto q = std::make_shared<Kuyruk<int>>(2);
    auto sonuc = arkadaBekle([q] {
        int x = 0;
        return q->Al(x, sureyle());
    });
    EXPECT_TRUE(gelmez(*sonuc)) << "a take from an empty queue returned";
    q->Bitir();
    auto b = al(*sonuc);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, Bekleme::Bitti);
}

// Race: many producers and one consumer, the shape of the outgoing queue:
// nothing lost or duplicated, and each producer's items in its own order.
TEST(Kuyruk, CokUreticiTekTuketici_HicbirSeyKaybolmazSiraKorunur) {
    constexpr int uretici = 6, adet = 2000;
    auto q = std::make_shared<Kuyruk<int>>(4);
    for (int u = 0; u < uretici; ++u) {
        std::thread([q, u] {
            for (int k = 0; k < adet; ++k) {
                int v = u * adet + k;
                if (q->Koy(v, sureyle()) != Bekleme::Hazir) return;
            }
        }).detach();
    }
    std::array<int, uretici> son{};
    son.fill(-1);
    for (int n = 0; n < uretici * adet; ++n) {
        int v = -1;
        ASSERT_EQ(q->Al(v, sureyle()), Bekleme::Hazir) << "after " << n << " items";
        const int u = v / adet, k = v % adet;
        ASSERT_EQ(k, son[static_cast<std::size_t>(u)] + 1) << "producer " << u << " out of order";
        son[static_cast<std::size_t>(u)] = k;
    }
    int v = 0;
    EXPECT_FALSE(q->DeneAl(v));
}

// Race: many producers and many consumers, some waiting and some not.
TEST(Kuyruk, CokUreticiCokTuketici_HerOgeBirKez) {
    constexpr int uretici = 4, tuketici = 4, adet = 1500;
    auto q = std::make_shared<Kuyruk<int>>(3);
    auto goruldu = std::make_shared<std::vector<std::atomic<int>>>(uretici * adet);
    auto biten = std::make_shared<Kuyruk<int>>(uretici + tuketici);
    auto kalan = std::make_shared<std::atomic<int>>(uretici * adet);
    for (int u = 0; u < uretici; ++u) {
        std::thread([q, u, biten] {
            for (int k = 0; k < adet; ++k) {
                int v = u * adet + k;
                if (k % 3 == 0) {
                    while (!q->DeneKoy(v)) std::this_thread::yield();
                } else if (q->Koy(v, sureyle()) != Bekleme::Hazir) {
                    break;
                }
            }
            int bir = 1;
            biten->DeneKoy(bir);
        }).detach();
    }
    for (int t = 0; t < tuketici; ++t) {
        std::thread([q, goruldu, biten, kalan, t] {
            while (kalan->load() > 0) {
                int v = -1;
                bool alindi = t % 2 == 0 ? q->DeneAl(v) : q->Al(v, sureyle(5ms)) == Bekleme::Hazir;
                if (!alindi) {
                    std::this_thread::yield();
                    continue;
                }
                (*goruldu)[static_cast<std::size_t>(v)].fetch_add(1);
                kalan->fetch_sub(1);
            }
            int bir = 1;
            biten->DeneKoy(bir);
        }).detach();
    }
    for (int k = 0; k < uretici + tuketici; ++k) ASSERT_TRUE(al(*biten).has_value()) << "a thread hung";
    for (int v = 0; v < uretici * adet; ++v)
        ASSERT_EQ((*goruldu)[static_cast<std::size_t>(v)].load(), 1) << "item " << v;
}

// ---- PostaKutusu ----

TEST(PostaKutusu, TekOgeTutar) {
    PostaKutusu<std::string> k;
    std::string x;
    EXPECT_EQ(k.Al(x, sureyle(1ms)), Bekleme::SureDoldu);
    EXPECT_TRUE(k.DeneKoy("bir"));
    EXPECT_FALSE(k.DeneKoy("iki")) << "a full box took a second item";
    EXPECT_EQ(k.Koy("iki", sureyle(1ms)), Bekleme::SureDoldu);
    ASSERT_EQ(k.Al(x, sureyle()), Bekleme::Hazir);
    EXPECT_EQ(x, "bir");
    EXPECT_EQ(k.Koy("uc", sureyle()), Bekleme::Hazir) << "a put into an empty box waited";
    ASSERT_EQ(k.Al(x, sureyle()), Bekleme::Hazir);
    EXPECT_EQ(x, "uc");
}

TEST(PostaKutusu, KoyKutuBosalincaDevamEder) {
    auto k = std::make_shared<PostaKutusu<int>>();
    ASSERT_TRUE(k->DeneKoy(1));
    auto sonuc = arkadaBekle([k] { return k->Koy(2, sureyle()); });
    EXPECT_TRUE(gelmez(*sonuc)) << "a put into a full box did not wait";
    int x = 0;
    ASSERT_EQ(k->Al(x, sureyle()), Bekleme::Hazir);
    EXPECT_EQ(x, 1);
    auto b = al(*sonuc);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, Bekleme::Hazir);
    ASSERT_EQ(k->Al(x, sureyle()), Bekleme::Hazir);
    EXPECT_EQ(x, 2);
}

TEST(PostaKutusu, AlSinyalleVazgecer_OgeVarsaOgeyiSecer) {
    PostaKutusu<int> k;
    Sinyal s;
    s.Kur();
    int x = 0;
    EXPECT_EQ(k.Al(x, Vazgec{nullptr, &s, std::nullopt}), Bekleme::IkinciSinyal);
    ASSERT_TRUE(k.DeneKoy(5));
    EXPECT_EQ(k.Al(x, Vazgec{nullptr, &s, Saat::now() - 1s}), Bekleme::Hazir);
    EXPECT_EQ(x, 5);
}

// ---- The "first of" wait ----

// Race: the item arrives just as the taker goes to sleep; the wake-up must
// not be lost, or the take would run into its (far) deadline.
TEST(Bekleme, OgeGelinceUyanmaKaybolmaz) {
    for (int tur = 0; tur < 500; ++tur) {
        auto k = std::make_shared<PostaKutusu<int>>();
        std::thread koyan([k, tur] {
            if (tur % 2 == 0) std::this_thread::yield();
            k->DeneKoy(tur);
        });
        int x = -1;
        const Bekleme b = k->Al(x, sureyle());
        koyan.join();
        ASSERT_EQ(b, Bekleme::Hazir) << "round " << tur;
        ASSERT_EQ(x, tur);
    }
}

// Race: the signal is set just as the waiter registers with it or goes to
// sleep; the waiter must still notice it, with no deadline to save it.
TEST(Bekleme, SinyalGelinceUyanmaKaybolmaz) {
    for (int tur = 0; tur < 500; ++tur) {
        auto q = std::make_shared<Kuyruk<int>>(1);
        auto s = std::make_shared<Sinyal>();
        auto sonuc = arkadaBekle([q, s, tur] {
            int x = 0;
            const Vazgec v = tur % 2 == 0 ? Vazgec{s.get(), nullptr, std::nullopt}
                                          : Vazgec{nullptr, s.get(), std::nullopt};
            return q->Al(x, v);
        });
        if (tur % 3 == 0) std::this_thread::yield();
        s->Kur();
        auto b = al(*sonuc);
        ASSERT_TRUE(b.has_value()) << "the wake-up was lost, round " << tur;
        EXPECT_EQ(*b, tur % 2 == 0 ? Bekleme::BirinciSinyal : Bekleme::IkinciSinyal);
    }
}

// Race: a context cancelled while a put waits on a full queue.
TEST(Bekleme, BaglamIptaliBekleyenKoyuBitirir) {
    for (int tur = 0; tur < 200; ++tur) {
        auto q = std::make_shared<Kuyruk<int>>(1);
        int dolu = 0;
        ASSERT_TRUE(q->DeneKoy(dolu));
        auto [ust, ustIptal] = IptalIle(Baglam::Arka());
        auto [ctx, iptal] = IptalIle(ust);
        auto sonuc = arkadaBekle([q, ctx = ctx] {
            int x = 1;
            return q->Koy(x, BaglamlaVazgec(ctx));
        });
        ustIptal();  // through the parent, so the child's signal is set by its listener
        auto b = al(*sonuc);
        ASSERT_TRUE(b.has_value()) << "the wake-up was lost, round " << tur;
        EXPECT_EQ(*b, Bekleme::IkinciSinyal);
    }
}

TEST(Bekleme, SureyleVazgecer_SureGecmedenDonmez) {
    Kuyruk<int> q(1);
    int x = 0;
    const Zaman bas = Saat::now();
    EXPECT_EQ(q.Al(x, Vazgec{nullptr, nullptr, bas + 30ms}), Bekleme::SureDoldu);
    EXPECT_GE(Saat::now() - bas, 30ms);
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 20ms);
    EXPECT_EQ(q.Al(x, BaglamlaVazgec(ctx)), Bekleme::SureDoldu);
    EXPECT_TRUE(ctx.Bitti());
}

// A wait that has ended leaves no listener behind on its signals: setting
// them afterwards must not reach into the finished wait's stack frame.
TEST(Bekleme, BitenBeklemeDinleyiciBirakmaz) {
    Sinyal s1, s2;
    for (int k = 0; k < 3; ++k) {
        Kuyruk<int> q(1);
        int v = 1;
        ASSERT_TRUE(q.DeneKoy(v));
        int x = 0;
        EXPECT_EQ(q.Al(x, Vazgec{&s1, &s2, std::nullopt}), Bekleme::Hazir);
        EXPECT_EQ(q.Al(x, Vazgec{&s1, &s2, Saat::now() + 5ms}), Bekleme::SureDoldu);  // registered, then gone
    }
    s1.Kur();
    s2.Kur();
    SayanDinleyici d;
    EXPECT_FALSE(s1.Dinle(d));
}

}  // namespace
}  // namespace protokol::deneme
