// The host's loop thread (POSIX): it goes on past a job that throws, and
// past a limit of open descriptors lowered under what it watches, without
// spinning.
#include <protokol/surec.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "olay_dongusu.hpp"
#include "yardimci.hpp"

// AddressSanitizer's runtime checks memory through descriptors of its own:
// under a bridge's limit of 3 its checks fail and stop the bridge.
#if defined(__SANITIZE_ADDRESS__)
#define ADRES_DENETCISI 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADRES_DENETCISI 1
#endif
#endif

namespace barindirici_test {
namespace {

using namespace protokol;

TEST(OlayDongusu, IstisnaAtanIsDonguyuBitirmez) {
    auto& d = detail::OlayDongusu::Tek();
    d.Sonra([] { throw std::runtime_error("bir isin hatasi"); });
    d.Sonra([] { throw 7; });
    bool calisti = false;
    d.Dongude([&] { calisti = true; });
    EXPECT_TRUE(calisti);
    // And a plugin still starts and stops through it.
    Eklenti e(ayarlar({}));
    ASSERT_FALSE(e.Baslat());
    const auto neden = e.Durdur();
    ASSERT_TRUE(neden);
    EXPECT_EQ(neden->cikis, (CikisDurumu{0, 0}));
}

// Four plugins watched (each its end and its standard error, with the
// loop's own pipe: 9 descriptors) under a limit of 3, which no stop but
// the last brings them within: with the soft limit alone the loop raises
// it back, with the hard one too it polls one at a time, in turn. Either
// way each plugin, stopped from the last started on (the loop watches
// its descriptors last), is seen to end as soon as it does, so none has
// to be killed, and the bridge rests while nothing happens.
TEST(OlayDongusu, DusurulenDosyaSinirindaDonmezDurdurulanEklentiBiter) {
#if defined(ADRES_DENETCISI)
    GTEST_SKIP() << "AddressSanitizer's runtime, out of descriptors, stops the bridge";
#endif
    for (const bool sert : {false, true}) {
        SCOPED_TRACE(sert ? "soft and hard limit" : "soft limit");
        SurecAyarlari a;
        a.argv = {EKLENTI_ONEKI};
        for (std::string s : {DAR_KOPRU, "4", "3", sert ? "1" : "0"}) a.argv.push_back(s);
        for (const auto& s : sorunlu().argv) a.argv.push_back(s);
        auto [kopru, hata] = Surec::Baslat(a);
        ASSERT_FALSE(hata) << hata.Error();
        // A bound for a broken host, whose stops each take 7 s.
        const auto d = kopru->Bekle(60s);
        if (!d) kopru->Oldur();
        const std::string cikti = sonunaKadarOku(kopru->Cikti());
        EXPECT_EQ(d, (CikisDurumu{0, 0})) << cikti;

        std::istringstream satirlar(cikti);
        int durdurulan = 0;  // from the last started on
        bool cpuGeldi = false;
        for (std::string satir; std::getline(satirlar, satir);) {
            SCOPED_TRACE(satir);
            int k = 0, zorla = 0;
            long long ms = 0, cpu = 0, duvar = 0;
            char nasil[64] = {};
            if (std::sscanf(satir.c_str(), "e%d: %63[^,], forced %d, %lld ms", &k, nasil, &zorla, &ms) == 4) {
                EXPECT_EQ(k, 3 - durdurulan++);
                EXPECT_STREQ(nasil, "exit status 0");
                EXPECT_EQ(zorla, 0);
                EXPECT_LT(ms, 2000);  // well within its 3 s of grace
            } else if (std::sscanf(satir.c_str(), "cpu %lld us over %lld us", &cpu, &duvar) == 2) {
                cpuGeldi = true;
                EXPECT_GE(duvar, 300000);
                EXPECT_LT(cpu * 4, duvar) << "the bridge spins";
            }
        }
        EXPECT_EQ(durdurulan, 4) << cikti;
        EXPECT_TRUE(cpuGeldi) << cikti;
        if (!sert) {
            EXPECT_NE(cikti.find("soft limit hard\n"), std::string::npos) << cikti;
            EXPECT_NE(cikti.find("started again: ok\n"), std::string::npos) << cikti;
        }
    }
}

}  // namespace
}  // namespace barindirici_test
