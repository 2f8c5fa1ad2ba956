// The buffered reader under the codec: the bounded line read, the exact
// read, the two ends of a stream, and sources that answer in odd ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// The lines of `r` read with limit `sinir` until the first error, each as
// read, followed by the error.
std::pair<std::vector<std::string>, Err> satirlar(TamponluOkuyucu& r, std::size_t sinir) {
    // The loop has no exit but an error, so the source under `r` must end or fail at some point;
    // the endless source is therefore read with a single SatirOku instead.
    std::vector<std::string> s;
    std::string yedek;
    for (;;) {
        auto [satir, hata] = r.SatirOku(sinir, yedek);
        if (hata) {
            // A failed read must hand back no bytes, so a partial last line can't slip through
            // next to its error.
            EXPECT_TRUE(satir.empty());
            return {s, hata};
        }
        // The line is copied into a string of its own, because the next SatirOku call gets the
        // same `yedek` to work with.
        s.emplace_back(satir);
    }
}

TEST(TamponluOkuyucu, SatirOkumaSiniri) {
    struct Durum {
        const char* ad;
        std::string girdi;
        std::size_t sinir;
        std::vector<std::string> satirlar;
        Err hata;
    };
    // With its LF this makes 31 bytes, exactly the limit used in most cases, so one more byte is
    // the first that must fail.
    const std::string s30(30, 's');
    // The limit counts the line ending: 30 bytes and LF pass at 31, while 30 bytes and CRLF make
    // 32 and fail. Without an LF, 31 bytes followed by the end still give ErrAkisSonu, but a 32nd
    // byte gives ErrSatirSiniri, since no LF could then bring the line within the limit. Lines
    // before the failing one are still delivered.
    const std::vector<Durum> durumlar = {
        {"lines of every length up to the limit",
         "a\nbb\n\n" + s30 + "\n",
         31,
         {"a\n", "bb\n", "\n", s30 + "\n"},
         ErrAkisSonu},
        {"one byte over the limit", s30 + "s\n", 31, {}, ErrSatirSiniri},
        {"a good line, then one over the limit", "a\r\n" + s30 + "\r\n", 31, {"a\r\n"}, ErrSatirSiniri},
        {"the limit reached without an LF, then the end", s30 + "s", 31, {}, ErrAkisSonu},
        {"one past the limit without an LF, then the end", s30 + "ss", 31, {}, ErrSatirSiniri},
        {"a partial last line is dropped", "a\nbc", 31, {"a\n"}, ErrAkisSonu},
        {"CR does not end a line", "a\rb\r\n", 31, {"a\rb\r\n"}, ErrAkisSonu},
        {"an empty stream", "", 31, {}, ErrAkisSonu},
        {"a long limit over a small buffer",
         std::string(1023, 'u') + "\n" + std::string(1024, 'v') + "\n",
         1024,
         {std::string(1023, 'u') + "\n"},
         ErrSatirSiniri},
        {"exactly the long limit",
         std::string(1023, 'u') + "\n" + std::string(1023, 'v') + "\n",
         1024,
         {std::string(1023, 'u') + "\n", std::string(1023, 'v') + "\n"},
         ErrAkisSonu},
    };
    for (const auto& d : durumlar) {
        // Each case must give the same result however the bytes arrive. Under the 16-byte buffer
        // even a 31-byte line is longer than the buffer, so it has to be gathered over several
        // fills.
        for (const auto& o : okumalar) {
            SCOPED_TRACE(testing::Message() << d.ad << " / " << o.ad);
            auto r = okuyucuYap(o, d.girdi);
            auto [s, hata] = satirlar(r, d.sinir);
            EXPECT_EQ(s, d.satirlar);
            EXPECT_EQ(hata, d.hata);
        }
    }
}

TEST(TamponluOkuyucu, SatirSinirdaOkumayiBirakir) {
    // Over a source without end, a line read stops after about the limit.
    for (std::size_t boyut : {16u, 64u, 4096u}) {
        SCOPED_TRACE(boyut);
        // The test keeps its own handle on the source to read `verilen` after the reader has drawn
        // from it.
        auto k = std::make_shared<SonsuzKaynak>('z');
        TamponluOkuyucu r(k, boyut);
        std::string yedek;
        auto [satir, hata] = r.SatirOku(1024, yedek);
        EXPECT_EQ(hata, ErrSatirSiniri);
        // The source fills whatever span it is offered, so the reader may overshoot by up to one
        // buffer: at most 1040 bytes given for a buffer of 16, and 5120 for one of 4096.
        EXPECT_LE(k->verilen, 1024 + boyut);
        EXPECT_LE(yedek.size(), 1024u);
    }
}

