// Outgoing calls: the request on the wire, ids, and every way `Cagir` ends.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "istemci_icerisi.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// A peer that answers every request with `sonuc`.
Cevaplayici sabitCevap(std::string sonuc) {
    // The peer owns its copy of the answer, since the returned function outlives this call. The id
    // comes from each request, so one peer can answer any number of calls, whatever ids they
    // carry.
    return [sonuc = std::move(sonuc)](const std::string& govde) {
        return std::vector<std::string>{cevapCercevesi(coz(govde).Id, sonuc)};
    };
}

// ---- The request on the wire ----

TEST(Cagir, IlkCagriIdBirIleGider_IkincisiIki_SonucAynenDoner) {
    Hat h;
    h.KarsiBaslat(sabitCevap(R"({"tamam":true})"));
    // The deadline turns a lost answer into a failed expectation instead of a test that hangs.
    auto [ctx, iptal] = ZamanAsimiyla(nobetli(), nobet);
    auto [s1, h1] = h.i->Cagir(ctx, "ping");
    EXPECT_FALSE(h1);
    EXPECT_EQ(s1, R"({"tamam":true})");
    auto [s2, h2] = h.i->Cagir(ctx, "ping");
    EXPECT_FALSE(h2);
    EXPECT_EQ(s2, R"({"tamam":true})");
    // Declarators in one declaration are initialised left to right, so g1 is the earlier request
    // and must carry id 1.
    auto g1 = h.Sonraki(), g2 = h.Sonraki();
    ASSERT_TRUE(g1.has_value() && g2.has_value());
    EXPECT_EQ(*g1, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(*g2, R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    // Both answers have been returned by now, so an entry still counted here would be one that its
    // own answer failed to remove.
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
}

TEST(Cagir, KabloyaYazilanIstek) {
    struct Durum {
        const char* ad;
        // Wrapping the call lets each row hand Cagir params of a different type: none, nullopt, a
        // json value, raw text, a number, a map or a bool.
        std::function<CagriSonucu(Istemci&)> cagir;
        std::string govde;
    };
    // The first four rows separate absent from null. No argument or nullopt leaves the "params"
    // member out, while a value that encodes to null is written as "params":null. An empty method
    // is left out in the same way, so that request has no "method" member at all.
    const std::vector<Durum> durumlar = {
        {"no params: no member", [](Istemci& i) { return i.Cagir(nobetli(), "m"); },
         R"({"jsonrpc":"2.0","id":1,"method":"m"})"},
        {"explicitly absent params", [](Istemci& i) { return i.Cagir(nobetli(), "m", std::nullopt); },
         R"({"jsonrpc":"2.0","id":1,"method":"m"})"},
        {"params encoding to null", [](Istemci& i) { return i.Cagir(nobetli(), "m", nlohmann::json()); },
         R"({"jsonrpc":"2.0","id":1,"method":"m","params":null})"},
        {"raw null params", [](Istemci& i) { return i.Cagir(nobetli(), "m", HamJSON{"null"}); },
         R"({"jsonrpc":"2.0","id":1,"method":"m","params":null})"},
        {"empty method: no member", [](Istemci& i) { return i.Cagir(nobetli(), "", 1); },
         R"({"jsonrpc":"2.0","id":1,"params":1})"},
        {"object params in byte order",
         [](Istemci& i) {
             // The map is written z first on purpose: the body must list a before z, whatever
             // order the caller wrote them in.
             return i.Cagir(nobetli(), "m", std::map<std::string, int>{{"z", 1}, {"a", 2}});
         },
         R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":2,"z":1}})"},
        {"raw params compacted",
         [](Istemci& i) { return i.Cagir(nobetli(), "m", HamJSON{"\n[ 1 , \"a b\" ]\t"}); },
         R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1,"a b"]})"},
        {"method escaped", [](Istemci& i) { return i.Cagir(nobetli(), "a\"<b>", true); },
         R"({"jsonrpc":"2.0","id":1,"method":"a\"\u003cb\u003e","params":true})"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        // Each row needs a connection of its own. Ids start at 1 per connection, and every
        // expected body has id 1 written into it.
        Hat h;
        h.KarsiBaslat(sabitCevap("null"));
        auto [sonuc, hata] = d.cagir(*h.i);
        EXPECT_FALSE(hata);
        // The result is the raw JSON text, so a null result is the four characters "null" and not
        // an empty string.
        EXPECT_EQ(sonuc, "null");
        auto g = h.Sonraki();
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(*g, d.govde);
    }
}

