// The connection object: closing, what the reader thread does with each
// kind of incoming message, the handler, the input it reads through, and
// replies with `Yanitla`.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bozuk_cerceveler.hpp"
#include "istemci_icerisi.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// A handler that passes every message into a queue the test reads.
struct Toplayici {
    // The queue is given 256 places and no test here sends its collector more than 40 messages, so
    // the handler can ignore what DeneKoy returns.
    std::shared_ptr<Kuyruk<Mesaj>> gelen = std::make_shared<Kuyruk<Mesaj>>(256);
    Isleyici Isleyicisi() const {
        // Captures a copy of the shared pointer, not the Toplayici itself, so the handler running
        // on the reader thread stays valid even if the collector is destroyed before the
        // connection.
        return [gelen = gelen](Mesaj m) { gelen->DeneKoy(m); };
    }
    // Gives an empty optional when nothing arrives within `d`, so a caller must test it before
    // use; the default `nobet` turns a lost message into a failed test and not a hang.
    std::optional<Mesaj> Sonraki(Saat::duration d = nobet) { return al(*gelen, d); }
};

// ---- Closing ----

TEST(Istemci, KapatIkiKezZararsiz_BittiKurulur_SonrakiCagrilarReddedilir) {
    Hat h;
    h.KarsiBaslat();
    EXPECT_FALSE(h.i->Bitti().Kurulu());
    h.i->Kapat();
    EXPECT_TRUE(h.i->Bitti().Kurulu());
    h.i->Kapat();
    // The signal stays set once set, so a wait of 0 ms already succeeds, after the second Kapat as
    // after the first.
    EXPECT_TRUE(h.i->Bitti().BekleSure(0ms));

    auto [sonuc, hata] = h.i->Cagir(nobetli(), "ping");
    EXPECT_EQ(hata, ErrKapali);
    EXPECT_EQ(sonuc, "");
    EXPECT_EQ(h.i->Yanitla("1", 5), ErrKapali);
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    // The output is read to its end first. Only then does an empty queue at 0 ms prove that
    // neither the refused call nor the refused reply was written, and not merely that it has yet
    // to be read.
    ASSERT_TRUE(h.SonaKadarOku());
    EXPECT_FALSE(h.Sonraki(0ms).has_value()) << "something was written after the close";
}

TEST(Istemci, Kapat_OnAltiBekleyenCagriyiErrKapaliIleBitirir) {
    Hat h;
    h.KarsiBaslat();  // reads, never answers
    std::vector<std::shared_ptr<PostaKutusu<CagriSonucu>>> cagrilar;
    // MaksBekleyen calls fill the pending table, so Kapat has as many entries to end as the table
    // can hold.
    for (int k = 0; k < MaksBekleyen; ++k) cagrilar.push_back(arkadaCagir(h.i, nobetli(), "bekle"));
    // Closing before every call has registered would let a late one fail at the closed check, and
    // the test would no longer show that Kapat ends calls which are already waiting.
    ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*h.i) == static_cast<std::size_t>(MaksBekleyen); }));
    for (int k = 0; k < MaksBekleyen; ++k) ASSERT_TRUE(h.Sonraki().has_value()) << "request " << k << " not written";

    h.i->Kapat();
    // Counted as soon as Kapat returns: the table must be empty by then, not at some later time
    // when the sixteen callers have all woken.
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u) << "Kapat left entries in the pending table";
    for (auto& c : cagrilar) {
        auto s = al(*c);
        ASSERT_TRUE(s.has_value()) << "a pending call did not end on Kapat";
        EXPECT_EQ(s->second, ErrKapali);
        EXPECT_EQ(s->first, "");
    }
}

TEST(Istemci, IsleyiciIcindenKapat) {
    Hat h([](Istemci& i) -> Isleyici {
        return [&i](Mesaj m) {
            if (m.Method == "kapat") i.Kapat();
        };
    });
    h.KarsiBaslat();
    auto cagri = arkadaCagir(h.i, nobetli(), "bekle");
    ASSERT_TRUE(h.Sonraki().has_value());
    h.Gonder(istekCercevesi("", "kapat"));
    EXPECT_TRUE(h.i->Bitti().BekleSure(nobet)) << "Kapat from the handler did not close";
    auto s = al(*cagri);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->second, ErrKapali);
}

// Race: Kapat on several threads at once, with calls pending: every pending
// call ends with ErrKapali, none hangs, the table ends empty.
TEST(Istemci, AyniAndaBirkacIpliktenKapat) {
    // A single round would usually run the threads in the same order; twenty give the scheduler a
    // chance to overlap the Kapat calls differently.
    for (int tur = 0; tur < 20; ++tur) {
        Hat h;
        h.KarsiBaslat({}, false);
        std::vector<std::shared_ptr<PostaKutusu<CagriSonucu>>> cagrilar;
        for (int k = 0; k < 6; ++k) cagrilar.push_back(arkadaCagir(h.i, nobetli(), "bekle"));
        ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*h.i) == 6u; }));
        auto basla = std::make_shared<Sinyal>();
        std::vector<std::function<void()>> kapatanlar;
        for (int k = 0; k < 4; ++k)
            kapatanlar.emplace_back([i = h.i, basla] {
                // Holds all four threads at one point so that they enter Kapat as close together
                // as possible. The wait has a limit, so a thread does not stay for ever if the
                // test gives up before setting the signal.
                basla->BekleKadar(Saat::now() + nobet);
                i->Kapat();
            });
        auto bitti = std::make_shared<PostaKutusu<bool>>();
        // hepsiBiter waits for the four functions, and they wait for `basla`, which this test
        // thread sets below. Run on the test thread it would block before the signal was ever set,
        // so it gets a thread of its own and reports through the box.
        std::thread([kapatanlar, bitti] { bitti->DeneKoy(hepsiBiter(kapatanlar)); }).detach();
        basla->Kur();
        auto b = al(*bitti);
        ASSERT_TRUE(b.has_value() && *b) << "a Kapat hung";
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
        for (auto& c : cagrilar) {
            auto s = al(*c);
            ASSERT_TRUE(s.has_value()) << "round " << tur;
            EXPECT_EQ(s->second, ErrKapali);
        }
    }
}

// Race: Cagir registering its entry while another thread runs Kapat; the
// call must end with ErrKapali whichever comes first, never wait for ever.
TEST(Istemci, KapatCagirlaYarisir) {
    for (int tur = 0; tur < 40; ++tur) {
        Hat h;
        h.KarsiBaslat({}, false);  // reads, never answers
        std::vector<std::shared_ptr<PostaKutusu<CagriSonucu>>> cagrilar;
        for (int k = 0; k < 4; ++k) cagrilar.push_back(arkadaCagir(h.i, nobetli(), "yaris"));
        // Even rounds give the callers a moment to register first, odd rounds close at once, so
        // that Kapat lands on both sides of the registration.
        if (tur % 2 == 0) std::this_thread::yield();
        h.i->Kapat();
        for (auto& c : cagrilar) {
            auto s = al(*c);
            ASSERT_TRUE(s.has_value()) << "a call racing Kapat never ended, round " << tur;
            EXPECT_EQ(s->second, ErrKapali);
        }
        // By now every call has returned. An entry still here would be one registered after Kapat
        // had emptied the table, which nothing would complete any more.
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    }
}

