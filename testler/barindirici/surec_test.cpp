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

#include "olay_dongusu.hpp"
#endif

namespace barindirici_test {
namespace {

using namespace protokol;

// Each row fails for a different cause, yet the caller must see the same shape: no process, and an
// error that names the program.
TEST(Surec, BaslatilamayanProgramNedeniyleBildirilir) {
    struct Durum {
        const char* ad;
        SurecAyarlari ayar;
        const char* neden;  // what the reason ends with (POSIX), or nullptr
    };
    // The program itself is one that starts, so only the working directory can make this row fail.
    SurecAyarlari yokDizin = sorunlu();
    yokDizin.dizin = "yok-boyle-bir-dizin/alt";
    const Durum durumlar[] = {
        {"bos komut", SurecAyarlari{}, nullptr},
        {"PATH'te olmayan", SurecAyarlari{{"yok-boyle-bir-program-7f3a"}, {}, {}}, "No such file or directory"},
        {"olmayan yol", SurecAyarlari{{"./yok/boyle"}, {}, {}}, "No such file or directory"},
        {"olmayan dizin", yokDizin, "No such file or directory"},
#if !defined(_WIN32)
        {"calistirilamayan dosya", SurecAyarlari{{"/dev/null"}, {}, {}}, "Permission denied"},
#endif
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto [s, hata] = Surec::Baslat(d.ayar);
        EXPECT_EQ(s, nullptr);
        ASSERT_TRUE(hata);
        // An empty command has no program to name, and front() on an empty argv would be
        // undefined.
        if (!d.ayar.argv.empty()) {
            EXPECT_NE(hata.Error().find(d.ayar.argv.front() + " baslatilamadi"), std::string::npos) << hata.Error();
        }
#if !defined(_WIN32)
        // The child's errno, told past its exec's failure.
        if (d.neden != nullptr) {
            EXPECT_TRUE(hata.Error().ends_with(d.neden)) << hata.Error();
        }
#endif
    }
}

TEST(Surec, CikisDurumuVeHataCiktisiAyriGelir) {
    auto [s, hata] = Surec::Baslat(sorunlu({"--el-sikismadan-cik"}));
    ASSERT_FALSE(hata) << hata.Error();
    // The bound turns a child that never ends into a failed test instead of a hang; the result is
    // then empty, so it is checked before it is dereferenced.
    auto d = s->Bekle(60s);
    ASSERT_TRUE(d);
    // The first number is the exit status, the second the signal that ended the child, 0 when it
    // exited by itself.
    EXPECT_EQ(*d, (CikisDurumu{3, 0}));
    EXPECT_EQ(d->Metin(), "exit status 3");
    EXPECT_FALSE(d->Basarili());
    const std::string hataMetni = sonunaKadarOku(s->HataCiktisi());
    EXPECT_EQ(hataMetni.substr(0, hataMetni.find_last_not_of("\r\n") + 1), "kusurlu: el sikismadan cikiyorum");
}

// The plugin outlives the end of its input, so it is still running at the first checks and ends
// only through Oldur.
TEST(Surec, BeklemeSinirliOldurmeSonuBildirir) {
    auto [s, hata] = Surec::Baslat(sorunlu({"--girdi-sonu-yok"}));
    ASSERT_FALSE(hata) << hata.Error();
    // A wait of zero returns at once and empty while the child runs. This has to come before
    // Oldur, after which the answer would depend on timing.
    EXPECT_FALSE(s->Bekle(0ms));
    EXPECT_FALSE(s->Bitti().Kurulu());
    s->Oldur();
    auto d = s->Bekle(60s);
    ASSERT_TRUE(d);
#if defined(_WIN32)
    // There is no signal to report here: the kill shows as exit status 1.
    EXPECT_EQ(*d, (CikisDurumu{1, 0}));
#else
    EXPECT_EQ(*d, (CikisDurumu{0, SIGKILL}));
    EXPECT_EQ(d->Metin(), "killed by signal 9 (SIGKILL)");
#endif
    EXPECT_TRUE(s->Bitti().Kurulu());
    s->Oldur();  // after the end: nothing is sent, nothing changes
    // The status kept by the process must still equal the one the wait returned.
    EXPECT_EQ(s->Durum(), d);
}

#if !defined(_WIN32)
// A child's end is told the same whether the host's loop learns of it
// through a process descriptor or a thread of its own waits for it.
TEST(Surec, BitisIkiYoldanDaAyniBildirilir) {
    struct Durum {
        const char* ad;
        std::vector<std::string> secenekler;
        bool oldur;
        CikisDurumu beklenen;
    };
    const Durum durumlar[] = {
        {"it exits", {"--el-sikismadan-cik"}, false, {3, 0}},
        {"it is killed", {"--girdi-sonu-yok"}, true, {0, SIGKILL}},
    };
    for (bool tanimlayici : {true, false}) {
        // Set before Baslat, so that the children of this round are watched in the chosen way.
        detail::OlayDongusu::SurecTanimlayicisiKullan(tanimlayici);
        for (const auto& d : durumlar) {
            SCOPED_TRACE(std::string(d.ad) + (tanimlayici ? ", told by a process descriptor" : ", waited for by a thread"));
            auto [s, hata] = Surec::Baslat(sorunlu(d.secenekler));
            ASSERT_FALSE(hata) << hata.Error();
            // Without the kill the second row's plugin would keep running and the wait below would
            // run out; the first row's plugin exits with 3 by itself.
            if (d.oldur) s->Oldur();
            const auto sonuc = s->Bekle(60s);
            // Compared as optionals, so a wait that ran out shows up as a mismatch and nothing
            // empty is dereferenced.
            EXPECT_EQ(sonuc, std::optional(d.beklenen));
            EXPECT_TRUE(s->Bitti().Kurulu());
        }
    }
    // The setting is static and outlasts the loop, so the descriptor way is put back for tests
    // that run later in this process.
    detail::OlayDongusu::SurecTanimlayicisiKullan(true);
}

TEST(Surec, KendiSurecGrubunuYonetirSonlandirSigtermGonderir) {
    auto [s, hata] = Surec::Baslat(sorunlu({"--girdi-sonu-yok"}));
    ASSERT_FALSE(hata) << hata.Error();
    // A group's id is its leader's process id, so equality means the child leads its own group.
    // The next check shows the test is not in it, so a signal to that group would not reach the
    // test itself.
    EXPECT_EQ(::getpgid(static_cast<pid_t>(s->Kimlik())), static_cast<pid_t>(s->Kimlik()));
    EXPECT_NE(::getpgid(static_cast<pid_t>(s->Kimlik())), ::getpgid(0));
    s->Sonlandir();
    auto d = s->Bekle(60s);
    ASSERT_TRUE(d);
    // The plugin was started without --sigterm-yok, so SIGTERM keeps its default action and ends
    // it; a kill would have reported SIGKILL instead.
    EXPECT_EQ(*d, (CikisDurumu{0, SIGTERM}));
}
#endif

}  // namespace
}  // namespace barindirici_test