// ---- How the call ends, by what the peer answered ----

TEST(Cagir, CevabaGoreDonen) {
    struct Durum {
        const char* ad;
        std::string cevap;  // the body the peer answers id 1 with
        std::string sonuc;
        // Kept apart from kod and mesaj because they cannot tell: the empty error object gives
        // code 0 and no message, the same as the rows without an error, yet it still counts as an
        // error.
        bool hataVar;
        std::int64_t kod;
        std::string mesaj;
    };
    // Result and error are read independently. The row with both returns "[1]" together with error
    // 7, and an answer with neither gives an empty result and no error. The byte-for-byte row
    // keeps its inner spaces and the trailing zero of 2.50, which would be lost if the result were
    // parsed and written out again.
    const std::vector<Durum> durumlar = {
        {"result null", R"({"jsonrpc":"2.0","id":1,"result":null})", "null", false, 0, ""},
        {"result kept byte for byte", R"({"jsonrpc":"2.0","id":1,"result":{ "b" : [1, 2.50] }})",
         R"({ "b" : [1, 2.50] })", false, 0, ""},
        {"neither result nor error", R"({"jsonrpc":"2.0","id":1})", "", false, 0, ""},
        {"error object", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"metot yok"}})", "", true,
         -32601, "metot yok"},
        {"error and result both", R"({"jsonrpc":"2.0","id":1,"result":[1],"error":{"code":7,"message":"m"}})",
         "[1]", true, 7, "m"},
        {"empty error object", R"({"id":1,"error":{}})", "", true, 0, ""},
        {"error null: no error", R"({"id":1,"result":2,"error":null})", "2", false, 0, ""},
        {"no jsonrpc member", R"({"id":1,"result":3})", "3", false, 0, ""},
        {"capitalised member names", R"({"ID":1,"Result":4})", "4", false, 0, ""},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        Hat h;
        // The row supplies the whole body, so it can leave out members or change their case. Its
        // fixed id 1 matches only because this is the first call on a fresh connection.
        h.KarsiBaslat([cevap = d.cevap](const std::string&) { return std::vector<std::string>{hamCercevele(cevap)}; });
        auto [ctx, iptal] = ZamanAsimiyla(nobetli(), nobet);
        auto [sonuc, hata] = h.i->Cagir(ctx, "sor");
        EXPECT_EQ(sonuc, d.sonuc);
        // Checked before the error branch, because an error answer must remove the call's entry
        // just as a result does.
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
        if (!d.hataVar) {
            EXPECT_FALSE(hata) << hata.Error();
            continue;
        }
        ASSERT_TRUE(hata);
        auto hataNesnesi = hata.As<Hata>();
        ASSERT_NE(hataNesnesi, nullptr) << "the peer's error is not a Hata: " << hata.Error();
        EXPECT_EQ(hataNesnesi->Kod, d.kod);
        EXPECT_EQ(hataNesnesi->Mesaj, d.mesaj);
        // The text is built from both fields: -32601 and "metot yok" give "rpc -32601: metot yok",
        // and the empty error object gives "rpc 0: " with nothing after the space.
        EXPECT_EQ(hata.Error(), "rpc " + std::to_string(d.kod) + ": " + d.mesaj);
        // A caller tells local failures apart by comparing with these values, so an error sent by
        // the peer must match none of them.
        for (const Err& e : {ErrKapali, ErrMesgul, ErrZamanAsimi, ErrCerceve, ErrProtokolUyumsuz})
            EXPECT_FALSE(Is(hata, e));
    }
}