// A call is pending when `kes` ends or spoils the connection's input: the
// call gets ErrKapali, the connection is closed with `neden` as its reason,
// later calls get ErrKapali, and no entry stays.
void bekleyenCagriyiBitirir(const std::function<void(Hat&)>& kes, const Err& neden) {
    Hat h;
    h.KarsiBaslat();
    auto cagri = arkadaCagir(h.i, nobetli(), "bekle");
    // Reading the request's frame shows that the call has been sent and is waiting before `kes`
    // touches the input.
    ASSERT_TRUE(h.Sonraki().has_value());
    // A failed ASSERT inside `kes` returns only from `kes`. This wrapper makes the helper stop
    // too, so it does not go on to judge a connection whose input was never cut as intended.
    ASSERT_NO_FATAL_FAILURE(kes(h));
    auto s = al(*cagri);
    ASSERT_TRUE(s.has_value()) << "the pending call outlived the end of the input";
    EXPECT_EQ(s->second, ErrKapali);
    // Neither this signal nor the reason below is waited for. The connection must therefore have
    // set both by the time a pending call receives ErrKapali, and a caller woken by that error may
    // read the reason at once.
    EXPECT_TRUE(h.i->Bitti().Kurulu());
    EXPECT_EQ(h.i->KapanisNedeni(), neden) << h.i->KapanisNedeni().Error();
    EXPECT_EQ(h.i->Cagir(nobetli(), "sonra").second, ErrKapali);
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
}

// The input ends or fails under a pending call: its closing reason is the
// input's.
// A closing-signal listener that asks the connection why it closed: the
// signal is set outside the connection's lock, so neither waits for the
// other. Both ways of closing run the listener on their own thread.
TEST(Istemci, KapanisDinleyicisiBaglantiyaDonebilir) {
    // The promise can be set only once: a second Uyan would throw inside a noexcept function and
    // end the process. That is why each round makes a new listener.
    struct Soran final : Dinleyici {
        Istemci* i = nullptr;
        std::promise<Err> neden;
        void Uyan() noexcept override { neden.set_value(i->KapanisNedeni()); }
    };
    const bool kendimiz[] = {true, false};
    for (bool kapatan : kendimiz) {
        SCOPED_TRACE(kapatan ? "closed by Kapat" : "closed by the end of the input");
        Hat h;
        h.KarsiBaslat();
        Soran s;
        s.i = h.i.get();
        auto sonuc = s.neden.get_future();
        // Registered while the connection is still open, so that Uyan has to run out of the
        // closing itself, on the thread that sets the signal.
        ASSERT_TRUE(h.i->Bitti().Dinle(s));
        // Off the test's thread, so that a deadlock fails the test instead
        // of hanging it.
        std::thread kapatici([i = h.i, w = h.karsiYazan, kapatan] {
            if (kapatan) i->Kapat();
            else w->Kapat(Err());
        });
        if (sonuc.wait_for(nobet) != std::future_status::ready) {
            kapatici.detach();  // stuck for good: it holds its own references
            FAIL() << "the listener waited for the connection's lock";
        }
        kapatici.join();
        // A connection closed by its own Kapat has an empty reason. When the peer's output ends
        // without an error the reason is ErrAkisSonu, though the peer passed an empty Err.
        EXPECT_EQ(sonuc.get(), kapatan ? Err() : ErrAkisSonu);
        // `s` is declared after `h` and so destroyed before it at the end of the round; the
        // listener is taken off the signal while both still exist.
        h.i->Bitti().Birak(s);
    }
}

TEST(Istemci, GirdiBitinceVeyaBozulunca_BekleyenCagriErrKapaliAlir) {
    // An error known only to this test: finding it again as the closing reason shows that a read
    // error is passed on as it is and not replaced by a general one.
    const Err okumaHatasi = MetinHatasi("deneme: okuma bozuldu");
    struct Durum {
        const char* ad;
        Err kapanis;  // how the peer closes its end
        Err neden;    // the connection's closing reason then
    };
    const Durum durumlar[] = {
        {"the peer ends its output", Err(), ErrAkisSonu},
        {"a read error", okumaHatasi, okumaHatasi},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        bekleyenCagriyiBitirir([&](Hat& h) { h.karsiYazan->Kapat(d.kapanis); }, d.neden);
    }
}

// A malformed frame, or an input that ends inside a frame, closes the
// connection and fails the pending call.
TEST(Istemci, BozukCerceveBaglantiyiKapatir) {
    struct Durum {
        const char* ad;
        std::string girdi;
        bool sonraKapat;  // the peer then ends its output: the input stops there
        Err neden;        // the connection's closing reason
    };
    // Rows with `sonraKapat` false must close the connection by their bytes alone, with the pipe
    // still open. The others are correct as far as they go, so only the end reveals the fault.
    // Where it falls decides the error: inside the header it is ErrAkisSonu, but after a complete
    // header promising 10 bytes, with only the 2 of "{}" delivered, it is ErrBeklenmeyenAkisSonu.
    std::vector<Durum> durumlar = {
        {"body an array", hamCercevele("[1]"), false, ErrCerceve},
        {"method a number", hamCercevele(R"({"jsonrpc":"2.0","method":1})"), false, ErrCerceve},
        {"length not a number", "Content-Length: abc\r\n\r\n{}", false, ErrCerceve},
        {"peer ends inside a header line", "Content-Le", true, ErrAkisSonu},
        {"peer ends inside the header block", "Content-Length: 10\r\n", true, ErrAkisSonu},
        {"peer ends inside the body", "Content-Length: 10\r\n\r\n{}", true, ErrBeklenmeyenAkisSonu},
    };
    // The shared table of malformed frames joins the rows above; each of its entries must give
    // ErrCerceve without the peer ending its output.
    for (const BozukCerceve& b : bozukCerceveler) durumlar.push_back({b.ad, std::string(b.bayt), false, ErrCerceve});
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        bekleyenCagriyiBitirir(
            [&](Hat& h) {
                // Written in the background, because the connection may stop reading at the
                // malformed part, and a write on this thread could then wait for a reader that is
                // gone.
                auto yazildi = h.ArkadaGonder(d.girdi);
                if (!d.sonraKapat) return;
                // The whole input must have gone through before the pipe is closed; otherwise it
                // might end earlier than the row says and give another closing reason.
                ASSERT_TRUE(al(*yazildi).has_value());
                h.karsiYazan->Kapat();
            },
            d.neden);
    }
}

