// Every request answered: a peer that pipelines more requests than the
// outgoing queue holds gets every reply, because the handler's reply waits
// for room and reading stops meanwhile; the slots kept for replies keep two
// of our ends facing each other from stopping both; replies that cannot be
// sent as given still get an answer; and what closed a connection is told.
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bozuk_cerceveler.hpp"
#include "iki_uc.hpp"
#include "istemci_icerisi.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// Answers every request with its params (null when it has none) from the
// handler, so on the reader thread, and counts the replies that failed and
// the notifications that came. With `bildirimle` it also notifies "olay"
// after each reply, counting those queued.
struct YankiIsleyici {
    explicit YankiIsleyici(bool bildirimle = false) : bildirimle(bildirimle) {}
    bool bildirimle;
    std::shared_ptr<std::atomic<int>> basarisiz = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> gelen = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> giden = std::make_shared<std::atomic<int>>(0);
    Baglayici Baglayicisi() const {
        return [b = basarisiz, gelen = gelen, giden = giden, bildir = bildirimle](Istemci& i) -> Isleyici {
            return [&i, b, gelen, giden, bildir](Mesaj m) {
                if (m.Id.empty()) {
                    gelen->fetch_add(1);
                    return;
                }
                const HamJSON params{m.Params.empty() ? std::string_view("null") : m.Params};
                if (i.Yanitla(m.Id, params)) b->fetch_add(1);
                if (bildir && !i.Bildir("olay", params)) giden->fetch_add(1);
            };
        };
    }
};

// Ids 1..adet, each with the params [id], pipelined in writes of `topluluk`
// frames. Returns how many replies each id got; a reply whose result is not
// its own params counts as none.
std::vector<int> selGonder(Hat& h, int adet, int topluluk) {
    auto kez = std::make_shared<std::vector<int>>(static_cast<std::size_t>(adet) + 1, 0);
    auto yazan = [w = h.karsiYazan, adet, topluluk] {
        std::string parti;
        for (int k = 1; k <= adet; ++k) {
            parti += istekCercevesi(std::to_string(k), "yankila", "[" + std::to_string(k) + "]");
            if (k % topluluk == 0 || k == adet) {
                if (w->Yaz(parti).second) return;
                parti.clear();
            }
        }
    };
    auto okuyan = [r = h.karsiOkuyan, kez, adet] {
        for (int n = 0; n < adet; ++n) {
            auto [govde, hata] = govdeOku(*r);
            if (hata) return;
            Mesaj m = coz(govde);
            const std::int64_t id = idSayisi(govde);
            if (id >= 1 && id <= adet && m.Result == "[" + std::to_string(id) + "]" && !m.Error)
                ++(*kez)[static_cast<std::size_t>(id)];
        }
    };
    EXPECT_TRUE(hepsiBiter({yazan, okuyan}, 60s)) << "the flood was not fully answered: replies were lost";
    return *kez;
}

// A peer floods the connection with 10,000 requests, in writes of 100
// frames or one frame at a time, while it reads the replies on another
// thread: every id is answered exactly once and nothing fails. Before the
// handler's reply could wait, every reply past a full queue was dropped.
TEST(GeriBasinc, SelHalindeIstekler_HerBiriBirKezYanitlanir) {
    for (int topluluk : {100, 1}) {
        SCOPED_TRACE("frames per write: " + std::to_string(topluluk));
        YankiIsleyici y;
        Hat h(y.Baglayicisi());
        constexpr int adet = 10000;
        std::vector<int> kez = selGonder(h, adet, topluluk);
        int eksik = 0;
        for (int k = 1; k <= adet; ++k)
            if (kez[static_cast<std::size_t>(k)] != 1) ++eksik;
        EXPECT_EQ(eksik, 0) << "ids not answered exactly once";
        EXPECT_EQ(y.basarisiz->load(), 0) << "Yanitla failed in the handler";
        EXPECT_FALSE(h.i->Bitti().Kurulu());
        ASSERT_TRUE(h.SonaKadarOku());
        EXPECT_EQ(h.Sonraki(0ms), std::nullopt) << "more replies than requests";
    }
}

