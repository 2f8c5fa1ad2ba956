// Typed methods: every request answered by construction (known, unknown,
// params that do not decode, a throw, an error object, a late answer, a
// dropped handle), the texts of params and results that do not fit,
// notifications by name, typed calls, the plugin's side of the handshake,
// and the handlers' context.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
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

// Decoded only (no to_json): the texts of its failures have no template.
struct Toplam {
    double a = 0, b = 0;
};
void from_json(const nlohmann::json& j, Toplam& t) {
    j.at("a").get_to(t.a);
    j.at("b").get_to(t.b);
}

// Both ways: a value that does not decode is held against a default one's JSON.
struct Adres {
    std::string sehir, posta;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Adres, sehir, posta)
struct Kisi {
    std::string ad;
    int yas = 0;
    std::vector<std::string> etiketler;
    Adres adres;
    std::vector<Adres> eskiler;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Kisi, ad, yas, etiketler, adres, eskiler)

// A from_json that throws an exception of its own.
struct Yas {
    int deger = 0;
};
void from_json(const nlohmann::json& j, Yas& y) {
    j.get_to(y.deger);
    if (y.deger < 0) throw std::invalid_argument("yas negatif olamaz");
}

// Results whose to_json throws: the JSON library's exceptions, and one of its own.
struct EksikUyeli {};
void to_json(nlohmann::json& j, const EksikUyeli&) {
    const nlohmann::json kaynak = nlohmann::json::object();
    j["n"] = kaynak.at("n");
}
struct YanlisTurlu {};
void to_json(nlohmann::json& j, const YanlisTurlu&) { j = nlohmann::json("x").get<int>(); }
struct KendiAtan {};
void to_json(nlohmann::json&, const KendiAtan&) { throw std::runtime_error("sayac okunamadi"); }

// Params through the macro inside the type, and through a serializer of
// the type's own for one with no default value (its `from_json` returns it).
struct Icten {
    int a = 0;
    NLOHMANN_DEFINE_TYPE_INTRUSIVE(Icten, a)
};
struct Varsayilansiz {
    explicit Varsayilansiz(int d) : deger(d) {}
    int deger;
};
struct Kodsuz {
    int x = 0;
};

}  // namespace
}  // namespace protokol::deneme

template <>
struct nlohmann::adl_serializer<protokol::deneme::Varsayilansiz> {
    static protokol::deneme::Varsayilansiz from_json(const nlohmann::json& j) {
        return protokol::deneme::Varsayilansiz(j.get<int>());
    }
};