TEST(Istemci, YazmaHatasiBaglantiyiKapatir_CerceveTekrarYazilmaz) {
    // Room for the first request only: {"jsonrpc":"2.0","id":1,"method":"a"}
    // is 37 bytes, its frame 59.
    auto cikis = std::make_shared<BozukHedef>(59);
    // The 22 bytes beside the body are the header: "Content-Length: 37" is 18 and two line ends
    // are 4. The second request finds no room left, so its write is the one that fails.
    Hat h(cikis);
    auto birinci = arkadaCagir(h.i, nobetli(), "a");
    // Without this wait the second request could reach the sink first, and which call had its
    // write fail would be left to chance.
    ASSERT_TRUE(olunca([&] { return cikis->Yazilanlar().size() == 1u; })) << "the first request was not written";
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "ikinci");
    EXPECT_EQ(hata, ErrKapali) << "the call whose write failed";
    EXPECT_EQ(sonuc, "");
    auto s = al(*birinci);
    ASSERT_TRUE(s.has_value()) << "the call pending before the failed write did not end";
    EXPECT_EQ(s->second, ErrKapali);
    EXPECT_TRUE(h.i->Bitti().Kurulu());
    EXPECT_EQ(h.i->Cagir(nobetli(), "sonra").second, ErrKapali);
    EXPECT_EQ(h.i->Yanitla("1"), ErrKapali);
    // Once the writer thread has ended nothing more can be written.
    ASSERT_TRUE(h.i->YazmaBitti().BekleSure(nobet)) << "the writer thread did not end after a failed write";
    // One failed write and one written frame account for all the sink saw. A retry of the failed
    // frame, or an attempt at a later one, would raise the first count to 2.
    EXPECT_EQ(cikis->Basarisiz(), 1) << "the writer wrote on after a failed write";
    EXPECT_EQ(cikis->Yazilanlar().size(), 1u);
}

TEST(Istemci, YazmaHatasindanSonraYazmaDurur) {
    auto cikis = std::make_shared<BozukHedef>(0);  // every write fails
    Hat h(cikis);
    // Succeeds although every write fails: Yanitla only queues the frame, and the failure appears
    // later on the writer thread. No request with id 1 ever came either; the connection does not
    // match replies against requests.
    EXPECT_FALSE(h.i->Yanitla("1"));
    // The failure happens on another thread, so closing is waited for here and not checked at
    // once.
    EXPECT_TRUE(h.i->Bitti().BekleSure(nobet)) << "a failed write did not close the connection";
    for (int k = 0; k < 5; ++k) EXPECT_EQ(h.i->Yanitla(std::to_string(k)), ErrKapali);
    ASSERT_TRUE(h.i->YazmaBitti().BekleSure(nobet)) << "the writer thread did not end after a failed write";
    EXPECT_EQ(cikis->Basarisiz(), 1);
}

// A sink that throws instead of reporting an error.
class FirlatanHedef final : public Hedef {
public:
    // Called on the writer thread. An exception that left the thread's function would end the
    // whole process, so the connection has to catch it and treat it as a failed write.
    std::pair<std::size_t, Err> Yaz(std::string_view) override { throw std::runtime_error("hedef patladi"); }
};

// A source that throws instead of reporting an error, after `kalan` bytes.
class FirlatanKaynak final : public Kaynak {
public:
    explicit FirlatanKaynak(std::string bayt) : bayt_(std::move(bayt)) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        // Throws only once everything has been handed out, so the complete message at the front is
        // delivered before the input breaks.
        if (bayt_.empty()) throw std::runtime_error("kaynak patladi");
        // Gives no more than the caller has room for and no more than is left; the rest waits for
        // the next read, so the frame may arrive in several pieces.
        const std::size_t n = std::min(tampon.size(), bayt_.size());
        std::copy_n(bayt_.begin(), n, tampon.begin());
        bayt_.erase(0, n);
        return {n, Err()};
    }

private:
    std::string bayt_;
};

TEST(Istemci, FirlatanHedefYazmaHatasiSayilir_BaglantiKapanir) {
    Hat h(std::make_shared<FirlatanHedef>());
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "m");
    EXPECT_EQ(hata, ErrKapali);
    EXPECT_TRUE(h.i->Bitti().Kurulu());
    // The caller gets plain ErrKapali; what the sink threw is kept only in the closing reason, as
    // the exception's text behind a fixed prefix.
    EXPECT_EQ(h.i->KapanisNedeni().Error(), "cikti akisi istisna firlatti: hedef patladi");
}

TEST(Istemci, FirlatanKaynakBaglantiyiKapatir) {
    Toplayici t;
    auto i = Yeni(std::make_shared<FirlatanKaynak>(istekCercevesi("", "once")), std::make_shared<AtikHedef>(),
                  t.Isleyicisi());
    auto m = t.Sonraki();
    ASSERT_TRUE(m.has_value()) << "the message before the throw was lost";
    EXPECT_EQ(m->Method, "once");
    // The source throws on a read after the one that completed the message, so the handler may
    // have run before the connection is closed. Hence the wait.
    EXPECT_TRUE(i->Bitti().BekleSure(nobet)) << "a source that threw did not close the connection";
    EXPECT_EQ(i->Cagir(nobetli(), "sonra").second, ErrKapali);
    EXPECT_EQ(i->KapanisNedeni().Error(), "girdi akisi istisna firlatti: kaynak patladi");
}

// ---- What the reader thread does with each message ----

TEST(Istemci, IstekBekleyenIdIleGelirse_IsleyiciyeGider_CagriBeklemeyeDevamEder) {
    Toplayici t;
    Hat h(t.Isleyicisi());
    h.KarsiBaslat();
    auto cagri = arkadaCagir(h.i, nobetli(), "ping");
    auto istek = h.Sonraki();
    ASSERT_TRUE(istek.has_value());
    // Ids are handed out from 1 on each connection; the frames below are written by hand with "1"
    // and depend on it.
    ASSERT_EQ(idSayisi(*istek), 1);

    // The peer numbers its own requests, so its id 1 has nothing to do with ours. The method is
    // what makes this a request; looking up the id first would wrongly complete the pending call.
    h.Gonder(istekCercevesi("1", "ters", "[1]"));
    auto m = t.Sonraki();
    ASSERT_TRUE(m.has_value()) << "the request did not reach the handler";
    EXPECT_EQ(m->Method, "ters");
    EXPECT_EQ(m->Id, "1");
    EXPECT_EQ(m->Params, "[1]");
    // A wait of 0 ms is enough: the handler already has the message, so the reader has decided
    // where it goes.
    EXPECT_FALSE(al(*cagri, 0ms).has_value()) << "a request completed a pending call";
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 1u);

    h.Gonder(cevapCercevesi("1", R"("dogru")"));
    auto s = al(*cagri);
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->second);
    EXPECT_EQ(s->first, R"("dogru")");
}

TEST(Istemci, NeMetotNeIdOlanMesajIsleyiciyeGider) {
    Toplayici t;
    Hat h(t.Isleyicisi());
    // None of these four has an id, so none is a response, not even the one that carries a result.
    // A body of null is taken as an empty message and does not close the connection, unlike the
    // array body among the malformed frames.
    h.Gonder(hamCercevele(R"({"jsonrpc":"2.0","params":[1]})"));
    h.Gonder(hamCercevele(R"({"result":5})"));
    h.Gonder(hamCercevele("{}"));
    h.Gonder(hamCercevele("null"));
    auto m = t.Sonraki();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Method, "");
    EXPECT_EQ(m->Id, "");
    EXPECT_EQ(m->Params, "[1]");
    m = t.Sonraki();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Result, "5");
    ASSERT_TRUE(t.Sonraki().has_value()) << "the empty object";
    ASSERT_TRUE(t.Sonraki().has_value()) << "the null body";
}