// A peer that stops reading makes the connection stop reading too, with
// nothing dropped and nothing queued past the bound; once the peer reads
// again, every request is answered, in order.
TEST(GeriBasinc, OkumayanKarsiTaraf_OkumayiDurdurur_SonraHepsiYanitlanir) {
    YankiIsleyici y;
    auto islenen = std::make_shared<std::atomic<int>>(0);
    auto ara = std::make_shared<TutanKayitHedef>();
    auto tikali = ara->tikali;
    auto kayit = ara->kayit;
    Hat h(ara, [bagla = y.Baglayicisi(), islenen](Istemci& i) -> Isleyici {
        return [isle = bagla(i), islenen](Mesaj m) {
            islenen->fetch_add(1);
            isle(std::move(m));
        };
    });

    // Large enough that what stays unread after the stall is more than the
    // reader's 4096-byte buffer holds: the peer's write must stay blocked.
    constexpr int adet = 100;
    const std::string dolgu = ",\"" + std::string(200, 'x') + "\"]";
    std::string sel;
    for (int k = 1; k <= adet; ++k) sel += istekCercevesi(std::to_string(k), "yankila", "[" + std::to_string(k) + dolgu);
    auto gonderildi = h.ArkadaGonder(sel);

    // The replies in the stuck write, MaksYaziKuyrugu queued, one handler
    // waiting for room: reading stops there.
    const auto durak = [&] { return tikali->Cerceveler() + MaksYaziKuyrugu + 1; };
    ASSERT_TRUE(olunca([&] { return islenen->load() == durak(); })) << islenen->load();
    EXPECT_TRUE(gelmez(*gonderildi)) << "the peer's write went through though nothing was read";
    EXPECT_EQ(islenen->load(), durak()) << "the connection read on while it could not answer";
    EXPECT_LT(islenen->load(), adet);

    tikali->Birak();
    auto hata = al(*gonderildi);
    ASSERT_TRUE(hata.has_value()) << "reading did not resume";
    EXPECT_FALSE(*hata);
    ASSERT_TRUE(olunca([&] { return govdeleri(kayit->Metin()).size() == static_cast<std::size_t>(adet); }));
    const auto govdeler = govdeleri(kayit->Metin());
    for (int k = 1; k <= adet; ++k) EXPECT_EQ(idSayisi(govdeler[static_cast<std::size_t>(k - 1)]), k);
    EXPECT_EQ(y.basarisiz->load(), 0);
}

// The last MaksBekleyen slots are the replies': requests and notifications
// stop at MaksYaziKuyrugu - MaksBekleyen queued frames, replies at
// MaksYaziKuyrugu; off the handler's thread nothing waits.
TEST(GeriBasinc, SonYuvalarYanitlarin_IstekVeBildirimOnlaraGiremez) {
    auto tikali = std::make_shared<TikaliHedef>();
    Hat h(tikali);
    ASSERT_FALSE(h.i->Yanitla("0"));
    ASSERT_TRUE(tikali->Basladi());
    const int digerSiniri = MaksYaziKuyrugu - MaksBekleyen;
    for (int k = 0; k < digerSiniri; ++k) ASSERT_FALSE(h.i->Bildir("olay")) << "notification " << k;
    EXPECT_EQ(h.i->Bildir("olay"), ErrMesgul);
    EXPECT_EQ(h.i->Cagir(ZamanAsimiyla(Baglam::Arka(), 30ms).first, "ping").second, ErrZamanAsimi)
        << "a request took a slot kept for replies";
    for (int k = 1; k <= MaksBekleyen; ++k) ASSERT_FALSE(h.i->Yanitla(std::to_string(k))) << "reply " << k;
    EXPECT_EQ(h.i->Yanitla("99"), ErrMesgul) << "the queue holds more than MaksYaziKuyrugu frames";
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    tikali->Birak();
}

// Kapat ends a handler's wait for room with ErrKapali, and the reader
// thread goes on reading.
TEST(GeriBasinc, OdaBekleyenYanit_KapatIleErrKapaliAlir) {
    auto tikali = std::make_shared<TikaliHedef>();
    auto sonuc = std::make_shared<Kuyruk<Err>>(8);
    auto yanitlayacak = std::make_shared<Sinyal>();
    Hat h(tikali, [sonuc, yanitlayacak](Istemci& i) -> Isleyici {
        return [&i, sonuc, yanitlayacak](Mesaj m) {
            yanitlayacak->Kur();
            Err e = i.Yanitla(m.Id, 1);
            sonuc->DeneKoy(e);
        };
    });
    ASSERT_NO_FATAL_FAILURE(kuyruguDoldur(h, *tikali));

    auto gonderildi = h.ArkadaGonder(istekCercevesi("7", "ping"));
    ASSERT_TRUE(yanitlayacak->BekleKadar(Saat::now() + nobet)) << "the request did not reach the handler";
    EXPECT_TRUE(gelmez(*sonuc)) << "the handler's reply did not wait for room";
    h.i->Kapat();
    auto e = al(*sonuc);
    ASSERT_TRUE(e.has_value()) << "Kapat left the handler waiting";
    EXPECT_EQ(*e, ErrKapali);
    ASSERT_TRUE(al(*gonderildi).has_value());
    h.Gonder(istekCercevesi("8", "ping"));
    e = al(*sonuc);
    ASSERT_TRUE(e.has_value()) << "the reader thread stopped after the close";
    EXPECT_EQ(*e, ErrKapali);
    tikali->Birak();
}

