// Typed methods: every request answered by construction (known, unknown,
// params that do not decode, a throw, an error object, a late answer, a
// dropped handle), notifications by name, typed calls, the plugin's side of
// the handshake, and the handlers' context.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "iki_uc.hpp"
#include "kuyruk.hpp"
#include "posta_kutusu.hpp"
#include "protokol/yontemler.hpp"

namespace protokol {
inline void PrintTo(const Err& e, std::ostream* o) { *o << e.Error(); }
}  // namespace protokol

namespace protokol::deneme {
namespace {

using namespace std::chrono_literals;

Baglam nobetli() { return ZamanAsimiyla(Baglam::Arka(), 10s).first; }

struct Toplam {
    double a = 0, b = 0;
};
void from_json(const nlohmann::json& j, Toplam& t) {
    j.at("a").get_to(t.a);
    j.at("b").get_to(t.b);
}

// A bridge (plain connection, answering "ayar" with 7 on its reader) facing
// a plugin built from `y`, over two in-memory pipes.
struct Cift : IkiUc {
    explicit Cift(Yontemler y, std::optional<Iscilerle> iscilerle = Iscilerle{})
        : IkiUc(ayarVerenKopru,
                [&](std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) { return Yeni(r, w, std::move(y), iscilerle); }) {}

private:
    static std::shared_ptr<Istemci> ayarVerenKopru(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) {
        auto tutucu = std::make_shared<std::weak_ptr<Istemci>>();
        auto kopru = Yeni(std::move(r), std::move(w), [tutucu](Mesaj m) {
            if (auto k = tutucu->lock(); k && m.Method == "ayar") k->Yanitla(m.Id, 7);
        });
        *tutucu = kopru;
        return kopru;
    }
};

int kirk() noexcept { return 40; }

Yontemler ornekYontemler(std::shared_ptr<Kuyruk<std::optional<Cevap>>> sonraya) {
    Yontemler y;
    y.Istek("topla", [](const Toplam& t) { return t.a + t.b; })
        .Istek("at", [](const nlohmann::json&) -> int { throw std::runtime_error("patladi"); })
        .Istek("hata", [](const nlohmann::json&) -> int { throw Hata(-32001, "mesgul, sonra gel"); })
        .Istek("ham", [](const HamDeger& p) { return p; })
        .Istek("bos", [](const nlohmann::json&) {})
        .Istek("parametresiz", [] { return 41; })
        .Istek("noexcept", [](const Toplam& t) noexcept { return t.a * t.b; })
        .Istek("islev", kirk)
        .Istek("nan", [](const nlohmann::json&) { return std::numeric_limits<double>::quiet_NaN(); })
        .Istek("geri",
               [](const nlohmann::json&, IstekBaglami& b) {
                   auto [n, e] = Cagir<int>(b.Ctx(), b.Baglanti(), "ayar");
                   if (e) throw Hata(-32000, e.Error());
                   return n * 6;
               })
        .Istek("sonra",
               [](const nlohmann::json& p, IstekBaglami&, Cevap c) {
                   std::thread([p, c = std::move(c)]() mutable {
                       std::this_thread::sleep_for(5ms);
                       c.Sonuc(p);
                   }).detach();
               })
        .Istek("birak", [](const nlohmann::json&, IstekBaglami&, Cevap) {})
        .Istek("tut",
               [sonraya](const nlohmann::json&, IstekBaglami&, Cevap c) {
                   std::optional<Cevap> o(std::move(c));
                   sonraya->DeneKoy(o);
               })
        .Merhaba("ornek");
    return y;
}

// Each request and what the bridge gets back: the raw result, or the error
// object's code and text.
TEST(Yontemler, IstekTablosu_HerIstekCevaplanir) {
    struct Durum {
        const char* metot;
        std::optional<std::string> params;
        std::string sonuc;  // expected raw result, when no error
        std::int64_t kod;   // expected error code, 0 for none
        std::string mesaj;  // the start of the expected error text
    };
    const std::vector<Durum> durumlar = {
        {"topla", R"({"a":2,"b":3.5})", "5.5", 0, ""},
        {"topla", R"({"a":"iki","b":3})", "", -32602, "gecersiz params: expected a number, got a string"},
        {"topla", R"({"b":3})", "", -32602, "gecersiz params: the member \"a\" is missing"},
        {"topla", std::nullopt, "", -32602, "gecersiz params: expected an object, got null"},
        {"topla", "[1,2]", "", -32602, "gecersiz params: expected an object, got an array"},
        {"yok_boyle", "{}", "", KodMetotYok, "metot bulunamadi: yok_boyle"},
        {"at", "{}", "", KodIcHata, "patladi"},
        {"hata", "{}", "", -32001, "mesgul, sonra gel"},
        {"ham", R"({"x":[1, 2]})", R"({"x":[1,2]})", 0, ""},
        {"bos", "{}", "null", 0, ""},
        {"parametresiz", std::nullopt, "41", 0, ""},
        {"parametresiz", R"({"gorulmez":1})", "41", 0, ""},
        {"noexcept", R"({"a":2,"b":3})", "6", 0, ""},
        {"islev", std::nullopt, "40", 0, ""},
        {"nan", "{}", "", KodIcHata, "yanit gonderilemedi"},
        {"geri", "{}", "42", 0, ""},
        {"sonra", R"({"z":1})", R"({"z":1})", 0, ""},
        {"birak", "{}", "", KodIcHata, "yanit verilmedi"},
    };
    auto sonraya = std::make_shared<Kuyruk<std::optional<Cevap>>>(4);
    Cift c(ornekYontemler(sonraya));
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(std::string(d.metot) + " " + d.params.value_or("(no params)"));
        auto [sonuc, hata] = d.params ? c.kopru->Cagir(nobetli(), d.metot, HamJSON{*d.params})
                                      : c.kopru->Cagir(nobetli(), d.metot);
        if (d.kod == 0) {
            EXPECT_FALSE(hata) << hata.Error();
            EXPECT_EQ(sonuc, d.sonuc);
            continue;
        }
        auto h = hata.As<Hata>();
        ASSERT_TRUE(h) << "expected an error object, got " << (hata ? hata.Error() : sonuc);
        EXPECT_EQ(h->Kod, d.kod);
        EXPECT_EQ(h->Mesaj.rfind(d.mesaj, 0), 0u) << h->Mesaj;
    }
}

// Internals kept out of the answer on request; a Hata still goes as it is.
TEST(Yontemler, IcHatalariGizle_MetinGitmez) {
    Yontemler y;
    y.Istek("at", [](const nlohmann::json&) -> int { throw std::runtime_error("/etc/gizli: izin yok"); })
        .Istek("hata", [](const nlohmann::json&) -> int { throw Hata(-32001, "mesgul"); })
        .IcHatalariGizle();
    Cift c(std::move(y), std::nullopt);  // on the reader thread this time
    auto h = c.kopru->Cagir(nobetli(), "at").second.As<Hata>();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kod, KodIcHata);
    EXPECT_EQ(h->Mesaj, "ic hata");
    h = c.kopru->Cagir(nobetli(), "hata").second.As<Hata>();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Mesaj, "mesgul");
}