TEST(Istemci, BildirimIsleyiciyeGider_CiktiAtilsaBile) {
    Toplayici t;
    auto [okuyan, yazan] = BoruYap();
    auto i = Yeni(okuyan, std::make_shared<AtikHedef>(), t.Isleyicisi());
    Mesaj bildirim;
    bildirim.Method = "olay";
    bildirim.Params = R"({"x":1})";
    // Sent from a thread with its own reference to the pipe, as the write may have to wait until
    // the connection reads.
    std::thread([yazan = yazan, c = cercevele(bildirim)] { yazan->Yaz(c); }).detach();
    auto m = t.Sonraki();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Method, "olay");
    EXPECT_EQ(m->Params, R"({"x":1})");
    EXPECT_EQ(m->Id, "");
    // The test never set this member; the version is there in what the handler receives all the
    // same.
    EXPECT_EQ(m->JSONRPC, "2.0");
    i->Kapat();
    yazan->Kapat();
}

// A connection whose handler only counts what reaches it (no response
// should), and a peer that keeps what the connection writes.
struct SayanHat {
    SayanHat() { h.KarsiBaslat(); }
    // Must stay declared before `h`: members are initialised in this order, and the handler given
    // to `h` copies this pointer. The constructor's body starts the peer only after both exist.
    std::shared_ptr<std::atomic<int>> isleyiciSayaci = std::make_shared<std::atomic<int>>(0);
    Hat h{[s = isleyiciSayaci](Mesaj) { s->fetch_add(1); }};
};

TEST(Istemci, EslesmeyenCevaplarDusurulur) {
    SayanHat sh;
    Hat& h = sh.h;
    auto cagri = arkadaCagir(h.i, nobetli(), "ping");
    ASSERT_TRUE(h.Sonraki().has_value());

    struct Durum {
        const char* ad;
        std::string id;
    };
    // The pending call has id 1, and only the plain integer 1 may complete it. "1.0" and "1e0"
    // equal it in value but are written differently. 18446744073709551617 is 2^64 + 1, which would
    // become 1 if it were cut to 64 bits.
    const Durum durumlar[] = {
        {"the pending id as a string", R"("1")"},
        {"null", "null"},
        {"a fraction", "1.0"},
        {"an exponent", "1e0"},
        {"never handed out", "99"},
        {"zero", "0"},
        {"negative", "-1"},
        {"out of range", "18446744073709551617"},
        {"a boolean", "true"},
        {"an array", "[1]"},
        {"an object", R"({"id":1})"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        h.Gonder(cevapCercevesi(d.id, R"("yanlis")"));
    }
    h.Gonder(hataCercevesi("\"1\"", -1, "yanlis"));
    // The reader may not have reached the frames yet, so this catches only an early mistake. The
    // proof comes below: frames are handled in order, so a wrong one that matched would have
    // completed the call before "dogru" did.
    EXPECT_FALSE(al(*cagri, 0ms).has_value());
    h.Gonder(cevapCercevesi("1", R"("dogru")"));
    auto s = al(*cagri);
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->second) << "a dropped response reached the call";
    EXPECT_EQ(s->first, R"("dogru")");
    // The last response has completed the call, so the reader is past all the frames before it and
    // the count is final.
    EXPECT_EQ(sh.isleyiciSayaci->load(), 0) << "a response reached the handler";
    EXPECT_FALSE(h.i->Bitti().Kurulu()) << "a dropped response closed the connection";
}

// What tells a response is an empty method and a present id, nothing else:
// an empty or null "method" and no "jsonrpc" still make a response.
TEST(Istemci, BosMetotluVeIdliMesajCevaptir) {
    struct Durum {
        const char* ad;
        const char* govde;  // the response; the rows' calls go out with ids 1 and 2
        const char* sonuc;
    };
    const Durum durumlar[] = {
        {"an empty method", R"({"id":1,"method":"","result":"bos"})", R"("bos")"},
        {"a null method, no jsonrpc 2.0", R"({"jsonrpc":"1.0","id":2,"method":null,"result":"null"})", R"("null")"},
    };
    // All rows share one connection, so their calls get ids 1 and 2 in turn. A row that is moved
    // or added needs the id of its place in the table.
    SayanHat sh;
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto c = arkadaCagir(sh.h.i, nobetli(), "cagri");
        ASSERT_TRUE(sh.h.Sonraki().has_value());
        sh.h.Gonder(hamCercevele(d.govde));
        auto s = al(*c);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->first, d.sonuc);
    }
    EXPECT_EQ(sh.isleyiciSayaci->load(), 0);
}

TEST(Istemci, AyniIdIcinIkinciCevapDusurulur) {
    SayanHat sh;
    Hat& h = sh.h;
    auto birinci = arkadaCagir(h.i, nobetli(), "bir");
    ASSERT_TRUE(h.Sonraki().has_value());
    h.Gonder(cevapCercevesi("1", "1"));
    auto s1 = al(*birinci);
    ASSERT_TRUE(s1.has_value());
    EXPECT_EQ(s1->first, "1");

    auto ikinci = arkadaCagir(h.i, nobetli(), "iki");
    auto istek = h.Sonraki();
    ASSERT_TRUE(istek.has_value());
    EXPECT_EQ(idSayisi(*istek), 2);
    // The entry for id 1 went away with its first response, and its number is not given out again.
    // The repeated response therefore finds no entry and must not fall to the call now pending as
    // id 2.
    h.Gonder(cevapCercevesi("1", R"("tekrar")"));
    h.Gonder(cevapCercevesi("2", "2"));
    auto s2 = al(*ikinci);
    ASSERT_TRUE(s2.has_value());
    EXPECT_FALSE(s2->second);
    EXPECT_EQ(s2->first, "2");
    EXPECT_EQ(sh.isleyiciSayaci->load(), 0);
}

TEST(Istemci, IsleyiciYokkenIstekDusurulur_HicbirSeyYazilmaz) {
    Hat h;  // no handler
    h.KarsiBaslat([](const std::string& govde) {
        Mesaj m = coz(govde);
        return std::vector<std::string>{cevapCercevesi(m.Id, "true")};
    });
    // Sent before the two calls: their responses arrive behind these frames, so once the calls
    // return, both have been read and dropped. Anything written for them would show up among the
    // frames checked below.
    h.Gonder(istekCercevesi("5", "sor", "{}"));
    h.Gonder(istekCercevesi("", "bildir"));
    auto [s1, h1] = h.i->Cagir(nobetli(), "bir");
    EXPECT_FALSE(h1);
    auto [s2, h2] = h.i->Cagir(nobetli(), "iki");
    EXPECT_FALSE(h2);
    // Everything the connection wrote, in order: the two requests, nothing else.
    auto g1 = h.Sonraki();
    auto g2 = h.Sonraki();
    ASSERT_TRUE(g1.has_value() && g2.has_value());
    EXPECT_EQ(*g1, R"({"jsonrpc":"2.0","id":1,"method":"bir"})");
    EXPECT_EQ(*g2, R"({"jsonrpc":"2.0","id":2,"method":"iki"})");
    ASSERT_TRUE(h.SonaKadarOku());
    EXPECT_FALSE(h.Sonraki(0ms).has_value());
}