// Race: two connections of this library face each other over synchronous
// pipes (no buffer at all). On both sides sixteen threads call, two more
// notify in a tight loop, and the handler answers each request and then
// notifies too. Were notifications allowed into the replies' slots, both
// queues would fill with them, both handlers would wait for room and both
// writers for a reader: both sides would stop for good. Every call must get
// its own answer, and every notification that was queued must arrive.
TEST(GeriBasinc, IkiUcKarsilikli_TamHizda_KilitlenmeYok) {
    std::array<YankiIsleyici, 2> taraflar{YankiIsleyici(true), YankiIsleyici(true)};
    IkiUc iki(ucBagla(taraflar[0].Baglayicisi()), ucBagla(taraflar[1].Baglayicisi()));
    const std::array<std::shared_ptr<Istemci>, 2> uclar = {iki.kopru, iki.eklenti};

    constexpr int iplik = 16;
    constexpr int adet = 60;
    auto yanlis = std::make_shared<std::atomic<int>>(0);
    auto dur = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::function<void()>> cagiranlar, bildirenler;
    for (std::size_t u = 0; u < 2; ++u) {
        for (int t = 0; t < iplik; ++t) {
            cagiranlar.push_back([i = uclar[u], t, yanlis] {
                for (int k = 0; k < adet; ++k) {
                    const std::string p = "[" + std::to_string(t) + "," + std::to_string(k) + "]";
                    auto [sonuc, hata] = i->Cagir(nobetli(60s), "yankila", HamJSON{p});
                    if (hata || sonuc != p) yanlis->fetch_add(1);
                }
            });
        }
        for (int t = 0; t < 2; ++t) {
            bildirenler.push_back([i = uclar[u], giden = taraflar[u].giden, dur] {
                while (!dur->load()) {
                    if (!i->Bildir("olay", HamJSON{"1"})) giden->fetch_add(1);
                    else std::this_thread::yield();  // full: let the callers on
                }
            });
        }
    }
    std::thread bildirim([bildirenler, dur] { hepsiBiter(bildirenler, 180s); });
    const bool bitti = hepsiBiter(cagiranlar, 120s);
    dur->store(true);
    bildirim.join();
    ASSERT_TRUE(bitti) << "the two ends stopped each other";
    EXPECT_EQ(yanlis->load(), 0);
    for (std::size_t u = 0; u < 2; ++u) {
        EXPECT_EQ(taraflar[u].basarisiz->load(), 0) << "side " << u;
        EXPECT_GT(taraflar[u].giden->load(), 0) << "side " << u;
        EXPECT_TRUE(olunca([&] { return taraflar[1 - u].gelen->load() == taraflar[u].giden->load(); }))
            << "side " << u << " queued " << taraflar[u].giden->load() << ", the other side got "
            << taraflar[1 - u].gelen->load();
        EXPECT_FALSE(uclar[u]->Bitti().Kurulu());
    }
}

