// Plugins that try to reach past the host: descendants meant to outlive
// them, descriptors and variables of the bridge's they should not see,
// limits they run into. Each row says what the plugin does and what the
// host must show for it.
#include <protokol/barindirici.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kayit_hedef.hpp"
#include "yardimci.hpp"
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace barindirici_test {
namespace {

using namespace protokol;
using D = EklentiDurumu;

#if defined(__linux__)
// Whether this machine holds a plugin's whole tree. Elsewhere (qemu-user,
// which has no subreaper) the host falls back to the process group, which
// a descendant leaves with setsid(): the tests of the tree do not apply.
bool agacTutulur() {
    auto [s, hata] = Surec::Baslat(sorunlu());
    return !hata && s->Kapsami() == Kapsama::SurecAgaci;
}

#define AGAC_GEREKIR() \
    if (!agacTutulur()) GTEST_SKIP() << "this machine gives only the process group's containment"

// Every way the fixture has of leaving a descendant behind.
const char* const torunKipleri[] = {"grup", "setsid", "cift-fork", "olum-sinyali-yok", "sigterm-yok"};

// Starts one descendant of each kind: their process ids.
std::vector<long> torunlar(Eklenti& e) {
    std::vector<long> pidler;
    for (const char* kip : torunKipleri) {
        auto [pid, hata] = e.Cagir<long>(Baglam::Arka(), "torun", nlohmann::json{{"kip", kip}});
        EXPECT_FALSE(hata) << kip << ": " << hata.Error();
        EXPECT_GT(pid, 0) << kip;
        if (pid > 0) pidler.push_back(pid);
    }
    for (long pid : pidler) EXPECT_FALSE(bitmis(pid));
    return pidler;
}

std::size_t dizindekiler(const char* dizin) {
    const auto it = std::filesystem::directory_iterator(dizin);
    return static_cast<std::size_t>(std::distance(std::filesystem::begin(it), std::filesystem::end(it)));
}

// The bridge's threads and descriptors.
struct Kaynaklar {
    std::size_t is, tanimlayici;
    static Kaynaklar simdi() { return {dizindekiler("/proc/self/task"), dizindekiler("/proc/self/fd")}; }
};

// Waits until the bridge holds no more threads and descriptors than
// `once`: a run's last threads end just after its end is told, so only
// the bound tells a leak.
bool geriDoner(const Kaynaklar& once) {
    const auto son = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const Kaynaklar k = Kaynaklar::simdi();
        if (k.is <= once.is && k.tanimlayici <= once.tanimlayici) return true;
        if (std::chrono::steady_clock::now() >= son) {
            ADD_FAILURE() << "threads " << once.is << " -> " << k.is << ", descriptors " << once.tanimlayici << " -> "
                          << k.tanimlayici;
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

TEST(DusmancaEklenti, BiraktigiSureclerOnunlaBiter) {
    AGAC_GEREKIR();
    // How the run ends, with its descendants running and holding its
    // standard output and error open.
    enum class Son { Durdur, Cokme, TemizCikis };
    struct Durum {
        const char* ad;
        std::vector<std::string> secenekler;
        Son son;
    };
    const Durum durumlar[] = {
        {"the host stops it", {}, Son::Durdur},
        {"it ignores the end of its input and SIGTERM", {"--girdi-sonu-yok", "--sigterm-yok"}, Son::Durdur},
        {"it crashes", {"--cok", "1"}, Son::Cokme},
        {"it exits with status 0", {"--temiz-omur", "1000"}, Son::TemizCikis},
    };
    {
        // The host's one thread that delivers standard-error lines starts
        // with the first plugin and stays: it is no run's.
        Eklenti ilk(ayarlar({}));
        ASSERT_FALSE(ilk.Baslat());
    }
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        const Kaynaklar once = Kaynaklar::simdi();
        Durumlar durum;
        auto a = ayarlar(d.secenekler, &durum);
        a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;
        auto e = std::make_unique<Eklenti>(std::move(a));
        ASSERT_FALSE(e->Baslat());
        const std::vector<long> pidler = torunlar(*e);
        if (d.son == Son::Durdur) {
            ASSERT_TRUE(e->Durdur());
        } else {
            if (d.son == Son::Cokme) {
                EXPECT_TRUE(e->Cagir(Baglam::Arka(), "topla").second);  // aborts on it
            }
            ASSERT_TRUE(durum.bekle(D::Durduruldu));
        }
        for (long pid : pidler) EXPECT_TRUE(bitmis(pid)) << pid << " outlived the run";
        e.reset();
        geriDoner(once);
    }
}

TEST(DusmancaEklenti, YenidenBaslamadaEskiCalismaninSurecleriBiter) {
    AGAC_GEREKIR();
    Durumlar durum;
    auto a = ayarlar({"--cok", "1"}, &durum);
    a.yenidenBaslatma.kip = YenidenBaslatma::Kip::HataHalinde;
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    const std::vector<long> pidler = torunlar(e);
    EXPECT_TRUE(e.Cagir(Baglam::Arka(), "topla").second);
    ASSERT_TRUE(durum.bekle(D::YenidenBasliyor));
    for (long pid : pidler) EXPECT_TRUE(bitmis(pid)) << pid << " outlived the run";
    e.Durdur();
}

TEST(DusmancaEklenti, KopruOldurulunceEklentilerVeTorunlariBiter) {
    AGAC_GEREKIR();
    // Plugins that ignore both the end of their input and SIGTERM, each
    // with a descendant that left its session and cleared its parent-death
    // signal, under a bridge killed with SIGKILL: nothing of the bridge
    // runs to end them.
    SurecAyarlari a;
    a.argv = {EKLENTI_ONEKI};
    for (std::string s : {TERK_EDEN_KOPRU, "2"}) a.argv.push_back(s);
    for (const auto& s : sorunlu({"--girdi-sonu-yok", "--sigterm-yok"}).argv) a.argv.push_back(s);
    auto [kopru, hata] = Surec::Baslat(a);
    ASSERT_FALSE(hata) << hata.Error();
    std::string okunan;
    FdKaynak k(kopru->Cikti());
    char t[64];
    while (std::count(okunan.begin(), okunan.end(), '\n') < 2) {
        auto [n, e] = k.Oku(t);
        okunan.append(t, n);
        ASSERT_FALSE(e) << "the bridge ended early: " << okunan;
    }
    std::vector<long> pidler;
    std::istringstream satirlar(okunan);
    for (long pid; satirlar >> pid;) pidler.push_back(pid);
    ASSERT_EQ(pidler.size(), 4u) << okunan;
    for (long pid : pidler) {
        ASSERT_GT(pid, 0) << okunan;
        EXPECT_FALSE(bitmis(pid));
    }

    kopru->Oldur();
    ASSERT_TRUE(kopru->Bekle(60s));
    for (long pid : pidler) EXPECT_TRUE(bitmesiniBekle(pid)) << pid << " outlived its bridge";
}

TEST(DusmancaEklenti, KapsamaDurumdaVeIzdeBildirilir) {
    auto iz = std::make_shared<deneme::KayitHedef>();
    auto a = ayarlar({});
    a.iz = iz;
    Eklenti e(std::move(a));
    EXPECT_EQ(e.Kapsami(), std::nullopt);
    ASSERT_FALSE(e.Baslat());
    const Kapsama beklenen = agacTutulur() ? Kapsama::SurecAgaci : Kapsama::SurecGrubu;
    EXPECT_EQ(e.Kapsami(), beklenen);
    e.Durdur();
    EXPECT_NE(iz->Metin().find("[sorunlu] containment: " + std::string(KapsamaAdi(beklenen)) + "\n"),
              std::string::npos)
        << iz->Metin();
}
#endif

#if !defined(_WIN32)
TEST(DusmancaEklenti, KopruninTanimlayicilariSizmaz) {
    // Descriptors the bridge opened without close-on-exec: a file and a pipe.
    const int dosya = ::open("/dev/null", O_RDONLY);
    int boru[2];
    ASSERT_GE(dosya, 0);
    ASSERT_EQ(::pipe(boru), 0);
    Eklenti e(ayarlar({}));
    ASSERT_FALSE(e.Baslat());
    auto [fdler, hata] = e.Cagir<std::vector<int>>(Baglam::Arka(), "tanimlayicilar");
    ASSERT_FALSE(hata) << hata.Error();
    EXPECT_EQ(fdler, (std::vector<int>{0, 1, 2}));
    e.Durdur();
    for (int fd : {dosya, boru[0], boru[1]}) ::close(fd);
}

TEST(DusmancaEklenti, SinirlarProgramdanOnceKurulur) {
    auto a = ayarlar({});
    a.komut.sinirlar = {.cpuSaniye = 100,
                        .adresAlani = std::uint64_t{64} << 30,
                        .acikDosya = 64,
                        .surecSayisi = 1000,
                        .cekirdekBoyutu = 0};
    Eklenti e(std::move(a));
    Err baslama = e.Baslat();
    ASSERT_FALSE(baslama) << baslama.Error();
    auto [sinir, hata] = e.Cagir<nlohmann::json>(Baglam::Arka(), "sinirlar");
    ASSERT_FALSE(hata) << hata.Error();
#if !defined(PROTOKOL_OYKUNUCUDE)  // qemu-user shows no address-space limit: it needs the space itself
    EXPECT_EQ(sinir["as"], std::uint64_t{64} << 30);
#endif
    sinir.erase("as");
    EXPECT_EQ(sinir, (nlohmann::json{{"cpu", 100}, {"nofile", 64}, {"nproc", 1000}, {"core", 0}}));
    e.Durdur();
}

TEST(DusmancaEklenti, CpuSiniriBitisteAdiylaBildirilir) {
    Durumlar durum;
    auto a = ayarlar({}, &durum);
    a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;
    a.komut.sinirlar.cpuSaniye = 1;
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_TRUE(e.Cagir(Baglam::Arka(), "yak").second);
    ASSERT_TRUE(durum.bekle(D::Durduruldu));
    auto n = e.SonBitis();
    ASSERT_TRUE(n && n->cikis);
    EXPECT_EQ(n->cikis->sinyal, SIGXCPU);
    EXPECT_STREQ(n->cikis->Sinir(), "CPU time limit");
    EXPECT_NE(n->Metin().find("CPU time limit"), std::string::npos) << n->Metin();
    EXPECT_TRUE(n->Hata());
}
#endif

void ortamKur(const char* ad, const char* deger) {
#if defined(_WIN32)
    ::_putenv_s(ad, deger != nullptr ? deger : "");
#else
    if (deger != nullptr) ::setenv(ad, deger, 1);
    else ::unsetenv(ad);
#endif
}

TEST(DusmancaEklenti, OrtamKopruninkiYaDaIzinliOlani) {
    ortamKur("PROTOKOL_GIZLI", "gizli-belirtec");
    auto ortam = [](Eklenti& e, const char* ad) {
        return e.Cagir<nlohmann::json>(Baglam::Arka(), "ortam", nlohmann::json{{"ad", ad}}).first;
    };
    {
        Eklenti e(ayarlar({}));  // by default the bridge's whole environment, as other hosts give
        ASSERT_FALSE(e.Baslat());
        EXPECT_EQ(ortam(e, "PROTOKOL_GIZLI"), "gizli-belirtec");
    }
    auto a = ayarlar({});
    a.komut.temizOrtam = true;
    a.komut.izinliOrtam = {"PATH", "SYSTEMROOT"};  // Windows needs its system root to start a program
    a.komut.ortam = {{"EKLENEN", "1"}};
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_EQ(ortam(e, "PROTOKOL_GIZLI"), nullptr);
    EXPECT_EQ(ortam(e, "EKLENEN"), "1");
    EXPECT_EQ(ortam(e, "PATH"), std::getenv("PATH"));
    ortamKur("PROTOKOL_GIZLI", nullptr);
}

}  // namespace
}  // namespace barindirici_test