TEST(Cagir, HataNesnesiAyniKayittir_MetniKutuphaneninkiyleAyniOlsaBile) {
    Hat h;
    h.KarsiBaslat([](const std::string& govde) {
        // The peer picks its message to read like the library's own closed-connection error. A
        // comparison by text would then take a live connection for a closed one.
        return std::vector<std::string>{hataCercevesi(coz(govde).Id, 5, "protokol: baglanti kapali")};
    });
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "x");
    ASSERT_TRUE(hata);
    EXPECT_NE(hata, ErrKapali) << "identity, not text, decides";
    EXPECT_EQ(hata.Error(), "rpc 5: protokol: baglanti kapali");
    auto a = hata.As<Hata>();
    ASSERT_NE(a, nullptr);
    // As must give access to the object the error already holds, not to a copy. The downcast is
    // valid only because the check above has shown that the error is a Hata.
    EXPECT_EQ(a.get(), static_cast<const Hata*>(hata.get())) << "the error is the record itself";
}

// ---- Failures before anything is sent ----

// After a call that failed before anything was sent: no entry is left, and
// the next call goes out and is answered. Returns the id it went out with,
// -1 if it sent nothing.
std::int64_t sonrakiCagrininIdsi(Hat& h) {
    // This has to come before the call below, which adds and removes an entry of its own.
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u) << "the failed call's entry stayed";
    // The peer must be one that answers, or this call waits until its context ends.
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "sonraki");
    EXPECT_FALSE(hata) << hata.Error();
    // Sonraki returns the oldest request not yet taken. If the failed call did send something, its
    // id comes back here instead, so the caller must not leave earlier requests unread.
    auto g = h.Sonraki();
    return g ? idSayisi(*g) : -1;
}

TEST(Cagir, KodlanamayanParams_YazarinHatasi_IdKullanilmaz) {
    Hat h;
    h.KarsiBaslat(sabitCevap("0"));
    // JSON has no NaN or infinity, and nlohmann's own dump writes them as null. The call must
    // report them rather than send a null the caller never passed.
    for (const double kotu : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        auto [sonuc, hata] = h.i->Cagir(nobetli(), "m", kotu);
        ASSERT_TRUE(hata);
        EXPECT_NE(hata.As<JSONHatasi>(), nullptr) << hata.Error();
        EXPECT_EQ(sonuc, "");
    }
    // Raw params skip the encoder for C++ values but are still parsed, so a member without a value
    // is caught before anything is sent.
    auto [s, hata] = h.i->Cagir(nobetli(), "m", HamJSON{"{\"a\":}"});
    EXPECT_NE(hata.As<JSONHatasi>(), nullptr) << "raw params that are not JSON";
    // Four calls have failed by now, three numbers and one raw text, and the next one must still
    // go out with id 1.
    EXPECT_EQ(sonrakiCagrininIdsi(h), 1) << "a call that failed to encode used an id or sent something";
}

TEST(Cagir, KapaliBaglanti_ErrKapali_KodlamaHatasiOnceGelir) {
    Hat h;
    h.KarsiBaslat();
    h.i->Kapat();
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "m", 1);
    EXPECT_EQ(hata, ErrKapali);
    EXPECT_EQ(sonuc, "");
    // This call has two reasons to fail, a closed connection and params that cannot be encoded.
    // Together with the cancelled context below, it fixes the order of the tests: encoding, then
    // closing, then the context.
    auto [s2, h2] = h.i->Cagir(nobetli(), "m", std::nan(""));
    EXPECT_NE(h2.As<JSONHatasi>(), nullptr) << "encoding is tested before closing: " << h2.Error();
    auto [ctx, iptal] = IptalIle(nobetli());
    iptal();
    EXPECT_EQ(h.i->Cagir(ctx, "m").second, ErrKapali) << "closing is tested before the context";
    // Reading to the end of the stream first makes the next check conclusive: nothing can arrive
    // later, so a wait of 0ms is enough.
    ASSERT_TRUE(h.SonaKadarOku());
    EXPECT_FALSE(h.Sonraki(0ms).has_value());
}