// A reply that cannot be sent as given still gets an answer: the error
// object KodIcHata with the reason; the connection goes on serving.
TEST(MutlakaYanitla, GonderilemeyenYanitYerineIcHata) {
    const std::string kacisli(static_cast<std::size_t>(MaksMesaj) / 5, '<');  // escaped: 6 bytes each
    const std::string kacisliJSON = "\"" + kacisli + "\"";
    struct Durum {
        const char* ad;
        std::function<Err(Istemci&)> yanitla;
        const char* mesajda;  // "" for a reply sent as given
    };
    const std::vector<Durum> durumlar = {
        {"a result", [](Istemci& i) { return i.MutlakaYanitla("5", 7); }, ""},
        {"an infinity", [](Istemci& i) { return i.MutlakaYanitla("5", HUGE_VAL); }, "yanit gonderilemedi: json"},
        {"a NaN in an object",
         [](Istemci& i) { return i.MutlakaYanitla("5", nlohmann::json{{"x", std::nan("")}}); },
         "yanit gonderilemedi: json"},
        {"over MaksMesaj once escaped", [&](Istemci& i) { return i.MutlakaYanitla("5", HamJSON{kacisliJSON}); },
         "sinirini asiyor"},
        {"an error object over MaksMesaj",
         [&](Istemci& i) { return i.MutlakaYanitla("5", {}, std::make_shared<const Hata>(1, kacisli)); },
         "sinirini asiyor"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        Hat h;
        h.KarsiBaslat();
        Err e = d.yanitla(*h.i);
        auto g = h.Sonraki();
        ASSERT_TRUE(g.has_value()) << "no answer went out";
        Mesaj m = coz(*g);
        EXPECT_EQ(m.Id, "5");
        if (*d.mesajda == '\0') {
            EXPECT_FALSE(e);
            EXPECT_EQ(m.Result, "7");
        } else {
            EXPECT_TRUE(e) << "the caller was not told the reply could not go as given";
            ASSERT_NE(m.Error, nullptr);
            EXPECT_EQ(m.Error->Kod, KodIcHata);
            EXPECT_NE(m.Error->Mesaj.find(d.mesajda), std::string::npos) << m.Error->Mesaj;
            EXPECT_TRUE(m.Result.empty());
        }
        EXPECT_FALSE(h.i->Yanitla("6", 1)) << "the connection stopped serving";
        EXPECT_TRUE(h.Sonraki().has_value());
    }
}

TEST(MutlakaYanitla, KapaliykenHicbirSeyGitmez) {
    Hat h;
    h.KarsiBaslat();
    h.i->Kapat();
    EXPECT_EQ(h.i->MutlakaYanitla("1", HUGE_VAL), ErrKapali);
    EXPECT_EQ(h.i->MutlakaYanitla("1", 1), ErrKapali);
    ASSERT_TRUE(h.SonaKadarOku());
    EXPECT_EQ(h.Sonraki(0ms), std::nullopt);
}

// What closed a connection: nothing for the owner's Kapat, else the error.
TEST(KapanisNedeni, HerKapanisYolununHatasi) {
    {
        Hat h;
        EXPECT_FALSE(h.i->KapanisNedeni()) << "open";
        h.i->Kapat();
        EXPECT_FALSE(h.i->KapanisNedeni()) << "closed by the owner";
    }
    {
        Hat h;
        h.karsiYazan->Kapat();
        ASSERT_TRUE(h.i->Bitti().BekleSure(nobet));
        EXPECT_EQ(h.i->KapanisNedeni(), ErrAkisSonu);
        EXPECT_EQ(h.i->KapanisKusuru(), CerceveKusuru::Yok);
        h.i->Kapat();
        EXPECT_EQ(h.i->KapanisNedeni(), ErrAkisSonu) << "a later Kapat changed the reason";
    }
    for (const BozukCerceve& b : bozukCerceveler) {
        SCOPED_TRACE(b.ad);
        Hat h;
        EXPECT_EQ(h.i->KapanisKusuru(), CerceveKusuru::Yok);
        h.Gonder(std::string(b.bayt));
        ASSERT_TRUE(h.i->Bitti().BekleSure(nobet));
        EXPECT_EQ(h.i->KapanisNedeni(), ErrCerceve);
        EXPECT_EQ(h.i->KapanisKusuru(), b.kusur);
    }
    {
        auto bozuk = std::make_shared<BozukHedef>(0);
        Hat h(bozuk);
        ASSERT_FALSE(h.i->Yanitla("1", 1));
        ASSERT_TRUE(h.i->Bitti().BekleSure(nobet));
        EXPECT_EQ(h.i->KapanisNedeni(), bozuk->Hatasi());
    }
}

// YazmaBitti tells when the owner may close the output stream: once the
// writer thread has left its last write, not while it is still inside it.
TEST(YazmaBitti, YazarIpligiBitinceKurulur_YazmaSurerkenKurulmaz) {
    {
        Hat h;
        EXPECT_FALSE(h.i->YazmaBitti().Kurulu());
        h.i->Kapat();
        EXPECT_TRUE(h.i->YazmaBitti().BekleSure(nobet));
    }
    {
        auto tikali = std::make_shared<TikaliHedef>();
        Hat h(tikali);
        ASSERT_FALSE(h.i->Yanitla("1"));
        ASSERT_TRUE(tikali->Basladi());
        h.i->Kapat();
        EXPECT_TRUE(yoklukSuresindeOlmaz([&](Saat::duration d) { return h.i->YazmaBitti().BekleSure(d); }))
            << "set while a write was still going on";
        tikali->Birak();
        EXPECT_TRUE(h.i->YazmaBitti().BekleSure(nobet));
    }
}

}  // namespace
}  // namespace protokol::deneme
