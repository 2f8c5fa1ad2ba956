// Traced streams: what they report of the bytes that pass, that the bytes
// pass unchanged, and that a report never waits for the traced streams nor,
// within the tracer's queue, for its receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bozuk_cerceveler.hpp"
#include "protokol/izli_akis.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

using namespace std::chrono_literals;

// A report kept as plain values.
struct Olay {
    IzOlayi::Tur tur;
    IzYonu yon;
    // This is the size of the whole text, while bayt holds no more than the tracer's limit of it.
    // With a limit of 16, a body of 5008 bytes gives boy 5008 and 16 bytes of text.
    std::size_t boy;
    std::string bayt;
    std::string baslik;
    bool olagan;
    CerceveKusuru kusur;
    Err hata;
};

// Keeps each report in order of arrival. The callback holds a pointer to this object, so it must
// stay in place and outlive the tracer. The list has no lock, so it suits only tests that run
// their streams on one thread.
struct Kayitci {
    std::vector<Olay> olaylar;
    std::shared_ptr<Izci> izci(std::size_t sinir = Izci::VarsayilanSinir) {
        return std::make_shared<Izci>(
            [this](const IzOlayi& o) {
                // The texts are copied into strings of their own and the header's verdict is taken
                // here, so a test can look at them after the callback has returned.
                olaylar.push_back({o.tur, o.yon, o.boy, std::string(o.bayt), std::string(o.baslik), o.OlaganBaslik(),
                                   o.kusur, o.hata});
            },
            sinir);
    }
};

// Reads `kaynak` to its end through a reader of `boyut` bytes; the bytes read.
std::string sonunaKadarOku(Kaynak& kaynak, std::size_t boyut) {
    std::string s;
    std::vector<char> t(boyut);
    for (;;) {
        auto [n, hata] = kaynak.Oku(t);
        // The bytes are appended before the error is looked at, because one read may return both,
        // as the last step of RedSonrasiBaytlar does. Any error ends the loop, and the caller is
        // not told which.
        s.append(t.data(), n);
        if (hata) return s;
    }
}

TEST(IzliKaynak, CercevelerGectigiGibiBildirilir) {
    const std::string a = R"({"jsonrpc":"2.0","id":1,"method":"m"})";
    const std::string b = R"({"jsonrpc":"2.0","method":"olay","params":{"x":"\u00e7"}})";
    const std::string girdi = govdeli(a) + govdeli(b);
    // The reports must not depend on how the input is cut into reads: one byte at a time and the
    // whole input at once give the same three events.
    for (const bool tekBayt : {false, true}) {
        SCOPED_TRACE(tekBayt ? "one byte per read" : "whole input");
        Kayitci k;
        std::shared_ptr<Kaynak> ic;
        if (tekBayt)
            ic = std::make_shared<TekBaytKaynak>(girdi);
        else
            ic = std::make_shared<BellekKaynak>(girdi);
        IzliKaynak iz(ic, k.izci());
        EXPECT_EQ(sonunaKadarOku(iz, 7), girdi);
        ASSERT_EQ(k.olaylar.size(), 3u);
        EXPECT_EQ(k.olaylar[0].tur, IzOlayi::Tur::Cerceve);
        EXPECT_EQ(k.olaylar[0].yon, IzYonu::Gelen);
        EXPECT_EQ(k.olaylar[0].boy, a.size());
        EXPECT_EQ(k.olaylar[0].bayt, a);
        EXPECT_TRUE(k.olaylar[0].olagan);
        EXPECT_EQ(k.olaylar[1].bayt, b);
        EXPECT_EQ(k.olaylar[2].tur, IzOlayi::Tur::Son);
        EXPECT_EQ(k.olaylar[2].hata, ErrAkisSonu);
        // Zero says that the input ended between two frames. Inside a frame it would be the count
        // of that frame's bytes so far.
        EXPECT_EQ(k.olaylar[2].boy, 0u);
    }
}