TEST(Cagir, OnAltiBekleyenVarken_OnYedinciHemenErrMesgul_HicbirSeyGitmez_IdKullanilmaz) {
    Hat h;
    h.KarsiBaslat();  // reads and keeps, answers nothing
    std::vector<std::shared_ptr<PostaKutusu<CagriSonucu>>> cagrilar;
    for (int k = 0; k < MaksBekleyen; ++k) cagrilar.push_back(arkadaCagir(h.i, nobetli(), "bekle"));
    // The calls start on threads of their own. Without this wait the call below could find a free
    // place and be accepted.
    ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*h.i) == static_cast<std::size_t>(MaksBekleyen); }));
    std::vector<bool> goruldu(MaksBekleyen + 1, false);
    for (int k = 0; k < MaksBekleyen; ++k) {
        auto g = h.Sonraki();
        ASSERT_TRUE(g.has_value());
        const std::int64_t id = idSayisi(*g);
        // The threads race for their ids, so only the range 1 to 16 is certain, not which request
        // comes first. Taking all sixteen here also means that the next request read below is a
        // new one.
        ASSERT_TRUE(id >= 1 && id <= MaksBekleyen) << *g;
        goruldu[static_cast<std::size_t>(id)] = true;
    }

    const Zaman bas = Saat::now();
    auto [sonuc, hata] = h.i->Cagir(nobetli(1s), "fazla");
    // The context allows a full second, so a call that waited for room would go far past 100ms.
    // The bound tells an immediate refusal from a wait that happened to end.
    EXPECT_LT(Saat::now() - bas, 100ms) << "the 17th call waited";
    EXPECT_EQ(hata, ErrMesgul);
    EXPECT_EQ(sonuc, "");
    EXPECT_EQ(ElSikis(nobetli(1s), *h.i, "0.4.0").second, ErrMesgul) << "the handshake counts like any call";

    // One of the sixteen ends: a new call is accepted and takes the next id.
    // Frames go out in order, so what the refused calls sent would come
    // before it.
    h.Gonder(cevapCercevesi("5", R"("bes")"));
    // The place is free only once the answer has been processed. A call made before that could
    // still be refused with ErrMesgul.
    ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*h.i) == static_cast<std::size_t>(MaksBekleyen - 1); }));
    auto yeni = arkadaCagir(h.i, nobetli(), "yeni");
    auto g = h.Sonraki();
    ASSERT_TRUE(g.has_value()) << "a call after room freed up was not sent";
    EXPECT_EQ(coz(*g).Method, "yeni") << "the refused call sent something";
    // Ids 1 to 16 went to the waiting calls. The two refused ones, "fazla" and the handshake, took
    // none, so this one gets 17.
    EXPECT_EQ(idSayisi(*g), MaksBekleyen + 1) << "the refused calls used ids";
    h.Gonder(cevapCercevesi(std::to_string(MaksBekleyen + 1), "17"));
    auto s = al(*yeni);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->first, "17");

    int bes = 0;
    // This ends the fifteen calls still waiting. The call with id 5 already has its outcome, which
    // closing must not change. Which box holds it depends on the thread race, so the loop looks
    // for its text and counts the matches.
    h.i->Kapat();
    for (auto& c : cagrilar) {
        auto r = al(*c);
        ASSERT_TRUE(r.has_value());
        if (r->first == R"("bes")") {
            ++bes;
            EXPECT_FALSE(r->second);
        } else {
            EXPECT_EQ(r->second, ErrKapali);
        }
    }
    EXPECT_EQ(bes, 1);
}

