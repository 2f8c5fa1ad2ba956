// The handler on worker threads (`Yeni` with `Iscilerle`): a handler may
// call the peer back and get its answer; a slow request holds up neither
// later requests nor responses; notifications keep their order; the number
// of handler runs and of messages handed over stay within their bounds;
// workers start with the work and end when idle; and closing leaves no
// worker behind and loses no reply already made.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "iki_uc.hpp"
#include "isci_havuzu.hpp"
#include "istemci_icerisi.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// The bridge answers "ayar" with {"tema":"koyu"}.
Isleyici ayarVeren(Istemci& i) {
    return [&i](Mesaj m) {
        if (m.Method == "ayar") i.Yanitla(m.Id, HamJSON{R"({"tema":"koyu"})"});
    };
}

// The plugin answers "geri" with what its own call "ayar" to the bridge got.
Isleyici geriCagiran(Istemci& i) {
    return [&i](Mesaj m) {
        if (m.Method != "geri") return;
        auto [sonuc, hata] = i.Cagir(nobetli(), "ayar");
        if (hata) i.Yanitla(m.Id, {}, std::make_shared<const Hata>(KodIcHata, hata.Error()));
        else i.Yanitla(m.Id, HamJSON{sonuc});
    };
}

// A handler that calls the peer back while handling a request gets its
// answer: sixteen such requests at once, every one of them answered.
TEST(Isciler, IsleyicidenGeriCagri_CevabiniAlir) {
    IkiUc u(ucBagla(ayarVeren), ucBagla(geriCagiran, Iscilerle{}));
    std::vector<std::shared_ptr<PostaKutusu<CagriSonucu>>> cagrilar;
    for (int k = 0; k < MaksBekleyen; ++k) cagrilar.push_back(arkadaCagir(u.kopru, nobetli(), "geri"));
    for (auto& c : cagrilar) {
        auto s = al(*c);
        ASSERT_TRUE(s.has_value()) << "a call back from the handler never completed";
        EXPECT_FALSE(s->second) << s->second.Error();
        EXPECT_EQ(s->first, R"({"tema":"koyu"})");
    }
}

// A slow request (held until the test lets it go) delays neither a fast
// request sent after it nor the response to the plugin's own call.
TEST(Isciler, YavasIstek_SonrakiIstegiVeCevaplariBekletmez) {
    auto kapi = std::make_shared<Sinyal>();
    auto eklentide = [kapi](Istemci& i) -> Isleyici {
        return [&i, kapi](Mesaj m) {
            if (m.Method == "yavas") kapi->Bekle();
            i.Yanitla(m.Id, HamJSON{"\"" + m.Method + "\""});
        };
    };
    IkiUc u(ucBagla(ayarVeren), ucBagla(eklentide, Iscilerle{}));

    auto yavas = arkadaCagir(u.kopru, nobetli(), "yavas");
    ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*u.kopru) == 1; }));
    auto [hizli, hHata] = u.kopru->Cagir(nobetli(), "hizli");
    EXPECT_FALSE(hHata) << hHata.Error();
    EXPECT_EQ(hizli, "\"hizli\"");
    auto [ayar, aHata] = u.eklenti->Cagir(nobetli(), "ayar");
    EXPECT_FALSE(aHata) << aHata.Error();
    EXPECT_EQ(ayar, R"({"tema":"koyu"})");
    EXPECT_EQ(al(*yavas, 0ms), std::nullopt) << "the slow request was not held";

    kapi->Kur();
    auto s = al(*yavas);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->first, "\"yavas\"");
}

