// Several plugins: started side by side, one failing apart from the others,
// stopped together.
#include <protokol/eklentiler.hpp>

#include <gtest/gtest.h>

#include <string>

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
        EXPECT_EQ(cagir<double>(*hepsi.Bul(ad), "topla", nlohmann::json{{"a", 1}, {"b", 1}}).first, 2.0);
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

#if !defined(_WIN32)
// A bridge whose soft limit of descriptors is 128 starts 60 plugins (three
// descriptors each, and more while one starts): the host raises the limit
// to the hard one, and the plugins still get 128. Without that, the starts
// past the limit fail with an error that names it.
TEST(Eklentiler, DosyaSiniriYukseltilirEklentiyeEskisiKalir) {
    auto calistir = [](bool yukselt) {
        SurecAyarlari a;
        a.argv = {EKLENTI_ONEKI};
        for (std::string s : {KALABALIK_KOPRU, "60", "128", yukselt ? "1" : "0"}) a.argv.push_back(s);
        for (const auto& s : sorunlu().argv) a.argv.push_back(s);
        auto [kopru, hata] = Surec::Baslat(a);
        EXPECT_FALSE(hata) << hata.Error();
        if (!kopru) return std::string();
        const std::string cikti = sonunaKadarOku(kopru->Cikti());
        EXPECT_EQ(kopru->Bekle(60s), (CikisDurumu{0, 0})) << cikti;
        return cikti;
    };
    const std::string yukseltilmis = calistir(true);
    EXPECT_NE(yukseltilmis.find("started 60 of 60\n"), std::string::npos) << yukseltilmis;
    EXPECT_NE(yukseltilmis.find("a plugin's nofile: 128\n"), std::string::npos) << yukseltilmis;
#if !defined(PROTOKOL_SANITIZER)  // its runtime, out of descriptors, cannot read its own maps and stops the bridge
    const std::string birakilmis = calistir(false);
    EXPECT_EQ(birakilmis.find("started 60 of 60"), std::string::npos) << birakilmis;
    EXPECT_NE(birakilmis.find("the bridge's limit of open descriptors (128) is reached, raise it (ulimit -n)"),
              std::string::npos)
        << birakilmis;
#endif
}
#endif

}  // namespace
}  // namespace barindirici_test