// CagirYerBekle at the limit: a call waits for a place instead of
// ErrMesgul, goes out when one comes free, and ends with its context or the
// connection like any call.
TEST(Cagir, YerBekleyenCagri_SinirdaYerAcilincaGider_BaglamVeKapanisBitirir) {
    Hat h;
    h.KarsiBaslat();  // reads and keeps, answers nothing
    std::vector<std::shared_ptr<PostaKutusu<CagriSonucu>>> cagrilar;
    for (int k = 0; k < MaksBekleyen; ++k) cagrilar.push_back(arkadaCagir(h.i, nobetli(), "bekle"));
    // Once sixteen requests have been read, all sixteen calls hold a place, so the next one has to
    // wait.
    for (int k = 0; k < MaksBekleyen; ++k) ASSERT_TRUE(h.Sonraki().has_value());

    auto [ctx, iptal] = ZamanAsimiyla(nobetli(), 50ms);
    EXPECT_EQ(h.i->CagirYerBekle(ctx, "gec").second, ErrZamanAsimi) << "no place came free within the context";
    iptal();

    auto bekleyen = std::make_shared<PostaKutusu<CagriSonucu>>();
    // The detached thread may outlive a test that fails, so it keeps its own copy of the client
    // handle and shares the box instead of referring to locals.
    std::thread([i = h.i, bekleyen] { bekleyen->DeneKoy(i->CagirYerBekle(nobetli(), "sabirli")); }).detach();
    h.Gonder(cevapCercevesi("3", "3"));  // one of the sixteen ends
    // All earlier requests have been taken, so if the call that timed out had sent anything, it
    // would show up here in place of "sabirli".
    auto g = h.Sonraki();
    ASSERT_TRUE(g.has_value()) << "the waiting call was not sent when a place came free";
    EXPECT_NE(g->find("\"sabirli\""), std::string::npos) << *g;
    // The id is read from the request because this test does not settle whether the call that
    // timed out used one.
    h.Gonder(cevapCercevesi(std::to_string(idSayisi(*g)), "\"tamam\""));
    auto s = al(*bekleyen);
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->second) << s->second.Error();
    EXPECT_EQ(s->first, "\"tamam\"");

    // Every place taken again; a waiting call ends with the connection.
    cagrilar.push_back(arkadaCagir(h.i, nobetli(), "bekle"));
    // Reading the request shows that the last place is taken again, so the next call cannot be
    // sent at once.
    ASSERT_TRUE(h.Sonraki().has_value());
    auto kapanan = std::make_shared<PostaKutusu<CagriSonucu>>();
    std::thread([i = h.i, kapanan] { kapanan->DeneKoy(i->CagirYerBekle(nobetli(), "kapanacak")); }).detach();
    // Closing may come before or after the thread has begun to wait. Either way the call must end
    // with ErrKapali.
    h.i->Kapat();
    auto k = al(*kapanan);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->second, ErrKapali);
    for (auto& c : cagrilar) ASSERT_TRUE(al(*c).has_value());
}

TEST(Cagir, MaksMesajiAsanIstek_ErrCerceve_KayitSilinir_IdHarcanir) {
    Hat h;
    h.KarsiBaslat(sabitCevap("0"));
    // The text is MaksMesaj letters plus two quotes, so the params alone exceed the limit before
    // the rest of the body is added. It is still valid JSON, so the call gets past encoding and
    // fails on size.
    const std::string buyuk = "\"" + std::string(static_cast<std::size_t>(MaksMesaj), 'a') + "\"";
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "buyuk", HamJSON{buyuk});
    EXPECT_EQ(hata, ErrCerceve);
    EXPECT_EQ(sonuc, "");
    EXPECT_FALSE(h.i->Bitti().Kurulu());
    // Unlike a call that fails to encode, this one had its id before the size was tested: it used
    // 1, so the next call goes out with 2.
    EXPECT_EQ(sonrakiCagrininIdsi(h), 2) << "the oversized call's id was not spent";
}

// ---- Failures while handing over (the writer stuck, the queue full) ----