TEST(Istemci, IsleyiciIstisnaFirlatinca_OkumaSurer) {
    Toplayici t;
    Hat h([gelen = t.gelen](Mesaj m) {
        if (m.Method == "patla") throw std::runtime_error("isleyici patladi");
        // Not derived from std::exception, so a catch for that type alone would miss it and the
        // reader thread would end the process.
        if (m.Method == "garip") throw 42;
        gelen->DeneKoy(m);
    });
    h.KarsiBaslat([](const std::string& govde) {
        return std::vector<std::string>{cevapCercevesi(coz(govde).Id, "0")};
    });
    h.Gonder(istekCercevesi("", "patla"));
    h.Gonder(istekCercevesi("3", "garip"));
    h.Gonder(istekCercevesi("", "sonraki"));
    // The two messages that threw never reached the queue, so the first one in it has to be
    // "sonraki".
    auto m = t.Sonraki();
    ASSERT_TRUE(m.has_value()) << "reading stopped after the handler threw";
    EXPECT_EQ(m->Method, "sonraki");
    EXPECT_FALSE(h.i->Bitti().Kurulu());
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "hala");
    EXPECT_FALSE(hata);
    EXPECT_EQ(sonuc, "0");
}

TEST(Istemci, IsleyiciYanitlaIleCevaplar) {
    auto hatalar = std::make_shared<Kuyruk<Err>>(8);
    Hat h([hatalar](Istemci& i) -> Isleyici {
        return [&i, hatalar](Mesaj m) {
            const nlohmann::json p = nlohmann::json::parse(m.Params);
            Err e = i.Yanitla(m.Id, p[0].get<int>() + p[1].get<int>());
            hatalar->DeneKoy(e);
        };
    });
    h.KarsiBaslat();
    h.Gonder(istekCercevesi("9", "topla", "[2,3]"));
    h.Gonder(istekCercevesi(R"("x")", "topla", "[4,5]"));
    auto g1 = h.Sonraki();
    auto g2 = h.Sonraki();
    ASSERT_TRUE(g1.has_value() && g2.has_value()) << "the handler's replies were not written";
    EXPECT_EQ(*g1, R"({"jsonrpc":"2.0","id":9,"result":5})");
    EXPECT_EQ(*g2, R"({"jsonrpc":"2.0","id":"x","result":9})");
    for (int k = 0; k < 2; ++k) {
        auto e = al(*hatalar);
        ASSERT_TRUE(e.has_value());
        EXPECT_FALSE(*e);
    }
}

TEST(Istemci, IsleyiciAyniAndaIkiKezCalismaz_SiraKorunur) {
    auto icerde = std::make_shared<std::atomic<int>>(0);
    auto enCok = std::make_shared<std::atomic<int>>(0);
    Toplayici t;
    Hat h([icerde, enCok, gelen = t.gelen](Mesaj m) {
        const int n = icerde->fetch_add(1) + 1;
        int e = enCok->load();
        // Raises the maximum without a lock. A failed exchange loads the current value into `e`,
        // so the loop ends when `n` has been stored or another run has recorded at least as much.
        while (n > e && !enCok->compare_exchange_weak(e, n)) {}
        // Stretches each run, so that a second one started alongside would very likely be inside
        // at the same time and push the maximum to 2.
        std::this_thread::sleep_for(200us);
        icerde->fetch_sub(1);
        gelen->DeneKoy(m);
    });
    constexpr int adet = 40;
    for (int k = 0; k < adet; ++k) h.ArkadaGonder(istekCercevesi("", "sira", std::to_string(k)));
    // The writes above race each other, so arrival order is theirs; read
    // what arrived and check that every one came once.
    std::vector<int> goruldu(adet, 0);
    for (int k = 0; k < adet; ++k) {
        auto m = t.Sonraki();
        ASSERT_TRUE(m.has_value()) << "after " << k << " messages";
        // Each message carries its number as its params: "7" raises place 7. A lost message leaves
        // a 0 and a doubled one a 2.
        ++goruldu[static_cast<std::size_t>(std::stoi(m->Params))];
    }
    for (int k = 0; k < adet; ++k) EXPECT_EQ(goruldu[static_cast<std::size_t>(k)], 1) << k;
    EXPECT_EQ(enCok->load(), 1) << "the handler ran twice at the same time";
}

TEST(Istemci, MesajlarGelisSirasiylaIslenir) {
    Toplayici t;
    Hat h(t.Isleyicisi());
    constexpr int adet = 30;
    // Each Gonder here is made by the same thread after the one before, so the order of sending is
    // fixed and the order of arrival can be checked.
    for (int k = 0; k < adet; ++k) h.Gonder(istekCercevesi("", "sira", std::to_string(k)));
    for (int k = 0; k < adet; ++k) {
        auto m = t.Sonraki();
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->Params, std::to_string(k));
    }
}

TEST(Istemci, KapattiktanSonraIstekleriIsleyiciyeGitmeyeDevamEder) {
    auto sonuclar = std::make_shared<Kuyruk<Err>>(4);
    Hat h([sonuclar](Istemci& i) -> Isleyici {
        return [&i, sonuclar](Mesaj m) {
            Err e = i.Yanitla(m.Id, 1);
            sonuclar->DeneKoy(e);
        };
    });
    h.i->Kapat();
    h.Gonder(istekCercevesi("1", "hala"));
    auto e = al(*sonuclar);
    ASSERT_TRUE(e.has_value()) << "a closed connection stopped dispatching";
    EXPECT_EQ(*e, ErrKapali);
}

// A call made from the handler on the reader thread could never get its
// response: that thread would deliver it. It fails at once with
// ErrOkuyucuIpligi, sends nothing and uses no id; so does a handshake.
TEST(Istemci, IsleyicidenCagir_HemenOkuyucuIpligiHatasi) {
    auto sonuclar = std::make_shared<Kuyruk<Err>>(2);
    Hat h([sonuclar](Istemci& i) -> Isleyici {
        return [&i, sonuclar](Mesaj m) {
            if (m.Method != "tetik") return;
            Err e = i.Cagir(nobetli(), "icerden").second;
            sonuclar->DeneKoy(e);
            e = ElSikis(nobetli(), i, "1.0").second;
            sonuclar->DeneKoy(e);
        };
    });
    h.KarsiBaslat([](const std::string& govde) {  // answers "c<id>"
        Mesaj m = coz(govde);
        if (m.Method.empty()) return std::vector<std::string>{};
        return std::vector<std::string>{cevapCercevesi(m.Id, "\"c" + m.Id + "\"")};
    });
    h.Gonder(istekCercevesi("", "tetik"));
    for (int k = 0; k < 2; ++k) {
        auto e = al(*sonuclar, 2s);  // at once, not at the call's 10 s deadline
        ASSERT_TRUE(e.has_value()) << "call " << k << " did not return";
        EXPECT_EQ(*e, ErrOkuyucuIpligi);
    }
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    // Nothing was sent and no id used: the next call is the first.
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "disardan");
    EXPECT_FALSE(hata);
    EXPECT_EQ(sonuc, R"("c1")");
}

