// The echo peer that the self-check, the tests and the benchmarks talk to:
// what it answers, in which order, and that it ends, letting go of its
// streams, at the first frame it refuses.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

TEST(YankiEs, CevaplarVeSiralari) {
    // Requests 1 to 10 (2 without params), a notification after the first,
    // then a refused frame and request 11, which no answer may reach.
    std::string girdi;
    for (int k = 1; k <= 10; ++k) {
        girdi += istekCercevesi(std::to_string(k), "yanki", k == 2 ? "" : "[" + std::to_string(k) + "]");
        if (k == 1) girdi += istekCercevesi("", "olay");
    }
    girdi += hamCercevele("{x}") + istekCercevesi("11", "yanki", "[11]");

    struct Durum {
        const char* ad;
        YankiAyari ayar;
        std::vector<int> sira;  // the ids answered, in order
    };
    const std::vector<Durum> durumlar = {
        {"params back, in order", YankiAyari{.sonuc = "", .karistir = false}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a fixed result", YankiAyari{.sonuc = R"({"tamam":true})", .karistir = false}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"piled-up requests last first, eight at most",
         YankiAyari{.sonuc = "", .karistir = true},
         {8, 7, 6, 5, 4, 3, 2, 1, 10, 9}},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto kaynak = std::make_shared<BellekKaynak>(girdi);
        auto kayit = std::make_shared<KayitHedef>();
        const std::weak_ptr<Kaynak> zayifKaynak = kaynak;
        const std::weak_ptr<Hedef> zayifHedef = kayit;
        auto bitti = yankiBaslat(std::move(kaynak), kayit, d.ayar);
        ASSERT_TRUE(bitti->BekleKadar(Saat::now() + nobet)) << "the peer did not end at the refused frame";
        EXPECT_TRUE(zayifKaynak.expired()) << "the peer kept its input after it ended";
        EXPECT_EQ(zayifHedef.use_count(), 1) << "the peer kept its output after it ended";

        const std::vector<std::string> govdeler = govdeleri(kayit->Metin());
        ASSERT_EQ(govdeler.size(), d.sira.size());
        for (std::size_t n = 0; n < govdeler.size(); ++n) {
            const int id = d.sira[n];
            const std::string params = id == 2 ? "null" : "[" + std::to_string(id) + "]";
            const Mesaj m = coz(govdeler[n]);
            EXPECT_EQ(m.Id, std::to_string(id)) << "answer " << n;
            EXPECT_EQ(m.Result, d.ayar.sonuc.empty() ? params : d.ayar.sonuc) << "answer " << n;
            EXPECT_EQ(m.Error, nullptr);
        }
    }
}

}  // namespace
}  // namespace protokol::deneme