// The tracer splits by the codec's rules: for each input, it refuses with
// the codec's fault, or reports the frame the codec reads.
TEST(IzliKaynak, KodlayiciylaAyniKarar) {
    struct Durum {
        const char* ad;
        std::string girdi;
        bool olagan;  // the header block is the encoder's own
    };
    // A line's length includes its ending: 1022 letters and CRLF make 1024 and pass, one letter
    // more makes 1025 and is refused.
    std::vector<Durum> durumlar = {
        {"the encoder's header", govdeli("{}"), true},
        {"bare LF line endings", "Content-Length: 2\n\n{}", false},
        {"a stray line before the header", "hello\nContent-Length: 2\r\n\r\n{}", false},
        {"another header beside it", "Content-Type: x\r\ncontent-length:  +2 \r\n\r\n{}", false},
        {"a line of 1024 bytes passes", std::string(1022, 'a') + "\r\n" + govdeli("{}"), false},
        {"a line of 1025 bytes is refused", std::string(1023, 'a') + "\r\n" + govdeli("{}"), false},
        {"an endless line", std::string(5000, 'a'), false},
        {"a bad length", "Content-Length: 2x\r\n\r\n{}", false},
        {"a length over the limit, a body after it", "Content-Length: 4194305\r\n\r\n{}", false},
        {"a stray print with no line end", "ready" + govdeli("{}"), false},
    };
    // The tracer splits by the header's rules alone: a body that does not
    // decode is a frame all the same.
    for (const BozukCerceve& b : bozukCerceveler)
        if (b.kusur != CerceveKusuru::GovdeGecersiz) durumlar.push_back({b.ad, std::string(b.bayt), false});
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        // The codec reads its own copy of the input first, and its verdict and fault are what the
        // tracer is then held to.
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(d.girdi));
        CerceveKusuru beklenen;
        const auto [m, hata] = Oku(r, beklenen);

        Kayitci k;
        IzliKaynak iz(std::make_shared<BellekKaynak>(d.girdi), k.izci());
        EXPECT_EQ(sonunaKadarOku(iz, 4096), d.girdi);
        ASSERT_GE(k.olaylar.size(), 2u);
        const Olay& o = k.olaylar[0];
        if (hata) {
            // Any other error would mean that the row tests something else than framing, so the
            // comparison stops here.
            ASSERT_EQ(hata, ErrCerceve) << hata.Error();
            EXPECT_EQ(o.tur, IzOlayi::Tur::CerceveDisi);
            EXPECT_EQ(o.kusur, beklenen) << CerceveKusuruMetni(o.kusur);
            EXPECT_EQ(o.bayt, d.girdi.substr(0, std::min(o.boy, Izci::VarsayilanSinir)));
            // Refused input may come in several reports. Their sizes must add up to the whole
            // input, which shows that no byte was dropped or counted twice and that nothing after
            // the refusal was taken for a frame.
            std::size_t disarida = 0;
            for (const auto& x : k.olaylar)
                if (x.tur == IzOlayi::Tur::CerceveDisi) disarida += x.boy;
            EXPECT_EQ(disarida, d.girdi.size());
        } else {
            EXPECT_EQ(o.tur, IzOlayi::Tur::Cerceve);
            EXPECT_EQ(o.bayt, "{}");
            EXPECT_EQ(o.olagan, d.olagan);
            // The header block is all that precedes the two bytes of the body, stray lines
            // included. For "Content-Length: 2\n\n{}", 21 bytes long, that is the first 19.
            EXPECT_EQ(o.baslik, d.girdi.substr(0, std::min(d.girdi.size() - 2, Izci::VarsayilanSinir)));
        }
        EXPECT_EQ(k.olaylar.back().tur, IzOlayi::Tur::Son);
    }
}

TEST(IzliKaynak, YarimCerceveVeUzunGovde) {
    Kayitci k;
    const std::string uzun = "{\"a\":\"" + std::string(5000, 'x') + "\"}";
    // The second frame announces 40 bytes of body and brings 4, so the input ends inside it.
    const std::string girdi = govdeli(uzun) + "Content-Length: 40\r\n\r\n{\"ab";
    IzliKaynak iz(std::make_shared<TekBaytKaynak>(girdi), k.izci(16));
    sonunaKadarOku(iz, 4096);
    ASSERT_EQ(k.olaylar.size(), 2u);
    EXPECT_EQ(k.olaylar[0].boy, uzun.size());
    // The text is gathered over sixteen one-byte reads and then stops growing, while the size goes
    // on counting.
    EXPECT_EQ(k.olaylar[0].bayt, uzun.substr(0, 16));
    // The second frame's 22 header bytes and 4 body bytes had come.
    EXPECT_EQ(k.olaylar[1].tur, IzOlayi::Tur::Son);
    EXPECT_EQ(k.olaylar[1].boy, 26u);
}