// Gives `hazir` first, all of it, then reads on from `sonra`; tells how
// many reads were made and whether one asked for more than `hazir`: for
// input that was there before the connection was made.
class HazirKaynak final : public Kaynak {
public:
    HazirKaynak(std::string hazir, std::shared_ptr<Kaynak> sonra)
        : hazir_(std::move(hazir)), sonra_(std::move(sonra)) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        okuma_.fetch_add(1);
        if (konum_ == hazir_.size()) {
            hazirBitti_.store(true);
            return sonra_->Oku(tampon);
        }
        const std::size_t n = std::min(tampon.size(), hazir_.size() - konum_);
        std::copy_n(hazir_.data() + konum_, n, tampon.data());
        konum_ += n;
        return {n, Err()};
    }
    int Okumalar() const { return okuma_.load(); }
    // The reader asked for more after every prepared byte: with the handler
    // on the reader thread, every message in them has been handled.
    bool HazirBitti() const { return hazirBitti_.load(); }

private:
    const std::string hazir_;
    const std::shared_ptr<Kaynak> sonra_;
    std::size_t konum_ = 0;  // the reader thread's only
    std::atomic<int> okuma_{0};
    std::atomic<bool> hazirBitti_{false};
};

// The binder runs once, inside `Yeni`, on the calling thread, before the
// connection reads a byte: requests already waiting in the input when `Yeni`
// is called are each answered through the connection it was given, at once
// or later from another thread through `weak_from_this`, and none is lost.
// A binder that makes no handler drops them, as an empty `Isleyici` does:
// nothing is written, no worker starts, the connection stays open.
TEST(Istemci, Baglayici_BirKezVeOnceCalisir_HicbirIstekKaybolmaz) {
    struct Durum {
        const char* ad;
        std::optional<Iscilerle> iscilerle;
        bool bos;  // the binder makes no handler
    };
    const Durum durumlar[] = {
        {"reader thread", std::nullopt, false},
        {"workers", Iscilerle{3, 4 * 1024}, false},  // a budget far below the requests': the reader waits for room
        {"reader thread, no handler", std::nullopt, true},
        {"workers, no handler", Iscilerle{3, 4 * 1024}, true},
    };
    constexpr int adet = 40;
    std::string istekler;
    for (int k = 1; k <= adet; ++k)
        istekler += istekCercevesi(std::to_string(k), k % 2 ? "simdi" : "sonra", "[" + std::to_string(k) + "]");

    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto [boru, yazan] = BoruYap();
        auto kaynak = std::make_shared<HazirKaynak>(istekler, boru);
        auto cikis = std::make_shared<KayitHedef>();
        // What the binder saw; written inside `Yeni`, read after it returns.
        struct Gozlem {
            std::atomic<int> kez{0};
            std::thread::id iplik;
            int okumalar = -1;
            Istemci* verilen = nullptr;
            bool zayifGecerli = false;
        };
        auto g = std::make_shared<Gozlem>();
        auto islenen = std::make_shared<std::atomic<int>>(0);
        Baglayici baglayici = [g, kaynak, islenen, bos = d.bos](Istemci& i) -> Isleyici {
            g->kez.fetch_add(1);
            g->iplik = std::this_thread::get_id();
            g->okumalar = kaynak->Okumalar();
            g->verilen = &i;
            g->zayifGecerli = i.weak_from_this().lock().get() == &i;
            if (bos) return {};
            return [&i, islenen](Mesaj m) {
                islenen->fetch_add(1);
                if (m.Method == "simdi") {
                    i.Yanitla(m.Id, HamJSON{m.Params});
                    return;
                }
                // Answered after the handler returned, from a thread of its
                // own: the reference may be gone by then, the weak handle
                // tells.
                std::thread([z = i.weak_from_this(), id = m.Id, p = m.Params] {
                    if (auto k = z.lock()) k->MutlakaYanitla(nobetli(), id, HamJSON{p});
                }).detach();
            };
        };
        auto i = d.iscilerle ? Yeni(kaynak, cikis, baglayici, *d.iscilerle) : Yeni(kaynak, cikis, baglayici);

        EXPECT_EQ(g->kez.load(), 1) << "the binder did not run exactly once inside Yeni";
        EXPECT_EQ(g->iplik, std::this_thread::get_id()) << "the binder ran on another thread";
        EXPECT_EQ(g->okumalar, 0) << "the connection read its input before the binder ran";
        EXPECT_EQ(g->verilen, i.get()) << "the binder was given another object than Yeni returned";
        EXPECT_TRUE(g->zayifGecerli) << "weak_from_this was not usable inside the binder";

        if (!d.bos) {
            ASSERT_TRUE(olunca([&] { return govdeleri(cikis->Metin()).size() >= static_cast<std::size_t>(adet); }))
                << govdeleri(cikis->Metin()).size() << " of " << adet << " answered";
            std::vector<int> kez(adet + 1, 0);
            for (const std::string& govde : govdeleri(cikis->Metin())) {
                const Mesaj m = coz(govde);
                const std::int64_t id = idSayisi(govde);
                ASSERT_TRUE(id >= 1 && id <= adet) << govde;
                EXPECT_EQ(m.Result, "[" + std::to_string(id) + "]") << govde;
                ++kez[static_cast<std::size_t>(id)];
            }
            for (int k = 1; k <= adet; ++k) EXPECT_EQ(kez[static_cast<std::size_t>(k)], 1) << "request " << k;
            EXPECT_EQ(islenen->load(), adet);
        } else {
            ASSERT_TRUE(olunca([&] { return kaynak->HazirBitti(); })) << "the requests were not all read";
            EXPECT_EQ(detail::IstemciIcerisi::IsciSayisi(*i), 0u) << "a worker started with no handler";
            EXPECT_FALSE(i->Bitti().Kurulu()) << "dropping the requests closed the connection";
        }
        EXPECT_EQ(g->kez.load(), 1) << "the binder ran again once messages came";

        // Nothing more comes after the close: with no handler, nothing at all.
        const std::size_t yazilan = govdeleri(cikis->Metin()).size();
        i->Kapat();
        ASSERT_TRUE(i->YazmaBitti().BekleSure(nobet));
        EXPECT_EQ(govdeleri(cikis->Metin()).size(), yazilan);
        if (d.bos) {
            EXPECT_TRUE(cikis->Metin().empty()) << cikis->Metin();
        }
        yazan->Kapat();
    }
}

