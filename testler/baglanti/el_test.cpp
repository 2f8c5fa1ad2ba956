// The handshake: the request it sends and how it reads the plugin's reply.
#include <memory>
#include <string>
#include <vector>

#include "istemci_icerisi.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// A plugin that answers the handshake with the body `cevap`, "id" filled in;
// `cevap` holds "ID" where the id goes.
Cevaplayici eklenti(std::string cevap) {
    return [cevap = std::move(cevap)](const std::string& govde) {
        // The template is copied for each request. It must keep its placeholder for the next one,
        // and the captured string is const inside the lambda.
        std::string c = cevap;
        // Only the first "ID" is replaced, so `"id":ID` becomes `"id":1`; the search is
        // case-sensitive and passes over the member name. A template without the placeholder would
        // make replace throw std::out_of_range.
        c.replace(c.find("ID"), 2, coz(govde).Id);
        return std::vector<std::string>{hamCercevele(c)};
    };
}

// The value is pasted in as raw text, so a test can send any JSON as the result, including kinds
// the handshake must refuse.
std::string sonucla(std::string_view sonuc) { return R"({"jsonrpc":"2.0","id":ID,"result":)" + std::string(sonuc) + "}"; }

TEST(ElSikis, KabloyaYazilanIstek) {
    Hat h;
    h.KarsiBaslat(eklenti(sonucla(R"({"protokol":2,"eklenti":"ornek"})")));
    auto [ctx, iptal] = ZamanAsimiyla(nobetli(), nobet);
    auto [ad, hata] = ElSikis(ctx, *h.i, "0.4.0");
    EXPECT_FALSE(hata) << hata.Error();
    EXPECT_EQ(ad, "ornek");
    auto g = h.Sonraki();
    ASSERT_TRUE(g.has_value());
    // The request is an ordinary call with id 1. Its params carry the caller's version text as
    // "bridge" and the protocol number 2, with the members in byte order.
    EXPECT_EQ(*g,
              R"({"jsonrpc":"2.0","id":1,"method":"tesmir/merhaba","params":{"bridge":"0.4.0","protokol":2}})");
    EXPECT_FALSE(h.i->Bitti().Kurulu());
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
}

TEST(ElSikis, SurumMetniKacislaGider) {
    Hat h;
    h.KarsiBaslat(eklenti(sonucla(R"({"protokol":2})")));
    auto [ad, hata] = ElSikis(nobetli(), *h.i, "1.0 \"<b>\"");
    EXPECT_FALSE(hata);
    auto g = h.Sonraki();
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(coz(*g).Params, R"({"bridge":"1.0 \"\u003cb\u003e\"","protokol":2})");
}

TEST(ElSikis, CevabinOkunusu) {
    struct Durum {
        const char* ad;
        std::string sonuc;  // the "result" member's value; empty: no result member
        // A missing name is no failure, so an empty eklentiAdi cannot stand for one and success
        // needs a field of its own.
        bool basarili;
        std::string eklentiAdi;
    };
    const std::vector<Durum> durumlar = {
        {"version 2 and a name", R"({"protokol":2,"eklenti":"ornek"})", true, "ornek"},
        {"version 1", R"({"protokol":1,"eklenti":"eski"})", false, ""},
        {"version 3", R"({"protokol":3,"eklenti":"yeni"})", false, ""},
        {"no name", R"({"protokol":2})", true, ""},
        {"name null", R"({"protokol":2,"eklenti":null})", true, ""},
        {"name escaped", R"({"eklenti":"\u00e7a\"y","protokol":2})", true, "\xc3\xa7"
                                                                             "a\"y"},
        {"other members ignored", R"({"protokol":2,"eklenti":"x","fazla":[1,{"a":null}]})", true, "x"},
        {"capital P", R"({"Protokol":2,"eklenti":"buyuk"})", true, "buyuk"},
        {"all capitals", R"({"PROTOKOL":2,"EKLENTI":"hepsi"})", true, "hepsi"},
        {"escaped member name", R"({"prot\u006fkol":2})", true, ""},
        {"version as a string", R"({"protokol":"2"})", false, ""},
        {"version with a fraction", R"({"protokol":2.0})", false, ""},
        {"version with an exponent", R"({"protokol":2e0})", false, ""},
        {"version a boolean", R"({"protokol":true})", false, ""},
        {"version an array", R"({"protokol":[2]})", false, ""},
        {"version null", R"({"protokol":null,"eklenti":"x"})", false, ""},
        {"version out of range", R"({"protokol":18446744073709551618})", false, ""},
        {"version missing", R"({"eklenti":"x"})", false, ""},
        {"name a number", R"({"protokol":2,"eklenti":5})", false, ""},
        {"name an object", R"({"protokol":2,"eklenti":{}})", false, ""},
        {"result null", "null", false, ""},
        {"no result", "", false, ""},
        {"result a number", "2", false, ""},
        {"result a string", R"("protokol")", false, ""},
        {"result an array", R"([{"protokol":2}])", false, ""},
        {"result true", "true", false, ""},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        Hat h;
        // An empty string selects a body with no result member, which differs from the row whose
        // result is the JSON value null.
        h.KarsiBaslat(eklenti(d.sonuc.empty() ? std::string(R"({"jsonrpc":"2.0","id":ID})") : sonucla(d.sonuc)));
        auto [ctx, iptal] = ZamanAsimiyla(nobetli(), nobet);
        auto [ad, hata] = ElSikis(ctx, *h.i, "0.4.0");
        if (d.basarili) {
            EXPECT_FALSE(hata) << hata.Error();
        } else {
            EXPECT_EQ(hata, ErrProtokolUyumsuz) << hata.Error();
        }
        // Compared on failure as well: version 1 with the name "eski" must return an empty name,
        // so a caller cannot pick up one from a refused plugin.
        EXPECT_EQ(ad, d.eklentiAdi);
        // A mismatch is only reported. Whether to close the connection is left to the caller.
        EXPECT_FALSE(h.i->Bitti().Kurulu()) << "a handshake closed the connection";
    }
}