// A source that fails after a refusal keeps reporting what passes, each
// read's bytes once, never more than the limit of them.
TEST(IzliKaynak, RedSonrasiBaytlar) {
    Kayitci k;
    auto ic = std::make_shared<SenaryoKaynak>(std::vector<Parca>{
        {"X: 1\r\n\r\n", {}}, {std::string(100, 'b'), {}}, {"c", ErrKapaliBoru}});
    IzliKaynak iz(ic, k.izci(8));
    // The caller still gets everything: 8 bytes of refused header, 100 letters and the final one
    // make 109.
    EXPECT_EQ(sonunaKadarOku(iz, 4096).size(), 109u);
    ASSERT_EQ(k.olaylar.size(), 4u);
    EXPECT_EQ(k.olaylar[0].kusur, CerceveKusuru::UzunlukYok);
    EXPECT_EQ(k.olaylar[1].tur, IzOlayi::Tur::CerceveDisi);
    // Only the report of the refusal itself names a fault. Those that follow carry the passing
    // bytes alone.
    EXPECT_EQ(k.olaylar[1].kusur, CerceveKusuru::Yok);
    EXPECT_EQ(k.olaylar[1].boy, 100u);
    EXPECT_EQ(k.olaylar[1].bayt, "bbbbbbbb");
    // The last read returns a byte and an error together, and they become two reports, the byte
    // before the failure.
    EXPECT_EQ(k.olaylar[2].boy, 1u);
    EXPECT_EQ(k.olaylar[3].hata, ErrKapaliBoru);
}

// Records each write, and what had been reported when it came.
class KayitHedef final : public Hedef {
public:
    explicit KayitHedef(Kayitci& k, Err hata = {}) : k_(k), hata_(std::move(hata)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        yazilar.emplace_back(bayt);
        // The number of reports made so far shows whether a frame was reported before or after it
        // was passed on.
        oncekiOlay.push_back(k_.olaylar.size());
        // A failing sink claims three bytes of whatever it was given, which makes a partial write.
        if (hata_) return {3, hata_};
        return {bayt.size(), {}};
    }
    std::vector<std::string> yazilar;
    std::vector<std::size_t> oncekiOlay;

private:
    Kayitci& k_;
    Err hata_;
};