// Race: notifications and requests come mixed at full speed while four
// workers run side by side; the handler must see the notifications in the
// order they were sent, and every request must be answered.
TEST(Isciler, Bildirimler_SiralariniKorur) {
    constexpr int adet = 2000;
    auto sira = std::make_shared<std::vector<int>>();
    auto siraMu = std::make_shared<std::mutex>();
    auto eklentide = [sira, siraMu](Istemci& i) -> Isleyici {
        return [&i, sira, siraMu](Mesaj m) {
            if (m.Id.empty()) {
                const int k = std::stoi(m.Params);
                // Some take longer, so that a later one on another worker
                // would overtake them were they not kept in line.
                if (k % 7 == 0) std::this_thread::sleep_for(100us);
                std::lock_guard<std::mutex> kilit(*siraMu);
                sira->push_back(k);
            } else {
                i.Yanitla(m.Id, HamJSON{m.Params});
            }
        };
    };
    IkiUc u(ucYap({}), ucBagla(eklentide, Iscilerle{}));

    for (int k = 1; k <= adet; ++k) {
        // A full queue refuses a notification at once; send it again.
        while (Err e = u.kopru->Bildir("olay", HamJSON{std::to_string(k)})) {
            ASSERT_EQ(e, ErrMesgul);
            std::this_thread::yield();
        }
        if (k % 100 == 0) {
            auto [s, h] = u.kopru->Cagir(nobetli(), "ara", HamJSON{std::to_string(k)});
            ASSERT_FALSE(h) << h.Error();
            EXPECT_EQ(s, std::to_string(k));
        }
    }
    std::vector<int> gorulen;
    ASSERT_TRUE(olunca([&] {
        std::lock_guard<std::mutex> kilit(*siraMu);
        gorulen = *sira;
        return gorulen.size() >= static_cast<std::size_t>(adet);
    })) << "notifications lost: " << gorulen.size();
    std::vector<int> beklenen(adet);
    for (int k = 0; k < adet; ++k) beklenen[static_cast<std::size_t>(k)] = k + 1;
    EXPECT_EQ(gorulen, beklenen);
}

// At most `isci` handler runs at once, and what waits for a worker stays
// within the byte budget: with every worker held and no call of ours
// pending, reading stops once the budget is used, and goes on once the
// workers are free.
TEST(Isciler, EsZamanliVeButce_SinirlarinIcindeKalir) {
    constexpr std::size_t isci = 3, butce = 8 * 1024;
    auto kapi = std::make_shared<Sinyal>();
    auto calisan = std::make_shared<std::atomic<int>>(0);
    auto enCok = std::make_shared<std::atomic<int>>(0);
    Hat h(
        [kapi, calisan, enCok](Istemci& i) -> Isleyici {
            return [&i, kapi, calisan, enCok](Mesaj m) {
                const int simdi = calisan->fetch_add(1) + 1;
                int onceki = enCok->load();
                while (simdi > onceki && !enCok->compare_exchange_weak(onceki, simdi)) {}
                kapi->Bekle();
                calisan->fetch_sub(1);
                i.Yanitla(m.Id, 1);
            };
        },
        Iscilerle{isci, butce});
    h.KarsiBaslat();

    // Forty requests of about a kilobyte each: far more than the budget.
    constexpr int adet = 40;
    std::string sel;
    const std::string dolgu = "\"" + std::string(1000, 'x') + "\"";
    for (int k = 1; k <= adet; ++k) sel += istekCercevesi(std::to_string(k), "is", dolgu);
    auto gonderildi = h.ArkadaGonder(sel);
    ASSERT_TRUE(olunca([&] { return calisan->load() == static_cast<int>(isci) && detail::IstemciIcerisi::IsKuyruguUzunlugu(*h.i) > 0; }))
        << calisan->load() << " running, " << detail::IstemciIcerisi::IsKuyruguUzunlugu(*h.i) << " queued";
    // Reading stops: the peer's write does not go through, and what was
    // handed over stays within the budget, most of which it uses.
    EXPECT_TRUE(gelmez(*gonderildi)) << "the peer's write went through though nothing was read";
    EXPECT_TRUE(olunca([&] { return detail::IstemciIcerisi::IsButcesiEnCok(*h.i) > butce / 2; }))
        << "reading stopped long before the budget was used: " << detail::IstemciIcerisi::IsButcesiEnCok(*h.i);
    const std::size_t kuyrukta = detail::IstemciIcerisi::IsKuyruguUzunlugu(*h.i);
    EXPECT_LT(kuyrukta + isci, static_cast<std::size_t>(adet));
    EXPECT_LE(detail::IstemciIcerisi::IsButcesiEnCok(*h.i), butce);
    EXPECT_EQ(enCok->load(), static_cast<int>(isci));

    kapi->Kur();
    ASSERT_TRUE(al(*gonderildi).has_value()) << "reading did not resume";
    for (int k = 0; k < adet; ++k) ASSERT_TRUE(h.Sonraki().has_value()) << "reply " << k;
    EXPECT_EQ(enCok->load(), static_cast<int>(isci));
    EXPECT_LE(detail::IstemciIcerisi::IsButcesiEnCok(*h.i), butce);
}