TEST(ElSikis, HataNesnesiOlduguGibiDoner) {
    for (const bool sonucDa : {false, true}) {
        SCOPED_TRACE(sonucDa ? "with a result as well" : "error only");
        Hat h;
        // The result in the first body would pass the handshake by itself, so this shows that the
        // error decides when both are present.
        h.KarsiBaslat(eklenti(sonucDa ? R"({"id":ID,"result":{"protokol":2,"eklenti":"x"},"error":{"code":-32601,"message":"bilinmeyen metot"}})"
                                      : R"({"id":ID,"error":{"code":-32601,"message":"bilinmeyen metot"}})"));
        auto [ad, hata] = ElSikis(nobetli(), *h.i, "0.4.0");
        // The name "x" from the accompanying result must not leak out beside the error.
        EXPECT_EQ(ad, "");
        ASSERT_TRUE(hata);
        EXPECT_NE(hata, ErrProtokolUyumsuz);
        auto a = hata.As<Hata>();
        ASSERT_NE(a, nullptr) << hata.Error();
        EXPECT_EQ(a->Kod, -32601);
        EXPECT_EQ(a->Mesaj, "bilinmeyen metot");
        EXPECT_EQ(hata.Error(), "rpc -32601: bilinmeyen metot");
    }
}

TEST(ElSikis, CevapGelmezse_ErrZamanAsimi_GecCevapDusurulur) {
    Hat h;
    h.KarsiBaslat();  // reads, answers nothing
    auto [ctx, iptal] = ZamanAsimiyla(nobetli(), 50ms);
    auto [ad, hata] = ElSikis(ctx, *h.i, "0.4.0");
    EXPECT_EQ(hata, ErrZamanAsimi);
    EXPECT_EQ(ad, "");
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    EXPECT_FALSE(h.i->Bitti().Kurulu());
    // Takes the first handshake's request out of the way, so that the next one read is the second
    // handshake's.
    ASSERT_TRUE(h.Sonraki().has_value());
    // The late answer is dropped; a second handshake gets its own answer.
    auto ikinci = std::make_shared<PostaKutusu<CagriSonucu>>();
    // ElSikis receives the client by reference, so the detached thread keeps its own copy of the
    // handle for as long as the call runs.
    std::thread([i = h.i, ikinci] { ikinci->DeneKoy(ElSikis(nobetli(), *i, "0.4.0")); }).detach();
    auto g = h.Sonraki();
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(idSayisi(*g), 2);
    // Both answers are valid handshakes, so nothing but the id can tell them apart. Id 1 has no
    // entry left and is dropped; id 2 completes the waiting call.
    h.Gonder(cevapCercevesi("1", R"({"protokol":2,"eklenti":"gec"})"));
    h.Gonder(cevapCercevesi("2", R"({"protokol":2,"eklenti":"zamaninda"})"));
    auto s = al(*ikinci);
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->second);
    EXPECT_EQ(s->first, "zamaninda");
}

TEST(ElSikis, EklentiCikisiniKapatinca_ErrKapali) {
    Hat h;
    h.KarsiBaslat([w = h.karsiYazan](const std::string&) {
        // The plugin ends its output once it has the request and answers nothing. The client has
        // to notice the end of the stream and finish the waiting call, with no Kapat on its own
        // side.
        w->Kapat();
        return std::vector<std::string>{};
    });
    auto [ad, hata] = ElSikis(nobetli(), *h.i, "0.4.0");
    EXPECT_EQ(hata, ErrKapali);
    EXPECT_EQ(ad, "");
}

TEST(ElSikis, KapaliBaglanti_ErrKapali) {
    Hat h;
    h.KarsiBaslat();
    h.i->Kapat();
    auto [ad, hata] = ElSikis(nobetli(), *h.i, "0.4.0");
    EXPECT_EQ(hata, ErrKapali);
    EXPECT_EQ(ad, "");
    // Once the stream has been read to its end, finding no request shows that the handshake failed
    // before writing anything.
    ASSERT_TRUE(h.SonaKadarOku());
    EXPECT_FALSE(h.Sonraki(0ms).has_value());
}

TEST(ElSikis, BasarisizElSikismadanSonraBaglantiKullanilabilir) {
    Hat h;
    h.KarsiBaslat([](const std::string& govde) {
        // One peer plays both parts by looking at the method: it offers version 1 to the
        // handshake, which is refused, and answers any other call with "pong".
        Mesaj m = coz(govde);
        const std::string sonuc = m.Method == "tesmir/merhaba" ? R"({"protokol":1})" : R"("pong")";
        return std::vector<std::string>{cevapCercevesi(m.Id, sonuc)};
    });
    EXPECT_EQ(ElSikis(nobetli(), *h.i, "0.4.0").second, ErrProtokolUyumsuz);
    // Uses the same connection as the refused handshake, so an answer here shows that the refusal
    // left it open and able to carry calls.
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "ping");
    EXPECT_FALSE(hata);
    EXPECT_EQ(sonuc, R"("pong")");
}

}  // namespace
}  // namespace protokol::deneme