// A handle answers once: a second answer sends nothing; an answer after the
// connection closed is not sent and says so.
TEST(Yontemler, CevapTutamagi_BirKezVeKapaninca) {
    auto sonraya = std::make_shared<Kuyruk<std::optional<Cevap>>>(4);
    Cift c(ornekYontemler(sonraya));
    auto arkadaCagir = [&](Saat::duration sure) {
        auto kutu = std::make_shared<PostaKutusu<std::pair<std::string, Err>>>();
        std::thread([k = c.kopru, kutu, sure] {
            kutu->DeneKoy(k->Cagir(ZamanAsimiyla(Baglam::Arka(), sure).first, "tut"));
        }).detach();
        return kutu;
    };
    auto tutamakAl = [&] {
        std::optional<Cevap> cevap;
        EXPECT_EQ(sonraya->Al(cevap, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
        return cevap;
    };

    auto kutu = arkadaCagir(10s);
    auto cevap = tutamakAl();
    ASSERT_TRUE(cevap);
    EXPECT_FALSE(cevap->Verildi());
    EXPECT_FALSE(cevap->Sonuc(HamJSON{"1"}));
    EXPECT_EQ(cevap->Sonuc(2), ErrYanitlandi);
    EXPECT_TRUE(cevap->Verildi());
    std::pair<std::string, Err> s;
    ASSERT_EQ(kutu->Al(s, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
    EXPECT_FALSE(s.second) << s.second.Error();
    EXPECT_EQ(s.first, "1");

    kutu = arkadaCagir(300ms);
    cevap = tutamakAl();
    ASSERT_TRUE(cevap);
    c.eklenti->Kapat();
    EXPECT_EQ(cevap->Sonuc(3), ErrKapali);
    ASSERT_EQ(kutu->Al(s, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
    EXPECT_EQ(s.second, ErrZamanAsimi) << "an answer went after the close";
}

// Notifications go to their handler by name, with their params decoded;
// unknown ones to the fallback; ones whose params do not decode nowhere.
TEST(Yontemler, Bildirimler_AdiylaVeYedege) {
    auto gelen = std::make_shared<Kuyruk<std::string>>(8);
    Yontemler y;
    y.Bildirim("olay", [gelen](const Toplam& t, IstekBaglami& b) {
         std::string s = b.Metot() + " " + std::to_string(static_cast<int>(t.a + t.b));
         gelen->DeneKoy(s);
     }).BilinmeyenBildirim([gelen](const Mesaj& m, IstekBaglami&) {
        std::string s = "bilinmeyen " + m.Method + " " + m.Params;
        gelen->DeneKoy(s);
    });
    Cift c(std::move(y));
    ASSERT_FALSE(c.kopru->Bildir("olay", HamJSON{R"({"a":"x"})"}));  // dropped
    ASSERT_FALSE(c.kopru->Bildir("olay", HamJSON{R"({"a":1,"b":2})"}));
    ASSERT_FALSE(c.kopru->Bildir("baska", HamJSON{"[1]"}));
    std::string s;
    ASSERT_EQ(gelen->Al(s, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
    EXPECT_EQ(s, "olay 3");
    ASSERT_EQ(gelen->Al(s, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
    EXPECT_EQ(s, "bilinmeyen baska [1]");
}

// Requests nobody registered go to the fallback, which answers through
// its handle; a fallback that throws is answered for like any handler.
TEST(Yontemler, BilinmeyenIstek_YedegeGider) {
    Yontemler y;
    y.BilinmeyenIstek([](const Mesaj& m, IstekBaglami&, Cevap c) {
        if (m.Method == "at") throw std::runtime_error("yedek atti");
        c.Sonuc(m.Method);
    });
    Cift c(std::move(y));
    auto [s, e] = c.kopru->Cagir(nobetli(), "ne");
    EXPECT_FALSE(e) << e.Error();
    EXPECT_EQ(s, R"("ne")");
    auto h = c.kopru->Cagir(nobetli(), "at").second.As<Hata>();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kod, KodIcHata);
    EXPECT_EQ(h->Mesaj, "yedek atti");
}

// Typed calls: a result decoded into the type asked for; one that does not
// fit, with what did not; the peer's error object as it came.
TEST(Yontemler, TipliCagir_SonucVeHatalar) {
    auto sonraya = std::make_shared<Kuyruk<std::optional<Cevap>>>(4);
    Cift c(ornekYontemler(sonraya));
    auto [n, e] = Cagir<double>(nobetli(), *c.kopru, "topla", nlohmann::json{{"a", 1}, {"b", 2}});
    EXPECT_FALSE(e) << e.Error();
    EXPECT_EQ(n, 3.0);
    auto [t, e2] = Cagir<Toplam>(nobetli(), *c.kopru, "topla", nlohmann::json{{"a", 1}, {"b", 2}});
    ASSERT_TRUE(e2.As<SonucHatasi>()) << e2.Error();
    EXPECT_NE(e2.Error().find("topla"), std::string::npos) << e2.Error();
    auto [u, e3] = Cagir<int>(nobetli(), *c.kopru, "yok");
    ASSERT_TRUE(e3.As<Hata>());
    EXPECT_EQ(e3.As<Hata>()->Kod, KodMetotYok);
}

// The bridge's handshake against Merhaba: the plugin's name comes back; and
// the handlers' context ends when the connection closes.
TEST(Yontemler, MerhabaVeBaglam) {
    auto baglamlar = std::make_shared<Kuyruk<Baglam>>(2);
    Yontemler y;
    y.Merhaba("ornek").Istek("baglam", [baglamlar](const nlohmann::json&, IstekBaglami& b) {
        Baglam ctx = b.Ctx();
        baglamlar->DeneKoy(ctx);
    });
    Cift c(std::move(y));
    auto [ad, e] = ElSikis(nobetli(), *c.kopru, "0.4.0");
    EXPECT_FALSE(e) << e.Error();
    EXPECT_EQ(ad, "ornek");
    auto h = c.kopru->Cagir(nobetli(), "tesmir/merhaba", HamJSON{R"({"bridge":"x"})"}).second.As<Hata>();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kod, -32602);

    EXPECT_FALSE(c.kopru->Cagir(nobetli(), "baglam").second);
    Baglam ctx;
    ASSERT_EQ(baglamlar->Al(ctx, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
    EXPECT_FALSE(ctx.Bitti());
    c.eklenti->Kapat();
    EXPECT_TRUE(ctx.Bitti()) << "the handlers' context outlived the connection";
}

// "$/cancelRequest" both ways between two ends of ours: a call abandoned
// by its context tells the peer (IptalleriBildir), and the handler's
// context ends (IptalKabul); without IptalKabul it runs to its own end.
TEST(Yontemler, Iptal_IkiYonde) {
    for (const bool kabul : {true, false}) {
        SCOPED_TRACE(kabul ? "IptalKabul" : "without IptalKabul");
        auto sonuclar = std::make_shared<Kuyruk<std::string>>(2);
        Yontemler y;
        y.Istek("yavas", [sonuclar](const nlohmann::json&, IstekBaglami& b) {
            auto [ctx, iptal] = ZamanAsimiyla(b.Ctx(), 500ms);
            ctx.Bekle();
            std::string s = b.Ctx().Bitti() ? "iptal" : "sure";
            sonuclar->DeneKoy(s);
            if (b.Ctx().Bitti()) throw Hata(KodIptalEdildi, "iptal edildi");
            return 1;
        });
        y.IptalKabul(kabul);
        Cift c(std::move(y));
        c.kopru->IptalleriBildir();
        auto [s, e] = c.kopru->Cagir(ZamanAsimiyla(Baglam::Arka(), 20ms).first, "yavas");
        EXPECT_EQ(e, ErrZamanAsimi);
        std::string gorulen;
        ASSERT_EQ(sonuclar->Al(gorulen, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
        EXPECT_EQ(gorulen, kabul ? "iptal" : "sure");
    }
}

}  // namespace
}  // namespace protokol::deneme
