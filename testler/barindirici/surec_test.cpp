// The child process alone: how a start fails, how an end is waited for and
// told.
#include <protokol/surec.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "yardimci.hpp"
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace barindirici_test {
namespace {

using namespace protokol;

TEST(Surec, BaslatilamayanProgramNedeniyleBildirilir) {
    struct Durum {
        const char* ad;
        SurecAyarlari ayar;
    };
    SurecAyarlari yokDizin = sorunlu();
    yokDizin.dizin = "yok-boyle-bir-dizin/alt";
    const Durum durumlar[] = {
        {"bos komut", SurecAyarlari{}},
        {"PATH'te olmayan", SurecAyarlari{{"yok-boyle-bir-program-7f3a"}, {}, {}}},
        {"olmayan yol", SurecAyarlari{{"./yok/boyle"}, {}, {}}},
        {"olmayan dizin", yokDizin},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto [s, hata] = Surec::Baslat(d.ayar);
        EXPECT_EQ(s, nullptr);
        ASSERT_TRUE(hata);
        if (!d.ayar.argv.empty()) {
            EXPECT_NE(hata.Error().find(d.ayar.argv.front() + " baslatilamadi"), std::string::npos) << hata.Error();
        }
    }
}

TEST(Surec, CikisDurumuVeHataCiktisiAyriGelir) {
    auto [s, hata] = Surec::Baslat(sorunlu({"--el-sikismadan-cik"}));
    ASSERT_FALSE(hata) << hata.Error();
    auto d = s->Bekle(60s);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (CikisDurumu{3, 0}));
    EXPECT_EQ(d->Metin(), "exit status 3");
    EXPECT_FALSE(d->Basarili());
    std::string hataMetni;
    FdKaynak k(s->HataCiktisi());
    char t[256];
    for (;;) {
        auto [n, e] = k.Oku(t);
        hataMetni.append(t, n);
        if (e) break;
    }
    EXPECT_EQ(hataMetni.substr(0, hataMetni.find_last_not_of("\r\n") + 1), "sorunlu: el sikismadan cikiyorum");
}

TEST(Surec, BeklemeSinirliOldurmeSonuBildirir) {
    auto [s, hata] = Surec::Baslat(sorunlu({"--girdi-sonu-yok"}));
    ASSERT_FALSE(hata) << hata.Error();
    EXPECT_FALSE(s->Bekle(0ms));
    EXPECT_FALSE(s->Bitti().Kurulu());
    s->Oldur();
    auto d = s->Bekle(60s);
    ASSERT_TRUE(d);
#if defined(_WIN32)
    EXPECT_EQ(*d, (CikisDurumu{1, 0}));
#else
    EXPECT_EQ(*d, (CikisDurumu{0, SIGKILL}));
    EXPECT_EQ(d->Metin(), "killed by signal 9 (SIGKILL)");
#endif
    EXPECT_TRUE(s->Bitti().Kurulu());
    s->Oldur();  // after the end: nothing is sent, nothing changes
    EXPECT_EQ(s->Durum(), d);
}

#if !defined(_WIN32)
TEST(Surec, KendiSurecGrubunuYonetirSonlandirSigtermGonderir) {
    auto [s, hata] = Surec::Baslat(sorunlu({"--girdi-sonu-yok"}));
    ASSERT_FALSE(hata) << hata.Error();
    EXPECT_EQ(::getpgid(static_cast<pid_t>(s->Kimlik())), static_cast<pid_t>(s->Kimlik()));
    EXPECT_NE(::getpgid(static_cast<pid_t>(s->Kimlik())), ::getpgid(0));
    s->Sonlandir();
    auto d = s->Bekle(60s);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (CikisDurumu{0, SIGTERM}));
}
#endif

#if defined(__linux__)
// Whether process `pid` has ended: gone, or a zombie nobody reaps.
bool bitmis(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string satir;
    if (!std::getline(f, satir)) return true;
    const auto p = satir.rfind(')');
    return p != std::string::npos && p + 2 < satir.size() && satir[p + 2] == 'Z';
}

TEST(Surec, KopruOldurulunceEklentileriDeBiter) {
    // Plugins that ignore both the end of their input and SIGTERM, under a
    // bridge killed with SIGKILL: nothing of the bridge runs to end them.
    SurecAyarlari a;
    a.argv = {EKLENTI_ONEKI};
    for (std::string s : {TERK_EDEN_KOPRU, "2"}) a.argv.push_back(s);
    for (const auto& s : sorunlu({"--girdi-sonu-yok", "--sigterm-yok"}).argv) a.argv.push_back(s);
    auto [kopru, hata] = Surec::Baslat(a);
    ASSERT_FALSE(hata) << hata.Error();
    std::vector<long> eklentiler;
    std::string okunan;
    FdKaynak k(kopru->Cikti());
    char t[64];
    while (std::count(okunan.begin(), okunan.end(), '\n') < 2) {
        auto [n, e] = k.Oku(t);
        okunan.append(t, n);
        ASSERT_FALSE(e) << "the bridge ended early: " << okunan;
    }
    for (std::size_t p = 0, q; (q = okunan.find('\n', p)) != std::string::npos; p = q + 1)
        eklentiler.push_back(std::stol(okunan.substr(p, q - p)));
    ASSERT_EQ(eklentiler.size(), 2u);
    for (long pid : eklentiler) ASSERT_GT(pid, 0);
    for (long pid : eklentiler) EXPECT_FALSE(bitmis(pid));

    kopru->Oldur();
    ASSERT_TRUE(kopru->Bekle(60s));
    // The parent-death signal is at once; the bound only ends a broken run.
    const auto son = std::chrono::steady_clock::now() + 10s;
    for (long pid : eklentiler) {
        while (!bitmis(pid) && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(bitmis(pid)) << "plugin " << pid << " outlived its bridge";
    }
}
#endif

}  // namespace
}  // namespace barindirici_test