TEST(TamponluOkuyucu, VeriVeHataBirlikte) {
    // A source may answer with bytes and an error at once: the bytes come
    // first, the error with the next read that needs more.
    const Err kirik = MetinHatasi("kirik");
    for (const Err& son : {ErrAkisSonu, kirik}) {
        for (std::size_t boyut : {16u, 4096u}) {
            SCOPED_TRACE(testing::Message() << son.Error() << " / buffer " << boyut);
            {
                // After its only piece the source answers `kirik`. When `son` is the end of the
                // stream, a reader that dropped the error given with the bytes and asked again
                // would report `kirik` and fail here.
                TamponluOkuyucu r(std::make_shared<SenaryoKaynak>(std::vector<Parca>{{"ab\ncd\n", son}}, kirik), boyut);
                auto [s, hata] = satirlar(r, 1024);
                EXPECT_EQ(s, (std::vector<std::string>{"ab\n", "cd\n"}));
                EXPECT_EQ(hata, son);
            }
            {
                // The unfinished "cd" is dropped, and a line read reports `son` as it is, even
                // when the stream ends in the middle of a line.
                TamponluOkuyucu r(std::make_shared<SenaryoKaynak>(std::vector<Parca>{{"ab\ncd", son}}, kirik), boyut);
                auto [s, hata] = satirlar(r, 1024);
                EXPECT_EQ(s, (std::vector<std::string>{"ab\n"}));
                EXPECT_EQ(hata, son);
            }
            {
                TamponluOkuyucu r(std::make_shared<SenaryoKaynak>(std::vector<Parca>{{"abcde", son}}, kirik), boyut);
                char t[5];
                // The five bytes fill the request completely, so the error that came with them is
                // held back and shows only when the next read needs a sixth.
                EXPECT_FALSE(r.TamOku(t));
                EXPECT_EQ(std::string(t, 5), "abcde");
                EXPECT_EQ(r.TamOku(std::span<char>(t, 1)), son);
            }
            {
                TamponluOkuyucu r(std::make_shared<SenaryoKaynak>(std::vector<Parca>{{"abc", son}}, kirik), boyut);
                char t[5];
                // Three of five bytes arrived, so a plain end turns into ErrBeklenmeyenAkisSonu;
                // any other error passes through unchanged.
                EXPECT_EQ(r.TamOku(t), son == ErrAkisSonu ? ErrBeklenmeyenAkisSonu : son);
            }
        }
    }
}

TEST(TamponluOkuyucu, BuyukOkumadaHataKaybolmaz) {
    // The same for an exact read larger than the buffer, which reads past it
    // straight into the destination.
    const Err kirik = MetinHatasi("kirik");
    // It differs from both values of `son`, so a lost error is noticed in either round.
    const Err sonra = MetinHatasi("sonra");  // what the source says afterwards
    for (const Err& son : {ErrAkisSonu, kirik}) {
        for (std::size_t boyut : {16u, 4096u}) {
            SCOPED_TRACE(testing::Message() << son.Error() << " / buffer " << boyut);
            const std::string veri(10000, 'v');
            // The one-byte piece is used up by the first read, so the large read starts with an
            // empty buffer. Its 10000 bytes exceed both buffer sizes, and the source attaches
            // `son` only to the last part of them.
            TamponluOkuyucu r(std::make_shared<SenaryoKaynak>(std::vector<Parca>{{"x", {}}, {veri, son}}, sonra),
                              boyut);
            char x;
            ASSERT_FALSE(r.TamOku(std::span<char>(&x, 1)));
            std::string t(veri.size(), '\0');
            EXPECT_FALSE(r.TamOku(t));
            EXPECT_EQ(t, veri);
            EXPECT_EQ(r.TamOku(std::span<char>(&x, 1)), son);
        }
    }
}

TEST(TamponluOkuyucu, TamOkuma) {
    const Err kirik = MetinHatasi("kirik");
    struct Durum {
        const char* ad;
        std::vector<Parca> parcalar;
        std::size_t istenen;
        Err hata;
        std::string beklenen;  // the bytes read, when no error
    };
    const std::string buyuk(20000, 'b');
    // Asking for nothing succeeds even on a source already at its end. An empty answer without an
    // error is not the end, so gathering goes on past it. The end gives ErrAkisSonu if no byte was
    // read and ErrBeklenmeyenAkisSonu after at least one, while `kirik` stays `kirik` in both
    // situations.
    const std::vector<Durum> durumlar = {
        {"nothing asked", {}, 0, {}, ""},
        {"all there", {{"abcdef", {}}}, 6, {}, "abcdef"},
        {"gathered over many reads", {{"ab", {}}, {"", {}}, {"c", {}}, {"def", {}}}, 6, {}, "abcdef"},
        {"large, in pieces",
         {{buyuk.substr(0, 7), {}}, {buyuk.substr(7, 9000), {}}, {buyuk.substr(9007), {}}},
         buyuk.size(),
         {},
         buyuk},
        {"the end before any byte", {}, 3, ErrAkisSonu, ""},
        {"the end after some bytes", {{"ab", {}}}, 3, ErrBeklenmeyenAkisSonu, ""},
        {"the end after most of a large read", {{buyuk.substr(1), {}}}, buyuk.size(), ErrBeklenmeyenAkisSonu, ""},
        {"another error before any byte", {{"", kirik}}, 3, kirik, ""},
        {"another error after some bytes", {{"ab", kirik}}, 3, kirik, ""},
        {"another error inside a large read", {{buyuk.substr(1), {}}, {"", kirik}}, buyuk.size(), kirik, ""},
    };
    for (const auto& d : durumlar) {
        for (std::size_t boyut : {16u, 4096u}) {
            SCOPED_TRACE(testing::Message() << d.ad << " / buffer " << boyut);
            TamponluOkuyucu r(std::make_shared<SenaryoKaynak>(d.parcalar), boyut);
            std::string t(d.istenen, '\0');
            EXPECT_EQ(r.TamOku(t), d.hata);
            // After an error the content of `t` is left unchecked; callers can rely on it only
            // when TamOku succeeds.
            if (!d.hata) {
                EXPECT_EQ(t, d.beklenen);
            }
        }
    }
}