TEST(IzliHedef, CerceveBirYazimdaVeOnceBildirilir) {
    Kayitci k;
    auto ic = std::make_shared<KayitHedef>(k);
    IzliHedef iz(ic, k.izci());
    const std::string c1 = govdeli(R"({"id":1})"), c2 = govdeli(R"({"id":2})");
    EXPECT_FALSE(iz.Yaz(c1).second);
    EXPECT_FALSE(iz.Yaz(c2).second);
    EXPECT_EQ(ic->yazilar, (std::vector<std::string>{c1, c2}));
    // The first write already finds one report and the second finds two, so each frame is reported
    // before it is written.
    EXPECT_EQ(ic->oncekiOlay, (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(k.olaylar.size(), 2u);
    EXPECT_EQ(k.olaylar[1].yon, IzYonu::Giden);
    EXPECT_EQ(k.olaylar[1].bayt, R"({"id":2})");
}

TEST(IzliHedef, YazmaHatasiBildirilir) {
    Kayitci k;
    IzliHedef iz(std::make_shared<KayitHedef>(k, ErrKapaliBoru), k.izci());
    const std::string c = govdeli("{}");
    const auto [n, hata] = iz.Yaz(c);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(hata, ErrKapaliBoru);
    ASSERT_EQ(k.olaylar.size(), 2u);
    EXPECT_EQ(k.olaylar[1].tur, IzOlayi::Tur::Son);
    // For a failed write the end report counts the bytes that did not go out. A frame of 23 bytes
    // with 3 written leaves 20.
    EXPECT_EQ(k.olaylar[1].boy, c.size() - 3);
}

// A sink that blocks in its write until released.
class BekleyenHedef final : public Hedef {
public:
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        // Signals before it blocks, so that the test knows the write is under way. A promise can
        // be set only once, so this sink serves a single write.
        girdi.set_value();
        birak.get_future().wait();
        return {bayt.size(), {}};
    }
    std::promise<void> girdi, birak;
};

// Guards against a tracer that holds its lock across the traced streams'
// I/O: a sink blocked in its write must not stop the source's reports.
TEST(Izci, EngelliYazimOkumayiDurdurmaz) {
    std::promise<void> bildirildi;
    int gelen = 0;
    auto izci = std::make_shared<Izci>([&](const IzOlayi& o) {
        // The counter moves only for incoming frames, which the reading thread alone reports.
        // Comparing it with 1 keeps a further frame from setting the promise again, which would
        // throw.
        if (o.yon == IzYonu::Gelen && o.tur == IzOlayi::Tur::Cerceve && ++gelen == 1) bildirildi.set_value();
    });
    auto engel = std::make_shared<BekleyenHedef>();
    auto girdi = engel->girdi.get_future();
    IzliHedef hedef(engel, izci);
    std::thread yazan([&] { hedef.Yaz(govdeli("{}")); });
    // The reader must not start until the writer is known to be inside the blocked write, or the
    // test could pass without the two ever overlapping.
    ASSERT_EQ(girdi.wait_for(60s), std::future_status::ready);

    IzliKaynak kaynak(std::make_shared<BellekKaynak>(govdeli("{}")), izci);
    std::thread okuyan([&] { sonunaKadarOku(kaynak, 64); });
    // The outcome is kept and checked last. The sink has to be released and both threads joined
    // first, because destroying a joinable thread ends the program.
    const bool zamaninda = bildirildi.get_future().wait_for(60s) == std::future_status::ready;
    engel->birak.set_value();
    yazan.join();
    okuyan.join();
    EXPECT_TRUE(zamaninda) << "the read's report waited for the blocked write";
}

// A receiver that blocks holds no lock of the tracer's: the other
// direction's reports wait in the tracer's queue, and the thread that made
// them goes on. Once the receiver returns, the thread inside it hands them
// over, in the order they were made, up to and past the queue's bound.
TEST(Izci, EngelliAliciKilitTutmaz) {
    for (const std::size_t okunan : {std::size_t{3}, Izci::BekleyenSiniri * 2}) {
        SCOPED_TRACE(okunan);
        std::mutex mu;
        std::vector<std::pair<IzYonu, IzOlayi::Tur>> gorulen;
        std::vector<std::thread::id> verenler;
        std::chrono::steady_clock::duration sonZaman{};
        bool sirali = true;
        std::promise<void> girdi, birak;
        auto birakildi = birak.get_future().share();
        auto izci = std::make_shared<Izci>([&](const IzOlayi& o) {
            bool ilk;
            {
                std::lock_guard<std::mutex> k(mu);
                ilk = gorulen.empty();
                gorulen.emplace_back(o.yon, o.tur);
                verenler.push_back(std::this_thread::get_id());
                if (o.zaman < sonZaman) sirali = false;
                sonZaman = o.zaman;
                if (o.tur == IzOlayi::Tur::Cerceve && o.bayt != "{}") sirali = false;  // a view that outlived its bytes
            }
            if (ilk) {
                girdi.set_value();
                birakildi.wait();
            }
        });
        IzliHedef hedef(std::make_shared<AtikHedef>(), izci);
        std::thread::id yazanId;
        std::thread yazan([&] {
            yazanId = std::this_thread::get_id();
            hedef.Yaz(govdeli("{}"));
        });
        ASSERT_EQ(girdi.get_future().wait_for(60s), std::future_status::ready);

        std::string girdiMetni;
        for (std::size_t k = 0; k < okunan; ++k) girdiMetni += govdeli("{}");
        IzliKaynak kaynak(std::make_shared<BellekKaynak>(girdiMetni), izci);
        auto okundu = std::async(std::launch::async, [&] { return sonunaKadarOku(kaynak, 64); });
        // Within the bound the reading never waits for the receiver; past
        // it, it cannot end before the receiver returns, and loses nothing.
        const bool sigar = okunan <= Izci::BekleyenSiniri;
        const bool bitti = okundu.wait_for(sigar ? 60s : 200ms) == std::future_status::ready;
        birak.set_value();
        yazan.join();
        EXPECT_EQ(okundu.get(), girdiMetni);
        EXPECT_EQ(bitti, sigar) << (sigar ? "the read waited for a blocked receiver" : "the queue held more than its bound");

        std::vector<std::pair<IzYonu, IzOlayi::Tur>> beklenen = {{IzYonu::Giden, IzOlayi::Tur::Cerceve}};
        for (std::size_t k = 0; k < okunan; ++k) beklenen.emplace_back(IzYonu::Gelen, IzOlayi::Tur::Cerceve);
        beklenen.emplace_back(IzYonu::Gelen, IzOlayi::Tur::Son);
        std::lock_guard<std::mutex> k(mu);
        EXPECT_EQ(gorulen, beklenen);
        EXPECT_TRUE(sirali);
        // What waited while the receiver was blocked was handed over by the
        // thread inside it.
        if (sigar) {
            EXPECT_EQ(std::count(verenler.begin(), verenler.end(), yazanId),
                      static_cast<std::ptrdiff_t>(verenler.size()));
        }
    }
}

// Reports from many threads at once reach the receiver one at a time, each
// thread's in its own order, stamped in the order they are handed over,
// and none is lost.
TEST(Izci, EszamanliBildirimlerSirayla) {
    constexpr int iplikler = 4, cerceveler = 300;
    std::atomic<int> icerde{0};
    bool tekTek = true, sirali = true;
    std::vector<int> son(iplikler, -1);
    std::chrono::steady_clock::duration sonZaman{};
    int sayi = 0;
    auto izci = std::make_shared<Izci>([&](const IzOlayi& o) {
        if (icerde.fetch_add(1) != 0) tekTek = false;
        if (o.tur == IzOlayi::Tur::Cerceve) {
            ++sayi;
            int t = -1, n = -1;
            if (std::sscanf(std::string(o.bayt).c_str(), "{\"t\":%d,\"n\":%d}", &t, &n) != 2 || t < 0 ||
                t >= iplikler || n != son[t] + 1)
                sirali = false;
            else
                son[t] = n;
        }
        if (o.zaman < sonZaman) sirali = false;
        sonZaman = o.zaman;
        icerde.fetch_sub(1);
    });
    std::vector<std::thread> yazanlar;
    for (int t = 0; t < iplikler; ++t) {
        yazanlar.emplace_back([&, t] {
            IzliHedef hedef(std::make_shared<AtikHedef>(), izci);
            for (int n = 0; n < cerceveler; ++n)
                hedef.Yaz(govdeli("{\"t\":" + std::to_string(t) + ",\"n\":" + std::to_string(n) + "}"));
        });
    }
    for (auto& y : yazanlar) y.join();
    EXPECT_TRUE(tekTek) << "the receiver ran on two threads at once";
    EXPECT_TRUE(sirali);
    EXPECT_EQ(sayi, iplikler * cerceveler);
    EXPECT_EQ(son, std::vector<int>(iplikler, cerceveler - 1));
}

TEST(IzSatiri, HerBaytGuvenle) {
    struct Durum {
        const char* ad;
        std::string govde;
        std::string gorunen;
    };
    // Being valid UTF-8 is not enough to be shown as it is: C2 9B and E2 80 AE are well formed,
    // yet are escaped byte by byte. In C3 28 FF only the first and last bytes are escaped, since
    // 28 is a plain parenthesis.
    const std::vector<Durum> durumlar = {
        {"printable ASCII as it is", R"({"a":"b c"})", R"({"a":"b c"})"},
        {"a body's escapes as sent", R"({"a":"\n\u003c\\"})", R"({"a":"\n\u003c\\"})"},
        {"line endings and tab", "{\n\r\t}", "{\\n\\r\\t}"},
        {"an escape sequence", "{\"\x1b[2J\"}", "{\"\\x1b[2J\"}"},
        {"NUL and DEL", std::string("{\0\x7f}", 4), "{\\x00\\x7f}"},
        {"valid UTF-8 as it is", "{\"\xc3\xa7\xf0\x9f\x98\x80\"}", "{\"\xc3\xa7\xf0\x9f\x98\x80\"}"},
        {"broken UTF-8", "{\"\xc3\x28\xff\"}", "{\"\\xc3(\\xff\"}"},
        {"an overlong form", "{\xc0\xaf}", "{\\xc0\\xaf}"},
        {"a surrogate", "{\xed\xa0\x80}", "{\\xed\\xa0\\x80}"},
        {"a C1 control", "{\xc2\x9b}", "{\\xc2\\x9b}"},
        {"a right-to-left override", "{\xe2\x80\xae}", "{\\xe2\\x80\\xae}"},
        {"UTF-8 cut at the end", "{\xe2\x80", "{\\xe2\\x80"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        IzOlayi o;
        o.tur = IzOlayi::Tur::Cerceve;
        o.yon = IzYonu::Giden;
        o.zaman = 1500ms;
        o.boy = d.govde.size();
        o.bayt = d.govde;
        // With the encoder's own header the line says nothing of it. OlayTurleri has the other
        // case, where the header is quoted at the end.
        const std::string baslik = "Content-Length: " + std::to_string(d.govde.size()) + "\r\n\r\n";
        o.baslik = baslik;
        o.baslikBoyu = baslik.size();
        EXPECT_EQ(IzSatiri(o), "   1.500 -> " + std::to_string(d.govde.size()) + " " + d.gorunen + "\n");
    }
}

TEST(GuvenliMetin, KacisDizileriVeSatirlarEtkisiz) {
    // Unlike a frame's line, which leaves the body's backslashes alone, this doubles them. A line
    // end in the text becomes \n, so what follows cannot pass for a line of its own.
    const std::pair<std::string, std::string> durumlar[] = {
        {"duz metin", "duz metin"},
        {"a\\b", "a\\\\b"},  // a backslash doubled, so that \x1b in the text is not taken for ours
        {"\x1b]0;baslik\x07\x1b[2J", "\\x1b]0;baslik\\x07\\x1b[2J"},
        {"tamam\n[toplama] topla = 5", "tamam\\n[toplama] topla = 5"},
        {"\xc3\xa7ok \xff", "\xc3\xa7ok \\xff"},
    };
    for (const auto& [bayt, gorunen] : durumlar) EXPECT_EQ(GuvenliMetin(bayt), gorunen) << bayt;
}

TEST(IzSatiri, OlayTurleri) {
    // The fields left unset show their defaults in the expected line: time 0.000 and the incoming
    // arrow. Only 5 of 5000 bytes are held, which brings in the note on what is shown.
    IzOlayi kisa;
    kisa.tur = IzOlayi::Tur::Cerceve;
    kisa.boy = 5000;
    kisa.bayt = "{\"a\":";
    kisa.baslik = "Content-Length: 5000\n\n";
    kisa.baslikBoyu = kisa.baslik.size();
    EXPECT_EQ(IzSatiri(kisa),
              "   0.000 <- 5000 {\"a\":... (5000 bytes, first 5 shown) (header \"Content-Length: 5000\\n\\n\")\n");

    IzOlayi disi;
    disi.tur = IzOlayi::Tur::CerceveDisi;
    disi.boy = 6;
    disi.bayt = "hello\n";
    disi.kusur = CerceveKusuru::UzunlukYok;
    EXPECT_EQ(IzSatiri(disi), "   0.000 <- not a frame (no Content-Length header): 6 bytes \"hello\\n\"\n");

    IzOlayi son;
    son.tur = IzOlayi::Tur::Son;
    son.boy = 26;
    son.hata = ErrAkisSonu;
    EXPECT_EQ(IzSatiri(son), "   0.000 <- end of input (EOF), inside a frame after 26 of its bytes\n");
    // The same kind of event reads differently by direction: outgoing, it is a failed write, and
    // with a size of 0 the line has no remark about bytes.
    son.yon = IzYonu::Giden;
    son.hata = ErrKapaliBoru;
    son.boy = 0;
    EXPECT_EQ(IzSatiri(son), "   0.000 -> write failed (io: read/write on closed pipe)\n");
}

}  // namespace
}  // namespace protokol::deneme