// ---- The input the reader thread reads through ----

TEST(Istemci, TamponluOkuyucuYeterinceBuyukseDogrudanKullanilir) {
    struct Durum {
        std::size_t boyut;
        bool dogrudan;
    };
    // The rows stand on both sides of the limit: 4096 bytes is used as it is, 4095 is one too few
    // and gets wrapped.
    for (const Durum d : {Durum{4096, true}, Durum{8192, true}, Durum{4095, false}, Durum{16, false}}) {
        SCOPED_TRACE(d.boyut);
        auto r = std::make_shared<TamponluOkuyucu>(std::make_shared<BellekKaynak>(""), d.boyut);
        auto u = TamponluOkuyucu::Uzerine(r);
        // Compares pointers: used directly means the very same object, not a reader of equal size.
        EXPECT_EQ(u == r, d.dogrudan);
        if (!d.dogrudan) {
            EXPECT_EQ(u->Boyut(), TamponluOkuyucu::VarsayilanBoyut);
        }
    }
    auto duz = std::make_shared<BellekKaynak>("");
    // A source that is not a buffered reader at all is wrapped too, with the default size.
    auto u = TamponluOkuyucu::Uzerine(duz);
    EXPECT_EQ(u->Boyut(), TamponluOkuyucu::VarsayilanBoyut);
}

// The bytes that a buffered reader given to Yeni already holds are read
// first: here the second frame and half of the third.
TEST(Istemci, VerilenOkuyucununTamponundakiBaytlarOkunur) {
    // With 4096 the reader is used directly; with 64 it gets wrapped, and the wrapper must take
    // the bytes still held by the small reader before any new ones.
    for (std::size_t boyut : {std::size_t{4096}, std::size_t{64}}) {
        SCOPED_TRACE(boyut);
        auto [boru, yazan] = BoruYap();
        auto r = std::make_shared<TamponluOkuyucu>(boru, boyut);
        const std::string c1 = istekCercevesi("", "bir"), c2 = istekCercevesi("", "iki"),
                          c3 = istekCercevesi("", "uc");
        const std::string ilkYazma = c1 + c2 + c3.substr(0, 10);
        std::thread([yazan = yazan, ilkYazma] { yazan->Yaz(ilkYazma); }).detach();
        // Done before Yeni: from then on the connection's reader thread reads through `r`, and a
        // second reader would take bytes out of the middle of its frames.
        auto [m1, hata] = Oku(*r);  // this test reads the first frame itself
        ASSERT_FALSE(hata);
        ASSERT_EQ(m1.Method, "bir");
        // A 64-byte buffer cannot take in the whole write at once, so what it holds at this point
        // is checked only for the large one.
        if (boyut >= ilkYazma.size()) {
            ASSERT_EQ(r->Tamponda(), c2.size() + 10) << "the reader should hold the rest of the write";
        }
        Toplayici t;
        auto i = Yeni(r, std::make_shared<AtikHedef>(), t.Isleyicisi());
        // The rest of the third frame is sent only now, so the connection must join the 10 bytes
        // already buffered with these to make one message.
        std::thread([yazan = yazan, kalan = c3.substr(10)] { yazan->Yaz(kalan); }).detach();
        auto m2 = t.Sonraki();
        auto m3 = t.Sonraki();
        ASSERT_TRUE(m2.has_value() && m3.has_value());
        EXPECT_EQ(m2->Method, "iki");
        EXPECT_EQ(m3->Method, "uc");
        i->Kapat();
        yazan->Kapat();
    }
}

// A small reader is wrapped: the source then sees reads of the wrapper's
// 4096 bytes rather than the small reader's own.
class OlcenKaynak final : public Kaynak {
public:
    explicit OlcenKaynak(std::shared_ptr<Kaynak> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        {
            // Oku runs on the reader thread while the test asks for Ilk, so the size is guarded.
            // The lock is released before the inner read, which may wait for input for a long time
            // and would otherwise hold up Ilk.
            std::lock_guard<std::mutex> kilit(m_);
            // Zero stands for no read so far, so only the first read's size is kept.
            if (ilk_ == 0) ilk_ = tampon.size();
        }
        return ic_->Oku(tampon);
    }
    std::size_t Ilk() const {
        std::lock_guard<std::mutex> kilit(m_);
        return ilk_;
    }

private:
    std::shared_ptr<Kaynak> ic_;
    mutable std::mutex m_;
    std::size_t ilk_ = 0;
};

TEST(Istemci, KucukTamponluOkuyucuSarilir) {
    auto [boru, yazan] = BoruYap();
    auto olcen = std::make_shared<OlcenKaynak>(boru);
    auto kucuk = std::make_shared<TamponluOkuyucu>(olcen, 32);
    Toplayici t;
    auto i = Yeni(kucuk, std::make_shared<AtikHedef>(), t.Isleyicisi());
    std::thread([yazan = yazan, c = istekCercevesi("", "merhaba", R"({"uzun":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})")] {
        yazan->Yaz(c);
    }).detach();
    auto m = t.Sonraki();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->Method, "merhaba");
    // The wrapper asks for its full 4096 bytes, and the small reader, holding nothing, passes so
    // large a read on to the source. Read through directly, it would have asked for its own 32.
    EXPECT_GE(olcen->Ilk(), TamponluOkuyucu::VarsayilanBoyut) << "the small reader was read through directly";
    i->Kapat();
    yazan->Kapat();
}

// ---- Yanitla ----

