// The host's loop thread (POSIX): it goes on past a job that throws, past
// a receiver of standard-error lines that blocks, and past a limit of open
// descriptors lowered under what it watches, without spinning.
#include <protokol/surec.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hata_satirlari.hpp"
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

// Nothing a receiver of standard-error lines does runs on the loop: the
// bridge's receiver and the plugin's own file both run on the delivering
// thread, and while one of them blocks the loop goes on (its other
// plugins' starts, ends and output).
TEST(OlayDongusu, HataSatiriAlicisiDongudeCalismaz) {
    auto& dongu = detail::OlayDongusu::Tek();
    std::thread::id donguIpligi;
    dongu.Dongude([&] { donguIpligi = std::this_thread::get_id(); });
    for (const bool dosyaya : {false, true}) {
        SCOPED_TRACE(dosyaya ? "the plugin's own file" : "the bridge's receiver");
        struct Ortak {
            std::mutex mu;
            std::condition_variable cv;
            bool birak = false;
            std::vector<std::string> satirlar;
            std::vector<std::thread::id> iplikler;
            void Birak() {
                {
                    std::lock_guard<std::mutex> k(mu);
                    birak = true;
                }
                cv.notify_all();
            }
        };
        auto o = std::make_shared<Ortak>();
        // Let go whatever the test's outcome: the delivering thread serves
        // the tests after this one too.
        struct Birakan {
            Ortak& o;
            ~Birakan() { o.Birak(); }
        } birakan{*o};
        const detail::HataSatirlari::Alici alici = [o](std::string_view s) {
            std::unique_lock<std::mutex> k(o->mu);
            o->satirlar.emplace_back(s);
            o->iplikler.push_back(std::this_thread::get_id());
            o->cv.notify_all();
            o->cv.wait(k, [&] { return o->birak; });
        };
        int boru[2];
        ASSERT_EQ(::pipe(boru), 0);
        detail::HataSatirlari h(boru[0], 64, dosyaya ? nullptr : alici, 4, dosyaya ? alici : nullptr);
        const std::string yazilan = "bir\niki\n";
        ASSERT_EQ(::write(boru[1], yazilan.data(), yazilan.size()), static_cast<ssize_t>(yazilan.size()));
        ::close(boru[1]);
        {
            std::unique_lock<std::mutex> k(o->mu);
            ASSERT_TRUE(o->cv.wait_for(k, 60s, [&] { return !o->satirlar.empty(); })) << "no line came";
        }
        auto dongude = std::async(std::launch::async, [&] { dongu.Dongude([] {}); });
        const bool dondu = dongude.wait_for(60s) == std::future_status::ready;
        o->Birak();
        dongude.wait();
        EXPECT_TRUE(dondu) << "the loop waited for a blocked receiver";
        EXPECT_TRUE(h.SonunuBekle(60s));
        std::lock_guard<std::mutex> k(o->mu);
        EXPECT_EQ(o->satirlar, (std::vector<std::string>{"bir", "iki"}));
        for (const auto& iplik : o->iplikler) EXPECT_NE(iplik, donguIpligi);
    }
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
