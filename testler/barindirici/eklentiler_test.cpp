// Several plugins: started side by side, one failing apart from the others,
// stopped together.
#include <protokol/eklentiler.hpp>

#include <gtest/gtest.h>

#include "yardimci.hpp"

namespace barindirici_test {
namespace {

using namespace protokol;

TEST(Eklentiler, YanyanaBaslarBiriBasarisizOlurHepsiDurur) {
    Eklentiler hepsi;
    auto ekle = [&](std::string ad, std::vector<std::string> secenekler) {
        EklentiAyarlari a;
        a.ad = std::move(ad);
        a.komut = sorunlu(std::move(secenekler));
        a.hataSatiri = [](const std::string&, std::string_view) {};
        a.durmaSuresi = 300ms;
        return hepsi.Ekle(std::move(a));
    };
    ASSERT_TRUE(ekle("bir", {}));
    ASSERT_TRUE(ekle("iki", {"--girdi-sonu-yok"}));
    ASSERT_TRUE(ekle("bozuk", {"--el-sikismadan-cik"}));
    EXPECT_EQ(ekle("bir", {}), nullptr);  // a name is taken once

    auto hatalar = hepsi.BaslatHepsi();
    ASSERT_EQ(hatalar.size(), 1u);
    ASSERT_TRUE(hatalar.count("bozuk"));
    EXPECT_EQ(hatalar["bozuk"].As<BaslamaHatasi>()->tur, BaslamaHatasi::Tur::Cikti);
    for (const char* ad : {"bir", "iki"}) {
        EXPECT_EQ(hepsi.Bul(ad)->Durum(), EklentiDurumu::Hazir) << ad;
        EXPECT_EQ(hepsi.Bul(ad)->Cagir<double>(Baglam::Arka(), "topla", nlohmann::json{{"a", 1}, {"b", 1}}).first, 2.0);
    }
    EXPECT_EQ(hepsi.Bul("uc"), nullptr);

    auto nedenler = hepsi.DurdurHepsi();
    ASSERT_EQ(nedenler.size(), 3u);
    EXPECT_EQ(nedenler["bir"]->cikis, (CikisDurumu{0, 0}));
    EXPECT_FALSE(nedenler["bir"]->zorla);
    EXPECT_TRUE(nedenler["iki"]->zorla);  // ignores the end of its input
    EXPECT_TRUE(nedenler["bozuk"]->baslama);
    hepsi.HerBiri([](const Eklenti& e) { EXPECT_EQ(e.Durum(), EklentiDurumu::Durduruldu) << e.Ad(); });
}

}  // namespace
}  // namespace barindirici_test