TEST(Yanitla, KabloyaYazilanGovde) {
    struct Durum {
        const char* ad;
        std::function<Err(Istemci&)> yanitla;
        std::string govde;
    };
    const double nan = std::nan("");
    // Ids are given as JSON text: "42" becomes a number, a quoted "abc" a string, " 3 " loses its
    // spaces, and an empty one leaves the member out. An error takes the place of the result,
    // which is then not even encoded, as the NaN row shows; without either, the result is null.
    const std::vector<Durum> durumlar = {
        {"result object", [](Istemci& i) { return i.Yanitla("42", std::map<std::string, bool>{{"izin", true}}); },
         R"({"jsonrpc":"2.0","id":42,"result":{"izin":true}})"},
        {"error, result ignored even if unencodable",
         [nan](Istemci& i) { return i.Yanitla("7", nan, std::make_shared<const Hata>(-32601, "yok")); },
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"yok"}})"},
        {"error with zero code and empty message",
         [](Istemci& i) { return i.Yanitla("7", 1, std::make_shared<const Hata>()); },
         R"({"jsonrpc":"2.0","id":7,"error":{"code":0,"message":""}})"},
        {"neither result nor error", [](Istemci& i) { return i.Yanitla("7"); },
         R"({"jsonrpc":"2.0","id":7,"result":null})"},
        {"explicitly absent result", [](Istemci& i) { return i.Yanitla("7", std::nullopt); },
         R"({"jsonrpc":"2.0","id":7,"result":null})"},
        {"JSON null result", [](Istemci& i) { return i.Yanitla("7", nlohmann::json()); },
         R"({"jsonrpc":"2.0","id":7,"result":null})"},
        {"empty id", [](Istemci& i) { return i.Yanitla("", 5); }, R"({"jsonrpc":"2.0","result":5})"},
        {"string id", [](Istemci& i) { return i.Yanitla(R"("abc")", "x"); },
         R"({"jsonrpc":"2.0","id":"abc","result":"x"})"},
        {"raw result compacted",
         [](Istemci& i) { return i.Yanitla(" 3 ", HamJSON{" { \"a\" : [1, 2] } "}); },
         R"({"jsonrpc":"2.0","id":3,"result":{"a":[1,2]}})"},
        {"escapes", [](Istemci& i) { return i.Yanitla("1", "<&>"); },
         R"({"jsonrpc":"2.0","id":1,"result":"\u003c\u0026\u003e"})"},
        {"object members in byte order",
         [](Istemci& i) {
             // The pairs make an object whose members come out sorted by byte: "B" is 0x42 and so
             // stands before "a", 0x61, and "b", 0x62.
             const nlohmann::json j = {{"b", 1}, {"B", 2}, {"a", nlohmann::json::array()}};
             return i.Yanitla("1", j);
         },
         R"({"jsonrpc":"2.0","id":1,"result":{"B":2,"a":[],"b":1}})"},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        // A fresh connection for each row, so the first frame read can only be that row's reply.
        Hat h;
        h.KarsiBaslat();
        ASSERT_FALSE(d.yanitla(*h.i));
        auto g = h.Sonraki();
        ASSERT_TRUE(g.has_value());
        EXPECT_EQ(*g, d.govde);
    }
}

TEST(Yanitla, KodlanamayanSonuc_YazarinHatasiniDondurur_HicbirSeyGondermez) {
    Hat h;
    h.KarsiBaslat();
    const Err e = h.i->Yanitla("1", std::nan(""));
    ASSERT_TRUE(e);
    EXPECT_NE(e.As<JSONHatasi>(), nullptr) << e.Error();
    // The infinity sits inside an array: a value that cannot be encoded fails the whole reply,
    // however deep it lies.
    const Err inf = h.i->Yanitla("1", std::vector<double>{1.0, HUGE_VAL});
    EXPECT_NE(inf.As<JSONHatasi>(), nullptr) << inf.Error();
    const Err id = h.i->Yanitla("{", 1);
    EXPECT_NE(id.As<JSONHatasi>(), nullptr) << "an id that is not JSON: " << id.Error();
    const Err ham = h.i->Yanitla("1", HamJSON{"[1,"});
    EXPECT_NE(ham.As<JSONHatasi>(), nullptr) << ham.Error();
    // A good reply after the four failed ones: frames go out in order, so if any of those had been
    // queued it would be read here first.
    ASSERT_FALSE(h.i->Yanitla("2", "iyi"));
    auto g = h.Sonraki();
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(*g, R"({"jsonrpc":"2.0","id":2,"result":"iyi"})") << "a failed reply was written";
}

TEST(Yanitla, CokBuyukCevap_ErrCerceve) {
    Hat h;
    h.KarsiBaslat();
    // With its two quotes this result alone is 2 bytes over the limit, before the members around
    // it are added.
    const std::string buyuk = "\"" + std::string(static_cast<std::size_t>(MaksMesaj), 'a') + "\"";
    EXPECT_EQ(h.i->Yanitla("1", HamJSON{buyuk}), ErrCerceve);
    // Exactly at the limit: body {"jsonrpc":"2.0","id":1,"result":"..."} of MaksMesaj bytes.
    const std::size_t zarf = std::string(R"({"jsonrpc":"2.0","id":1,"result":""})").size();
    // The 36 bytes of `zarf` already count the two quotes of the empty result, so only letters are
    // added: MaksMesaj - 36 of them bring the body to exactly MaksMesaj. One more would be
    // refused.
    const std::string sinirda = "\"" + std::string(static_cast<std::size_t>(MaksMesaj) - zarf, 'b') + "\"";
    EXPECT_FALSE(h.i->Yanitla("1", HamJSON{sinirda}));
    auto g = h.Sonraki();
    ASSERT_TRUE(g.has_value());
    // The limit applies to the body alone; the header is not part of what is measured here.
    EXPECT_EQ(g->size(), static_cast<std::size_t>(MaksMesaj));
}

TEST(Yanitla, KapattiktanSonra_OnceKodlamaVeCerceveHatalariGelir) {
    Hat h;
    h.i->Kapat();
    // A reply that can be encoded and framed gets as far as the closed check; the lines below give
    // replies that fail earlier and so report their own error even on a closed connection.
    EXPECT_EQ(h.i->Yanitla("1", 1), ErrKapali);
    EXPECT_EQ(h.i->Yanitla("1", 1, std::make_shared<const Hata>(1, "x")), ErrKapali);
    EXPECT_NE(h.i->Yanitla("1", std::nan("")).As<JSONHatasi>(), nullptr) << "encoding is tested before closing";
    const std::string buyuk = "\"" + std::string(static_cast<std::size_t>(MaksMesaj), 'a') + "\"";
    EXPECT_EQ(h.i->Yanitla("1", HamJSON{buyuk}), ErrCerceve) << "framing is tested before closing";
}

TEST(Yanitla, YaziKuyruguDoluyken_ErrMesgul_CerceveAtilir) {
    auto tikali = std::make_shared<TikaliHedef>();
    Hat h(tikali);
    // The helper must leave one write stuck in the sink and the queue behind it full. The check
    // stops the test if that failed, since the replies below would then simply be accepted.
    ASSERT_NO_FATAL_FAILURE(kuyruguDoldur(h, *tikali));
    const Zaman bas = Saat::now();
    // Yanitla may run on the reader thread, where waiting for room would stop reading. It refuses
    // the reply at once and drops the frame, so a caller that still wants it sent must try again.
    EXPECT_EQ(h.i->Yanitla("33", 1), ErrMesgul);
    EXPECT_EQ(h.i->Yanitla("34", 1, std::make_shared<const Hata>(1, "x")), ErrMesgul);
    EXPECT_LT(Saat::now() - bas, 100ms) << "Yanitla waited for room";
    EXPECT_FALSE(h.i->Bitti().Kurulu()) << "a full queue closed the connection";
    EXPECT_NE(h.i->Yanitla("{", 1).As<JSONHatasi>(), nullptr) << "encoding comes before room";
    // Releasing the stuck write fails it: the connection closes and the
    // queued frames are never written.
    tikali->Birak();
    EXPECT_TRUE(h.i->Bitti().BekleSure(nobet));
    EXPECT_EQ(h.i->Yanitla("35", 1), ErrKapali);
    ASSERT_TRUE(h.i->YazmaBitti().BekleSure(nobet)) << "the writer thread did not end";
    // Only the write that was stuck ever reached the sink; the frames queued behind it were
    // dropped with the connection.
    EXPECT_EQ(tikali->Adet(), 1);
}

}  // namespace
}  // namespace protokol::deneme