// Kapat while every worker is busy: replies already queued are still
// written, later ones fail with ErrKapali, nothing hangs, and once the
// input ends every thread lets go of the connection.
TEST(Isciler, MesgulIscilerleKapat_YanitKaybolmaz_IplikKalmaz) {
    constexpr std::size_t isci = 4;
    auto kapi = std::make_shared<Sinyal>();
    auto yanitlanan = std::make_shared<std::atomic<int>>(0);
    auto sonrakiler = std::make_shared<Kuyruk<Err>>(16);
    std::weak_ptr<Istemci> zayif;
    {
        Hat h(
            [kapi, yanitlanan, sonrakiler](Istemci& i) -> Isleyici {
                return [&i, kapi, yanitlanan, sonrakiler](Mesaj m) {
                    if (!i.Yanitla(m.Id, 1)) yanitlanan->fetch_add(1);
                    kapi->Bekle();
                    Err e = i.Yanitla(m.Id, 2);
                    sonrakiler->DeneKoy(e);
                };
            },
            Iscilerle{isci, 8 * 1024});
        zayif = h.i;
        h.KarsiBaslat();
        for (std::size_t k = 1; k <= isci; ++k) h.Gonder(istekCercevesi(std::to_string(k), "is"));
        ASSERT_TRUE(olunca([&] { return yanitlanan->load() == static_cast<int>(isci); }));

        h.i->Kapat();
        kapi->Kur();
        for (std::size_t k = 0; k < isci; ++k) {
            auto e = al(*sonrakiler);
            ASSERT_TRUE(e.has_value()) << "a worker hung after Kapat";
            EXPECT_EQ(*e, ErrKapali);
        }
        for (std::size_t k = 0; k < isci; ++k) {
            auto g = h.Sonraki();
            ASSERT_TRUE(g.has_value()) << "a reply made before Kapat was lost";
            EXPECT_EQ(coz(*g).Result, "1");
        }
    }  // ends the input: the reader, then the workers end
    EXPECT_TRUE(olunca([&] { return zayif.expired(); })) << "a thread still holds the connection";
}

// Workers come with the work and go when idle: none before the first
// message; one per run held at once, none beyond `isci` for a message that
// must wait; none once they have been idle a while. Requests one after
// another are then served by the worker that answered the one before, not
// by a thread started per message, and that one ends too.
TEST(Isciler, BosKalanIsciler_Biter) {
    constexpr std::size_t isci = 3;
    constexpr int ardisik = 50;
    auto kapi = std::make_shared<Sinyal>();
    auto tutulan = std::make_shared<std::atomic<int>>(0);
    Hat h(
        [kapi, tutulan](Istemci& i) -> Isleyici {
            return [&i, kapi, tutulan](Mesaj m) {
                if (m.Method == "tut") {
                    tutulan->fetch_add(1);
                    kapi->Bekle();
                }
                i.Yanitla(m.Id, 1);
            };
        },
        Iscilerle{isci, 64 * 1024});
    h.KarsiBaslat();
    const auto isciSayisi = [&] { return detail::IstemciIcerisi::IsciSayisi(*h.i); };
    EXPECT_EQ(isciSayisi(), 0u) << "workers started before any message";

    for (std::size_t k = 0; k <= isci; ++k) h.Gonder(istekCercevesi(std::to_string(k + 1), "tut"));
    ASSERT_TRUE(olunca([&] {
        return tutulan->load() == static_cast<int>(isci) && detail::IstemciIcerisi::IsKuyruguUzunlugu(*h.i) == 1;
    })) << tutulan->load() << " runs held";
    EXPECT_EQ(isciSayisi(), isci);
    kapi->Kur();
    for (std::size_t k = 0; k <= isci; ++k) ASSERT_TRUE(h.Sonraki().has_value()) << "reply " << k;
    EXPECT_TRUE(olunca([&] { return isciSayisi() == 0; })) << isciSayisi() << " idle workers did not end";

    const std::size_t once = detail::IstemciIcerisi::BaslatilanIsci(*h.i);
    for (int k = 1; k <= ardisik; ++k) {
        h.Gonder(istekCercevesi("\"a" + std::to_string(k) + "\"", "is"));
        ASSERT_TRUE(h.Sonraki().has_value()) << "request " << k << " was not answered";
    }
    EXPECT_LT(detail::IstemciIcerisi::BaslatilanIsci(*h.i) - once, static_cast<std::size_t>(ardisik / 10))
        << "a worker was started per message";
    EXPECT_TRUE(olunca([&] { return isciSayisi() == 0; })) << isciSayisi() << " idle workers did not end";
}