TEST(Cagir, TeslimBeklerkenKapat_ErrKapali) {
    auto tikali = std::make_shared<TikaliHedef>();
    Hat h(tikali);
    // A fatal failure inside a helper returns only from the helper. The wrapper stops this test
    // too, since the rest means nothing unless the queue is full.
    ASSERT_NO_FATAL_FAILURE(kuyruguDoldur(h, *tikali));
    auto cagri = arkadaCagir(h.i, nobetli(), "sirada");
    // One entry means that the call has registered itself. The requests that fill the queue hold
    // none, or the count would be higher.
    ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*h.i) == 1u; }));
    // What it returns after Kapat, ErrKapali, shows it was still waiting.
    EXPECT_FALSE(al(*cagri, 0ms).has_value()) << "the call did not wait for room";
    h.i->Kapat();
    auto s = al(*cagri);
    ASSERT_TRUE(s.has_value()) << "Kapat did not end the wait to hand over";
    EXPECT_EQ(s->second, ErrKapali);
    EXPECT_EQ(s->first, "");
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    // The writer is let go only after the checks. Freed earlier, it would make room in the queue
    // and the call could be handed over.
    tikali->Birak();
}

TEST(Cagir, TeslimBeklerkenBaglamBiter_ErrZamanAsimi_BaglantiAcikKalir) {
    for (const bool sureyleBiter : {true, false}) {
        SCOPED_TRACE(sureyleBiter ? "deadline" : "cancel");
        auto tikali = std::make_shared<TikaliHedef>();
        Hat h(tikali);
        ASSERT_NO_FATAL_FAILURE(kuyruguDoldur(h, *tikali));
        auto [ctx, iptal] = sureyleBiter ? ZamanAsimiyla(nobetli(), 50ms) : IptalIle(nobetli());
        auto cagri = arkadaCagir(h.i, ctx, "sirada");
        if (!sureyleBiter) {
            // Cancelling before the call has registered would test a context that was over from
            // the start, which is another case.
            ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*h.i) == 1u; }));
            iptal();
        }
        auto s = al(*cagri);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->second, ErrZamanAsimi);
        EXPECT_EQ(s->first, "");
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u) << "the call's entry stayed";
        EXPECT_FALSE(h.i->Bitti().Kurulu()) << "a call that gave up closed the connection";
        tikali->Birak();
    }
}

TEST(Cagir, TeslimBeklerkenYerAcilinca_IstekYazilir) {
    auto tikali = std::make_shared<TikaliHedef>(true);
    Hat h(tikali);
    ASSERT_NO_FATAL_FAILURE(kuyruguDoldur(h, *tikali));
    auto cagri = arkadaCagir(h.i, nobetli(), "sirada");
    ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*h.i) == 1u; }));
    tikali->Birak();  // the stuck write and all after it go through
    // One frame stuck in the write, a full queue behind it, and the request that was waiting for
    // room.
    const int hepsi = 1 + MaksYaziKuyrugu + 1;
    EXPECT_TRUE(olunca([&] { return tikali->Cerceveler() == hepsi; })) << "the waiting request was not handed over";
    EXPECT_FALSE(al(*cagri, 0ms).has_value()) << "the call ended without a response";
    h.i->Kapat();
    auto s = al(*cagri);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->second, ErrKapali);
}

// ---- Failures while waiting for the response ----