TEST(TamponluOkuyucu, SatirVeTamOkumaSirayla) {
    // Lines and exact reads take their bytes in order from one buffer, over
    // any source and any buffer size.
    std::string girdi;
    std::vector<std::string> parcalar;
    for (int i = 0; i < 50; ++i) {
        // The longest line, at i = 49, has 6 + 2 + 343 + 1 = 352 bytes, well under the limit of
        // 1024 used below.
        const std::string satir =
            "satir " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 7), '.') + "\n";
        // Sizes run from 1 byte to 7204 and pass 4096 from i = 37 on, so both buffer sizes meet
        // blocks smaller and larger than themselves.
        const std::string blok(static_cast<std::size_t>(i * i * 3 + 1), static_cast<char>('A' + i % 26));
        parcalar.push_back(satir);
        parcalar.push_back(blok);
        girdi += satir + blok;
    }
    for (const auto& o : okumalar) {
        SCOPED_TRACE(o.ad);
        auto r = okuyucuYap(o, girdi);
        std::string yedek;
        // Lines sit at even indexes and their blocks at the following odd ones, so each step takes
        // a pair. A byte too many or too few taken by either read would shift everything after it.
        for (std::size_t i = 0; i < parcalar.size(); i += 2) {
            auto [satir, hata] = r.SatirOku(1024, yedek);
            ASSERT_FALSE(hata) << hata.Error();
            EXPECT_EQ(satir, parcalar[i]);
            std::string blok(parcalar[i + 1].size(), '\0');
            ASSERT_FALSE(r.TamOku(blok));
            EXPECT_EQ(blok, parcalar[i + 1]);
        }
        // The end is reported again on a further read, and since no byte precedes it, the exact
        // read gives ErrAkisSonu too.
        auto [satir, hata] = r.SatirOku(1024, yedek);
        EXPECT_EQ(hata, ErrAkisSonu);
        char c;
        EXPECT_EQ(r.TamOku(std::span<char>(&c, 1)), ErrAkisSonu);
    }
}

// Answers every read with neither bytes nor an error.
class BosKaynak final : public Kaynak {
public:
    std::pair<std::size_t, Err> Oku(std::span<char>) override {
        ++okumaSayisi;
        return {0, {}};
    }
    int okumaSayisi = 0;
};

TEST(TamponluOkuyucu, IlerlemeyenKaynakHataVerir) {
    // A source that never moves must not make a read spin for ever.
    for (std::size_t boyut : {16u, 4096u}) {
        SCOPED_TRACE(boyut);
        auto k = std::make_shared<BosKaynak>();
        TamponluOkuyucu r(k, boyut);
        std::string yedek;
        auto [satir, hata] = r.SatirOku(1024, yedek);
        EXPECT_TRUE(hata);
        // Which error is left open, but it must not pass for a normal end of the stream.
        EXPECT_NE(hata, ErrAkisSonu);
        // Larger than both buffers, so the exact read is also held to this when it goes past the
        // buffer.
        std::string t(10000, '\0');
        const Err hata2 = r.TamOku(t);
        EXPECT_TRUE(hata2);
        EXPECT_NE(hata2, ErrAkisSonu);
        // The bound covers the line read and the exact read together; the calls made by the
        // message read below come after it.
        EXPECT_LT(k->okumaSayisi, 1000);
        auto [m, hata3] = Oku(r);
        EXPECT_TRUE(hata3);
        EXPECT_EQ(m, Mesaj{});
    }
}

// The first line read pulls the whole input into the large buffer, leaving "cdef" there. HazirsaAl
// serves only from those bytes: asking for 5 of the 4 gives null and consumes nothing, while
// asking for 3 takes "cde" and leaves "f" for later reads.
TEST(TamponluOkuyucu, HazirsaAl) {
    TamponluOkuyucu r(std::make_shared<BellekKaynak>("ab\ncdef"), 4096);
    std::string yedek;
    auto [satir, hata] = r.SatirOku(1024, yedek);
    ASSERT_FALSE(hata);
    EXPECT_EQ(satir, "ab\n");
    EXPECT_EQ(r.Tamponda(), 4u);
    EXPECT_EQ(r.HazirsaAl(5), nullptr);
    EXPECT_EQ(r.Tamponda(), 4u);
    const char* p = r.HazirsaAl(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 3), "cde");
    EXPECT_EQ(kalaniOku(r), "f");
}

}  // namespace
}  // namespace protokol::deneme