// A handler that throws on a worker is handled as on the reader thread: the
// message counts as handled, nothing is sent for it, and the others are
// served.
TEST(Isciler, IsleyiciAtarsa_DigerleriSurer) {
    constexpr int isci = 2;
    // The requests "engel" answer whether all `isci` of them ran at once:
    // only then is every worker free, every message before them handled,
    // and what those runs were to send sent already.
    auto engelde = std::make_shared<std::atomic<int>>(0);
    auto hepsiEngelde = std::make_shared<Sinyal>();
    Hat h(
        [engelde, hepsiEngelde](Istemci& i) -> Isleyici {
            return [&i, engelde, hepsiEngelde](Mesaj m) {
                if (m.Method == "at") throw std::runtime_error("isleyici atti");
                if (m.Method == "engel") {
                    if (engelde->fetch_add(1) + 1 == isci) hepsiEngelde->Kur();
                    i.Yanitla(m.Id, hepsiEngelde->BekleKadar(Saat::now() + nobet));
                    return;
                }
                i.Yanitla(m.Id, 1);
            };
        },
        Iscilerle{isci, 4 * 1024});
    h.KarsiBaslat();
    for (int k = 1; k <= 8; ++k) h.Gonder(istekCercevesi(std::to_string(k), k % 2 ? "at" : "is"));
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(h.Sonraki().has_value());
    for (int k = 1; k <= isci; ++k) h.Gonder(istekCercevesi("\"engel" + std::to_string(k) + "\"", "engel"));
    // Frames go out in order: what a throwing run sent would come first.
    for (int k = 0; k < isci; ++k) {
        auto g = h.Sonraki();
        ASSERT_TRUE(g.has_value()) << "the markers were not answered";
        const Mesaj m = coz(*g);
        EXPECT_EQ(m.Id.rfind("\"engel", 0), 0u) << "a throwing run sent " << *g;
        EXPECT_EQ(m.Result, "true") << "the markers did not run together";
    }
    EXPECT_FALSE(h.i->Bitti().Kurulu());
}

// When no worker thread can be started and none runs, a request is given
// back to be refused (nothing would ever run it), and a notification waits
// in line for the worker a later hand-over starts.
TEST(Isciler, IplikBaslatilamayincaIstekGeriVerilirBildirimBekler) {
    IsciHavuzu havuz(4, 1 << 20);
    std::atomic<bool> iplikVar{false};
    std::vector<std::thread> iplikler;
    std::mutex mu;
    std::vector<std::string> islenen;
    const Isleyici isleyici = [&](Mesaj m) {
        std::lock_guard k(mu);
        islenen.push_back(m.Method);
    };
    havuz.Baslatici([&] {
        if (!iplikVar) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        iplikler.emplace_back([&] { havuz.Calis(isleyici); });
    });
    auto mesaj = [](const char* yontem, const char* id) {
        Mesaj m;
        m.Method = yontem;
        m.Id = id;
        return m;
    };
    const auto cagriYok = [] { return false; };

    Mesaj istek = mesaj("istek", "1");
    EXPECT_EQ(havuz.Ver(istek, cagriYok), IsciHavuzu::Teslim::IplikYok);
    EXPECT_EQ(istek.Id, "1") << "the request is given back, to be answered";
    EXPECT_EQ(havuz.KuyrukUzunlugu(), 0u);
    Mesaj ilk = mesaj("ilk", "");
    EXPECT_EQ(havuz.Ver(ilk, cagriYok), IsciHavuzu::Teslim::Verildi);
    EXPECT_EQ(havuz.KuyrukUzunlugu(), 1u);
    EXPECT_EQ(havuz.IsciSayisi(), 0u);

    iplikVar = true;
    Mesaj ikinci = mesaj("ikinci", "");
    EXPECT_EQ(havuz.Ver(ikinci, cagriYok), IsciHavuzu::Teslim::Verildi);
    havuz.Bitir();
    for (std::thread& t : iplikler) t.join();
    EXPECT_EQ(islenen, (std::vector<std::string>{"ilk", "ikinci"}));
}

}  // namespace
}  // namespace protokol::deneme