namespace protokol::deneme {
namespace {

// The params types the registry decodes are those `get<P>()` decodes: the
// tests' own, the macros', a serializer's, the standard types and
// containers of them; and not a type without `from_json`, nor a container
// of one, nor a type that only encodes.
// clang-format off
static_assert(detail::cozulur<Toplam>);
static_assert(detail::cozulur<Adres>);
static_assert(detail::cozulur<Kisi>);
static_assert(detail::cozulur<Yas>);
static_assert(detail::cozulur<Icten>);
static_assert(detail::cozulur<Varsayilansiz>);
static_assert(detail::cozulur<int>);
static_assert(detail::cozulur<std::string>);
static_assert(detail::cozulur<std::vector<Adres>>);
static_assert(detail::cozulur<std::map<std::string, int>>);
static_assert(detail::cozulur<std::tuple<std::string, int>>);
static_assert(detail::cozulur<std::pair<int, Kisi>>);
static_assert(detail::cozulur<std::array<double, 3>>);
static_assert(detail::cozulur<std::vector<std::vector<Varsayilansiz>>>);
static_assert(detail::cozulur<nlohmann::json>);
static_assert(detail::cozulur<HamDeger>);
static_assert(!detail::cozulur<Kodsuz>);
static_assert(!detail::cozulur<std::vector<Kodsuz>>);
static_assert(!detail::cozulur<EksikUyeli>);
// clang-format on

// One request and what the bridge gets back: the raw result, or the error
// object's code and its exact text.
struct Durum {
    const char* metot;
    std::optional<std::string> params;
    std::string sonuc;  // expected raw result, when no error
    std::int64_t kod;   // expected error code, 0 for none
    std::string mesaj;  // the expected error text
};

void denetle(Istemci& kopru, const Durum& d) {
    SCOPED_TRACE(std::string(d.metot) + " " + d.params.value_or("(no params)"));
    auto [sonuc, hata] = d.params ? kopru.Cagir(nobetli(), d.metot, HamJSON{*d.params}) : kopru.Cagir(nobetli(), d.metot);
    if (d.kod == 0) {
        EXPECT_FALSE(hata) << hata.Error();
        EXPECT_EQ(sonuc, d.sonuc);
        return;
    }
    auto h = hata.As<Hata>();
    ASSERT_TRUE(h) << "expected an error object, got " << (hata ? hata.Error() : sonuc);
    EXPECT_EQ(h->Kod, d.kod);
    EXPECT_EQ(h->Mesaj, d.mesaj);
}

// A bridge (plain connection, answering "ayar" with 7 on its reader) facing
// a plugin built from `y`, over two in-memory pipes.
struct Cift : IkiUc {
    explicit Cift(Yontemler y, std::optional<Iscilerle> iscilerle = Iscilerle{})
        : IkiUc(ayarVerenKopru,
                [&](std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) { return Yeni(r, w, std::move(y), iscilerle); }) {}

private:
    static std::shared_ptr<Istemci> ayarVerenKopru(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) {
        return Yeni(std::move(r), std::move(w), [](Istemci& k) -> Isleyici {
            return [&k](Mesaj m) {
                if (m.Method == "ayar") k.Yanitla(m.Id, 7);
            };
        });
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
        .Istek("icten", [](const Icten& i) { return i.a; })
        .Istek("varsayilansiz", [](Varsayilansiz v) { return v.deger; })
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
        .Istek("sag_deger", [](const nlohmann::json& p, IstekBaglami&, Cevap&& c) { c.Sonuc(p); })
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
    const std::vector<Durum> durumlar = {
        {"topla", R"({"a":2,"b":3.5})", "5.5", 0, ""},
        {"topla", R"({"a":"iki","b":3})", "", -32602, "gecersiz params: a: expected a number, got a string"},
        {"topla", R"({"b":3})", "", -32602, "gecersiz params: a: missing"},
        {"topla", std::nullopt, "", -32602, "gecersiz params: missing, expected an object"},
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
        {"nan", "{}", "", KodIcHata, "yanit gonderilemedi: json: desteklenmeyen deger: NaN"},
        {"geri", "{}", "42", 0, ""},
        {"sonra", R"({"z":1})", R"({"z":1})", 0, ""},
        {"birak", "{}", "", KodIcHata, "yanit verilmedi"},
        {"icten", R"({"a":4})", "4", 0, ""},
        {"varsayilansiz", "9", "9", 0, ""},
        {"varsayilansiz", R"("dokuz")", "", -32602, "gecersiz params: expected a number, got a string"},
        {"sag_deger", "[3]", "[3]", 0, ""},
    };
    auto sonraya = std::make_shared<Kuyruk<std::optional<Cevap>>>(4);
    Cift c(ornekYontemler(sonraya));
    for (const Durum& d : durumlar) denetle(*c.kopru, d);
}

// Params that do not decode: -32602 names the member or element as a path
// and says what was expected and what came, or, where no place can be
// told, just that; never the JSON library's own text.
TEST(Yontemler, GecersizParams_YeriniSoyler) {
    Yontemler y;
    y.Istek("kisi", [](const Kisi& k) { return k.ad; })
        .Istek("topla", [](const Toplam& t) { return t.a + t.b; })
        .Istek("ikili", [](const std::tuple<std::string, int>& t) { return std::get<1>(t); })
        .Istek("sayilar", [](const std::map<std::string, int>& m) { return m.size(); })
        .Istek("yas", [](const Yas& y) { return y.deger; });
    Cift c(std::move(y));
    const std::string uzun(70, 'x');
    const std::vector<Durum> durumlar = {
        {"kisi", R"({"ad":"Ada","yas":36,"etiketler":["a"],"adres":{"sehir":"Izmir","posta":"35"},"eskiler":[]})",
         R"("Ada")", 0, ""},
        // A member of the wrong type, at the top and nested.
        {"kisi", R"({"ad":5,"yas":36,"etiketler":[],"adres":{"sehir":"Izmir","posta":"35"},"eskiler":[]})", "",
         -32602, "gecersiz params: ad: expected a string, got a number"},
        {"kisi", R"({"ad":"Ada","yas":36,"etiketler":[],"adres":{"sehir":true,"posta":"35"},"eskiler":[]})", "",
         -32602, "gecersiz params: adres.sehir: expected a string, got a boolean"},
        {"kisi", R"({"ad":"Ada","yas":36,"etiketler":[],"adres":["Izmir"],"eskiler":[]})", "", -32602,
         "gecersiz params: adres: expected an object, got an array"},
        // An element of a vector: its default is empty, so the decoder's
        // expected type finds the first element of the type it found.
        {"kisi", R"({"ad":"Ada","yas":36,"etiketler":["a","b",3,4],"adres":{"sehir":"","posta":""},"eskiler":[]})",
         "", -32602, "gecersiz params: etiketler[2]: expected a string, got a number"},
        // Inside an element of a vector of structs: the one number there.
        {"kisi",
         R"({"ad":"Ada","yas":36,"etiketler":[],"adres":{"sehir":"","posta":""},)"
         R"("eskiler":[{"sehir":"Ankara","posta":"06"},{"sehir":6,"posta":"06"}]})",
         "", -32602, "gecersiz params: eskiler[1].sehir: expected a string, got a number"},
        // A member missing, at the top and nested.
        {"kisi", R"({"ad":"Ada","etiketler":[],"adres":{"sehir":"","posta":""},"eskiler":[]})", "", -32602,
         "gecersiz params: yas: missing, expected a number"},
        {"kisi", R"({"ad":"Ada","yas":36,"etiketler":[],"adres":{"sehir":""},"eskiler":[]})", "", -32602,
         "gecersiz params: adres.posta: missing, expected a string"},
        // No params, null, an array, a scalar for an object.
        {"kisi", std::nullopt, "", -32602, "gecersiz params: missing, expected an object"},
        {"kisi", "null", "", -32602, "gecersiz params: expected an object, got null"},
        {"kisi", R"([{"ad":"Ada"}])", "", -32602, "gecersiz params: expected an object, got an array"},
        {"kisi", "true", "", -32602, "gecersiz params: expected an object, got a boolean"},
        // Positional params: a tuple's elements, one short, one of the wrong type.
        {"ikili", R"(["a",2])", "2", 0, ""},
        {"ikili", R"(["a"])", "", -32602, "gecersiz params: [1]: missing, expected a number"},
        {"ikili", R"(["a","b"])", "", -32602, "gecersiz params: [1]: expected a number, got a string"},
        {"ikili", std::nullopt, "", -32602, "gecersiz params: missing, expected an array"},
        // A map's members: names that are not plain are quoted, long ones cut.
        {"sayilar", R"({"a":1,"b":"iki"})", "", -32602, "gecersiz params: b: expected a number, got a string"},
        {"sayilar", R"({"a b":"x"})", "", -32602, "gecersiz params: [\"a b\"]: expected a number, got a string"},
        {"sayilar", "{\"" + uzun + "\":null}", "", -32602,
         "gecersiz params: [\"" + uzun.substr(0, 64) + "...\"]: expected a number, got null"},
        // No template (no to_json): a place only when it is the one that
        // fits; here both members could be it, then the object and b.
        {"topla", R"({"a":"iki","b":"uc"})", "", -32602, "gecersiz params: expected a number, got a string"},
        {"topla", R"({"a":1,"b":{"a":2}})", "", -32602, "gecersiz params: expected a number, got an object"},
        // Params the JSON library does not read (a string that is not UTF-8).
        {"kisi", "{\"ad\":\"a\xff\"}", "", -32602, "gecersiz params: params JSON degil"},
        // A from_json's own exception: its text.
        {"yas", "-1", "", -32602, "gecersiz params: yas negatif olamaz"},
        {"yas", R"("on")", "", -32602, "gecersiz params: expected a number, got a string"},
    };
    for (const Durum& d : durumlar) denetle(*c.kopru, d);
}

// Results that cannot be sent: -32603 "yanit gonderilemedi: " and what
// was wrong, a to_json's JSON-library exception in words; a result string
// that is not UTF-8 is no error, its bad bytes go as U+FFFD.
TEST(Yontemler, GonderilemeyenSonuc_NedeniniSoyler) {
    auto tutamakla = std::make_shared<Kuyruk<std::string>>(2);
    Yontemler y;
    y.Istek("nan", [] { return std::numeric_limits<double>::quiet_NaN(); })
        .Istek("sonsuz", [] { return std::numeric_limits<double>::infinity(); })
        .Istek("ham_bozuk", [] { return HamDeger{"{\"a\":"}; })
        .Istek("buyuk", [] { return std::string(static_cast<std::size_t>(MaksMesaj), 'x'); })
        .Istek("eksik_uyeli", [] { return EksikUyeli{}; })
        .Istek("yanlis_turlu", [] { return YanlisTurlu{}; })
        .Istek("kendi_atan", [] { return KendiAtan{}; })
        .Istek("tutamakla",
               [tutamakla](const nlohmann::json&, IstekBaglami&, Cevap c) {
                   std::string s = c.Sonuc(EksikUyeli{}).Error();
                   tutamakla->DeneKoy(s);
               })
        .Istek("json_istisnasi", [](const nlohmann::json& p) { return p.at("x").get<int>(); })
        .Istek("utf8", [] { return std::string("a\xff" "b"); });
    Cift c(std::move(y));
    const std::vector<Durum> durumlar = {
        {"nan", {}, "", KodIcHata, "yanit gonderilemedi: json: desteklenmeyen deger: NaN"},
        {"sonsuz", {}, "", KodIcHata, "yanit gonderilemedi: json: desteklenmeyen deger: +Inf"},
        {"ham_bozuk", {}, "", KodIcHata, "yanit gonderilemedi: json: ham metin tek bir gecerli JSON degeri degil"},
        {"buyuk", {}, "", KodIcHata, "yanit gonderilemedi: govde 4194304 bayt sinirini asiyor"},
        {"eksik_uyeli", {}, "", KodIcHata, "yanit gonderilemedi: json: the member \"n\" is missing"},
        {"yanlis_turlu", {}, "", KodIcHata, "yanit gonderilemedi: json: expected a number, got a string"},
        {"kendi_atan", {}, "", KodIcHata, "yanit gonderilemedi: json: sayac okunamadi"},
        {"tutamakla", {}, "", KodIcHata, "yanit gonderilemedi: json: the member \"n\" is missing"},
        // A handler's own JSON-library exception: in words, not the library's text.
        {"json_istisnasi", "{}", "", KodIcHata, "the member \"x\" is missing"},
        {"utf8", {}, R"("a\ufffdb")", 0, ""},
    };
    for (const Durum& d : durumlar) denetle(*c.kopru, d);
    std::string s;
    ASSERT_EQ(tutamakla->Al(s, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
    EXPECT_EQ(s, "json: the member \"n\" is missing") << "what Cevap::Sonuc returns";
}

// Internals kept out of the answer on request; a Hata still goes as it is.
TEST(Yontemler, IcHatalariGizle_MetinGitmez) {
    Yontemler y;
    y.Istek("at", [](const nlohmann::json&) -> int { throw std::runtime_error("/etc/gizli: izin yok"); })
        .Istek("hata", [](const nlohmann::json&) -> int { throw Hata(-32001, "mesgul"); })
        .Istek("kendi_atan", [] { return KendiAtan{}; })
        .IcHatalariGizle();
    Cift c(std::move(y), std::nullopt);  // on the reader thread this time
    auto h = c.kopru->Cagir(nobetli(), "at").second.As<Hata>();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Kod, KodIcHata);
    EXPECT_EQ(h->Mesaj, "ic hata");
    h = c.kopru->Cagir(nobetli(), "kendi_atan").second.As<Hata>();  // a to_json's text is kept out too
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

    kutu = arkadaCagir(10s);
    cevap = tutamakAl();
    ASSERT_TRUE(cevap);
    c.eklenti->Kapat();
    EXPECT_EQ(cevap->Sonuc(3), ErrKapali);
    // Once the plugin's writer has ended, its output is closed: the bridge
    // reads to its end, and an answer written before it would reach the
    // call first.
    ASSERT_TRUE(c.eklenti->YazmaBitti().BekleSure(10s));
    c.yazanlar[1]->Kapat();
    ASSERT_EQ(kutu->Al(s, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
    EXPECT_EQ(s.second, ErrKapali) << "an answer went after the close";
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
    EXPECT_EQ(e2.Error(), "sonuc cozulemedi: topla: expected an object, got a number");
    // The place in a result of the wrong shape, held against a default Kisi.
    auto [k, e4] = Cagir<Kisi>(nobetli(), *c.kopru, "ham",
                               HamJSON{R"({"ad":"Ada","yas":"otuz","etiketler":[],"adres":{},"eskiler":[]})"});
    ASSERT_TRUE(e4.As<SonucHatasi>()) << e4.Error();
    EXPECT_EQ(e4.Error(), "sonuc cozulemedi: ham: yas: expected a number, got a string");
    // A string that is not UTF-8 passes the connection, not the JSON library.
    auto [m, e5] = Cagir<std::string>(nobetli(), *c.kopru, "ham", HamJSON{"\"a\xff\""});
    EXPECT_EQ(e5.Error(), "sonuc cozulemedi: ham: JSON degil");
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

// A sink that takes every byte: replies nobody reads.
struct Yutan final : Hedef {
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override { return {bayt.size(), Err()}; }
};

// What the plugin's end reads after it has closed (its input is its
// owner's, and may go on) reaches no handler, registered or fallback:
// nothing could answer it. The handlers run on the reader thread here, so
// that once a later frame's write has been taken, each frame before it
// has been handled.
TEST(Yontemler, KapandiktanSonraOkunanIsleyiciyeGitmez) {
    auto mu = std::make_shared<std::mutex>();
    auto gelen = std::make_shared<std::vector<std::string>>();
    auto kaydet = [mu, gelen](const std::string& s) {
        std::lock_guard<std::mutex> k(*mu);
        gelen->push_back(s);
    };
    Yontemler y;
    y.Bildirim("olay", [kaydet](const nlohmann::json&) { kaydet("olay"); })
        .Istek("istek", [kaydet](const nlohmann::json&) { kaydet("istek"); return 1; })
        .BilinmeyenBildirim([kaydet](const Mesaj& m, IstekBaglami&) { kaydet(m.Method); })
        .BilinmeyenIstek([kaydet](const Mesaj& m, IstekBaglami&, Cevap c) {
            kaydet(m.Method);
            c.Sonuc(2);
        })
        .Bildirim("ara", [](const nlohmann::json&) {});
    const auto boru = BoruYap();
    const std::shared_ptr<BoruYazan> yazan = boru.second;
    auto eklenti = Yeni(boru.first, std::make_shared<Yutan>(), std::move(y), std::nullopt);
    const Mesaj mesajlar[] = {
        {"2.0", "", "olay", "{}", "", nullptr},
        {"2.0", "1", "istek", "{}", "", nullptr},
        {"2.0", "", "baska", "{}", "", nullptr},
        {"2.0", "2", "bilinmeyen", "{}", "", nullptr},
    };
    auto hepsiniYaz = [&] {
        for (const Mesaj& m : mesajlar) EXPECT_FALSE(yazan->Yaz(Cerceve(m).first).second);
        EXPECT_FALSE(yazan->Yaz(Cerceve(Mesaj{"2.0", "", "ara", "{}", "", nullptr}).first).second);
        std::lock_guard<std::mutex> k(*mu);
        return *gelen;
    };
    const std::vector<std::string> hepsi = {"olay", "istek", "baska", "bilinmeyen"};
    EXPECT_EQ(hepsiniYaz(), hepsi);
    eklenti->Kapat();
    EXPECT_EQ(hepsiniYaz(), hepsi) << "a handler ran after the close";
    yazan->Kapat();
}

// Forty requests kept while the bridge reads nothing: answers made off the
// handler's threads fill the outgoing queue until it refuses one, and the
// handle then dropped there still answers, once the bridge reads again.
TEST(Yontemler, DoluKuyruktaBirakilanCevapDaYanitlanir) {
    constexpr int n = 40;
    auto tutulan = std::make_shared<Kuyruk<std::optional<Cevap>>>(n);
    Yontemler y;
    y.Istek("tut", [tutulan](const nlohmann::json&, IstekBaglami&, Cevap c) {
        std::optional<Cevap> o(std::move(c));
        tutulan->DeneKoy(o);
    });
    auto [eklentiOkur, kopruYazar] = BoruYap();
    auto [kopruOkur, eklentiYazar] = BoruYap();
    auto eklenti = Yeni(eklentiOkur, eklentiYazar, std::move(y), std::nullopt);
    for (int k = 0; k < n; ++k)
        ASSERT_FALSE(kopruYazar->Yaz(Cerceve(Mesaj{"2.0", std::to_string(k), "tut", "{}", "", nullptr}).first).second);
    std::vector<Cevap> cevaplar;
    for (int k = 0; k < n; ++k) {
        std::optional<Cevap> c;
        ASSERT_EQ(tutulan->Al(c, Vazgec{nullptr, nullptr, Saat::now() + 10s}), Bekleme::Hazir);
        cevaplar.push_back(std::move(*c));
    }
    // Answers larger than half the writer's batch, so that it takes them one
    // at a time: once the first is in a write nobody reads, the queue fills.
    const auto sonuc = [](std::size_t k) { return std::string(160 * 1024, 'x') + std::to_string(k); };
    ASSERT_FALSE(cevaplar[0].Sonuc(sonuc(0)));
    std::this_thread::sleep_for(50ms);
    std::size_t verilen = 1;
    Err hata;
    while (verilen < cevaplar.size() && !(hata = cevaplar[verilen].Sonuc(sonuc(verilen)))) ++verilen;
    ASSERT_LT(verilen, cevaplar.size()) << "the queue took every answer";
    EXPECT_EQ(hata, ErrMesgul);
    const std::size_t birakilan = verilen;
    std::thread birakan([c = std::move(cevaplar[birakilan])]() mutable { Cevap(std::move(c)); });
    // Its answer meets the full queue (the bridge begins to read only
    // later): refused, nothing would ever send it.
    std::this_thread::sleep_for(100ms);

    // The bridge reads again: every request's one answer, by id.
    auto yanitlar = std::make_shared<std::map<std::string, Mesaj>>();
    auto yanitMu = std::make_shared<std::mutex>();
    std::thread okuyan([r = TamponluOkuyucu::Uzerine(kopruOkur), yanitlar, yanitMu] {
        for (;;) {
            auto [m, e] = Oku(*r);
            if (e) return;
            std::lock_guard<std::mutex> k(*yanitMu);
            yanitlar->emplace(m.Id, m);
        }
    });
    for (std::size_t k = birakilan + 1; k < cevaplar.size(); ++k) {
        const auto son = Saat::now() + 10s;
        while (cevaplar[k].Sonuc(sonuc(k)) == ErrMesgul && Saat::now() < son) std::this_thread::sleep_for(1ms);
    }
    birakan.join();
    const auto son = Saat::now() + 10s;
    for (;;) {
        {
            std::lock_guard<std::mutex> k(*yanitMu);
            if (yanitlar->size() >= static_cast<std::size_t>(n) || Saat::now() >= son) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    eklenti->Kapat();
    ASSERT_TRUE(eklenti->YazmaBitti().BekleSure(10s));
    eklentiYazar->Kapat();
    okuyan.join();
    kopruYazar->Kapat();
    ASSERT_EQ(yanitlar->size(), static_cast<std::size_t>(n)) << "a request was left without its answer";
    const Mesaj& dusen = yanitlar->at(std::to_string(birakilan));
    ASSERT_TRUE(dusen.Error) << dusen.Result;
    EXPECT_EQ(dusen.Error->Kod, KodIcHata);
    EXPECT_EQ(dusen.Error->Mesaj, "yanit verilmedi");
    for (std::size_t k = 0; k < cevaplar.size(); ++k) {
        if (k == birakilan) continue;
        EXPECT_EQ(yanitlar->at(std::to_string(k)).Result, nlohmann::json(sonuc(k)).dump()) << k;
    }
}

// "$/cancelRequest" both ways between two ends of ours: a call abandoned
// by its context tells the peer (IptalleriBildir), and the handler's
// context ends (IptalKabul); without IptalKabul the cancel is a notification
// nobody registered, handed to the fallback, and the context goes on.
TEST(Yontemler, Iptal_IkiYonde) {
    for (const bool kabul : {true, false}) {
        SCOPED_TRACE(kabul ? "IptalKabul" : "without IptalKabul");
        auto sonuclar = std::make_shared<Kuyruk<std::string>>(2);
        auto yedekte = std::make_shared<Sinyal>();  // the cancel reached the fallback
        Yontemler y;
        y.BilinmeyenBildirim([yedekte](const Mesaj& m, IstekBaglami&) {
            if (m.Method == "$/cancelRequest") yedekte->Kur();
        });
        y.Istek("yavas", [sonuclar, yedekte](const nlohmann::json&, IstekBaglami& b) {
            // Until the context ends or the cancel has gone by it.
            PostaKutusu<int> hic;
            int x = 0;
            hic.Al(x, Vazgec{b.Ctx().IptalSinyali(), yedekte.get(), Saat::now() + 10s});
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