TEST(Cagir, CevapBeklerkenBaglamBiter_ErrZamanAsimi_GecCevapDusurulur) {
    for (const bool sureyleBiter : {true, false}) {
        SCOPED_TRACE(sureyleBiter ? "deadline" : "cancel");
        Hat h;
        h.KarsiBaslat();
        auto [ctx, iptal] = sureyleBiter ? ZamanAsimiyla(nobetli(), 50ms) : IptalIle(nobetli());
        auto cagri = arkadaCagir(h.i, ctx, "yavas");
        // Seeing the request first places the failure in the wait for the answer and not in the
        // handing over.
        auto g = h.Sonraki();
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(idSayisi(*g), 1);
        if (!sureyleBiter) iptal();
        auto s = al(*cagri);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->second, ErrZamanAsimi);
        EXPECT_EQ(s->first, "");
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);

        auto ikinci = arkadaCagir(h.i, nobetli(), "sonraki");
        auto g2 = h.Sonraki();
        ASSERT_TRUE(g2.has_value());
        EXPECT_EQ(idSayisi(*g2), 2);
        // The answer to the abandoned call goes first. Its entry is gone, so it must be dropped; a
        // client that matched answers by arrival would give "gec" to call 2.
        h.Gonder(cevapCercevesi("1", R"("gec")"));
        h.Gonder(cevapCercevesi("2", R"("dogru")"));
        auto s2 = al(*ikinci);
        ASSERT_TRUE(s2.has_value());
        EXPECT_FALSE(s2->second);
        EXPECT_EQ(s2->first, R"("dogru")") << "the late response reached another call";
    }
}

TEST(Cagir, CevapBeklerkenKapat_ErrKapaliBosSonuc) {
    Hat h;
    h.KarsiBaslat();
    // An hour away, so only Kapat can end the call within the test.
    auto [ctx, iptal] = ZamanAsimiyla(nobetli(), 1h);
    auto cagri = arkadaCagir(h.i, ctx, "bekle");
    ASSERT_TRUE(h.Sonraki().has_value());
    h.i->Kapat();
    auto s = al(*cagri);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->second, ErrKapali);
    EXPECT_EQ(s->first, "");
}

TEST(Cagir, BaglamBastanBitmisse_ErrZamanAsimi_KayitKalmaz_IdHarcanir) {
    Hat h;
    h.KarsiBaslat();  // answers nothing
    auto [ctx, iptal] = IptalIle(nobetli());
    iptal();
    auto [sonuc, hata] = h.i->Cagir(ctx, "gec");
    EXPECT_EQ(hata, ErrZamanAsimi);
    EXPECT_EQ(sonuc, "");
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    // The same case by deadline: one that passed a second ago must end the call as a cancelled
    // context does.
    auto [gecmis, gIptal] = SonAnIle(nobetli(), Saat::now() - 1s);
    EXPECT_EQ(h.i->Cagir(gecmis, "gec").second, ErrZamanAsimi);
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    // Whether or not those two requests were queued, they spent ids 1 and 2.
    auto sonraki = arkadaCagir(h.i, nobetli(), "sonraki");
    // None, one or both of the earlier requests may come first, so the loop skips up to id 3. A
    // higher id would mean that one call had spent more than one.
    for (;;) {
        auto g = h.Sonraki();
        ASSERT_TRUE(g.has_value());
        const std::int64_t id = idSayisi(*g);
        ASSERT_LE(id, 3);
        if (id == 3) break;
    }
    h.Gonder(cevapCercevesi("3", "3"));
    auto s = al(*sonraki);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->first, "3");
}

// Race: an already-done context against a peer that answers at once: the
// call may return the response if it is already there, or ErrZamanAsimi;
// either way its entry is gone and nothing else is returned.
TEST(Cagir, BaglamBastanBitmisse_CevapHazirsaOnuDonebilir) {
    Hat h;
    h.KarsiBaslat(sabitCevap(R"("hizli")"), false);
    auto [ctx, iptal] = IptalIle(nobetli());
    iptal();
    // Repeating gives both outcomes a chance to occur, as a single round would mostly show just
    // one of them.
    for (int k = 0; k < 50; ++k) {
        auto [sonuc, hata] = h.i->Cagir(ctx, "x");
        if (hata) {
            EXPECT_EQ(hata, ErrZamanAsimi);
            EXPECT_EQ(sonuc, "");
        } else {
            EXPECT_EQ(sonuc, R"("hizli")");
        }
        // Checked in every round, because entries left behind would add up to the limit of sixteen
        // and turn later calls into ErrMesgul.
        ASSERT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    }
}

}  // namespace
}  // namespace protokol::deneme
