// The fault `Oku` reports beside a refused frame: which rule the frame
// broke, while the error stays `ErrCerceve` itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bozuk_cerceveler.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// Pairs each input with each way of reading in `okumalar` and checks the returned error and the
// reported rule together, because several rules share the single error `ErrCerceve` and only the
// second value tells them apart.
TEST(CerceveKusuru, HerReddinKurali) {
    struct Durum {
        const char* ad;
        std::string girdi;
        Err hata;
        CerceveKusuru kusur;
    };
    // The name, 1100 letters and CR LF make 1111 bytes, past the limit of 1024. The frame put
    // after this line is valid, so the line's length is the only ground for refusing it.
    const std::string uzunSatir = "X-Dolgu: " + std::string(1100, 'a') + "\r\n";
    // The rows that end with the stream carry `Yok`: an input that stops early breaks no rule of
    // the frame. The table is not const because the shared malformed frames are appended to it
    // below.
    std::vector<Durum> durumlar = {
        {"a whole frame", govdeli(R"({"id":1,"method":"m"})"), Err(), CerceveKusuru::Yok},
        {"an empty stream", "", ErrAkisSonu, CerceveKusuru::Yok},
        {"the stream ends inside the body", "Content-Length: 5\r\n\r\n{}", ErrBeklenmeyenAkisSonu,
         CerceveKusuru::Yok},
        {"a header line over 1024 bytes", uzunSatir + govdeli("{}"), ErrCerceve, CerceveKusuru::SatirCokUzun},
        {"a line without end over 1024 bytes", std::string(2000, 'a'), ErrCerceve, CerceveKusuru::SatirCokUzun},
        {"a length with a letter", "Content-Length: 1x\r\n\r\n{}", ErrCerceve, CerceveKusuru::UzunlukGecersiz},
        {"a negative length", "Content-Length: -2\r\n\r\n{}", ErrCerceve, CerceveKusuru::UzunlukGecersiz},
        {"an empty length", "content-length:\r\n\r\n{}", ErrCerceve, CerceveKusuru::UzunlukGecersiz},
        {"a length beyond 64 bits", "Content-Length: 99999999999999999999\r\n\r\n", ErrCerceve,
         CerceveKusuru::UzunlukGecersiz},
        {"a later invalid length after a valid one", "Content-Length: 2\r\nContent-Length: z\r\n\r\n{}",
         ErrCerceve, CerceveKusuru::UzunlukGecersiz},
        {"a frame that begins with the empty line", "\r\n" + govdeli("{}"), ErrCerceve, CerceveKusuru::UzunlukYok},
        {"a stray print before the empty line", "hello\r\n\r\n{}", ErrCerceve, CerceveKusuru::UzunlukYok},
        {"an empty body", "Content-Length: 0\r\n\r\n", ErrCerceve, CerceveKusuru::GovdeGecersiz},
        {"a body that is an array", govdeli("[1]"), ErrCerceve, CerceveKusuru::GovdeGecersiz},
        {"a method that is a number", govdeli(R"({"method":1})"), ErrCerceve, CerceveKusuru::GovdeGecersiz},
    };
    for (const BozukCerceve& b : bozukCerceveler) durumlar.push_back({b.ad, std::string(b.bayt), ErrCerceve, b.kusur});
    for (const auto& d : durumlar) {
        for (const auto& o : okumalar) {
            SCOPED_TRACE(testing::Message() << d.ad << " / " << o.ad);
            auto r = okuyucuYap(o, d.girdi);
            // Starts from a fault, so that a read that leaves it untouched shows.
            CerceveKusuru kusur = CerceveKusuru::GovdeGecersiz;
            // The starting value must differ from the expected one. A row that expects
            // `GovdeGecersiz` would otherwise pass even if `Oku` wrote nothing.
            if (d.kusur == CerceveKusuru::GovdeGecersiz) kusur = CerceveKusuru::SatirCokUzun;
            auto [m, hata] = Oku(r, kusur);
            EXPECT_EQ(hata, d.hata) << "got: " << hata.Error();
            EXPECT_EQ(kusur, d.kusur) << CerceveKusuruMetni(kusur);
        }
    }
}

// The fault belongs to one read: the next frame read whole clears it.
TEST(CerceveKusuru, SonrakiOkumaSifirlar) {
    // The announced 3 bytes cover exactly "{x}", so the refused body is consumed and the second
    // frame begins right after it. The same variable goes into both reads, which is what shows
    // that the second one resets it.
    TamponluOkuyucu r(std::make_shared<BellekKaynak>("Content-Length: 3\r\n\r\n{x}" + govdeli("{}")));
    CerceveKusuru kusur = CerceveKusuru::Yok;
    EXPECT_EQ(Oku(r, kusur).second, ErrCerceve);
    EXPECT_EQ(kusur, CerceveKusuru::GovdeGecersiz);
    EXPECT_FALSE(Oku(r, kusur).second);
    EXPECT_EQ(kusur, CerceveKusuru::Yok);
}

TEST(CerceveKusuru, HerKusurunAyriMetni) {
    // The list is written by hand: a new enumerator has to be added here, or its text is not
    // compared with the others.
    const CerceveKusuru hepsi[] = {CerceveKusuru::Yok,          CerceveKusuru::SatirCokUzun,
                                   CerceveKusuru::UzunlukGecersiz, CerceveKusuru::UzunlukYok,
                                   CerceveKusuru::UzunlukSiniriAsiyor, CerceveKusuru::GovdeGecersiz};
    std::vector<std::string_view> metinler;
    for (auto k : hepsi) {
        const auto m = CerceveKusuruMetni(k);
        EXPECT_FALSE(m.empty());
        // Compares each text with those before it, so that six faults give fifteen pairs and no
        // text is held against itself.
        for (auto onceki : metinler) EXPECT_NE(m, onceki);
        metinler.push_back(m);
    }
}

}  // namespace
}  // namespace protokol::deneme
