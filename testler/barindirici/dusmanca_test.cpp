// Plugins that try to reach past the host: descendants meant to outlive
// them, descriptors and variables of the bridge's they should not see,
// limits they run into. Each row says what the plugin does and what the
// host must show for it.
#include <protokol/barindirici.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gozcu_programi.hpp"
#include "kayit_hedef.hpp"
#include "yardimci.hpp"
#include "yokluk.hpp"
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace barindirici_test {
namespace {

using namespace protokol;
using D = EklentiDurumu;

std::pair<double, Err> topla(Eklenti& e, double a, double b) {
    return cagir<double>(e, "topla", nlohmann::json{{"a", a}, {"b", b}});
}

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
        auto [pid, hata] = cagir<long>(e, "torun", nlohmann::json{{"kip", kip}});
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
    // Under the watcher program, and under a watcher forked from the
    // bridge where the program is not found.
    for (bool program : {true, false})
    for (const auto& d : durumlar) {
        SCOPED_TRACE(std::string(d.ad) + (program ? ", under the watcher program" : ", under a forked watcher"));
        detail::GozcuProgramiKullan(program);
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
                EXPECT_TRUE(cagir(*e, "topla").second);  // aborts on it
            }
            ASSERT_TRUE(durum.bekle(D::Durduruldu));
        }
        for (long pid : pidler) EXPECT_TRUE(bitmis(pid)) << pid << " outlived the run";
        e.reset();
        geriDoner(once);
    }
    detail::GozcuProgramiKullan(true);
}

// A descendant that outlives its watcher (killed here) holds the plugin's
// output open and goes on writing requests to the bridge: once the run is
// over, and the plugin stopped, none reaches the bridge's handler, and the
// run's reader thread ends all the same.
TEST(DusmancaEklenti, KacanSurecinYazdiklariRundanSonraOkunmaz) {
    AGAC_GEREKIR();
    {
        Eklenti ilk(ayarlar({}));  // the host's threads that stay, as above
        ASSERT_FALSE(ilk.Baslat());
    }
    const Kaynaklar once = Kaynaklar::simdi();
    auto gelen = std::make_shared<std::atomic<int>>(0);
    Durumlar durum;
    auto a = ayarlar({}, &durum);
    a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;
    a.yontemler.Istek("kacak", [gelen] { return ++*gelen; });
    auto e = std::make_unique<Eklenti>(std::move(a));
    ASSERT_FALSE(e->Baslat());
    auto [pid, hata] = cagir<long>(*e, "pid");
    ASSERT_FALSE(hata) << hata.Error();
    auto [yazan, yazanHatasi] = cagir<long>(*e, "torun", nlohmann::json{{"kip", "yazan"}});
    ASSERT_FALSE(yazanHatasi) << yazanHatasi.Error();
    ASSERT_GT(yazan, 0);
    // Its requests reach the handler while the run lasts.
    const auto son = std::chrono::steady_clock::now() + 10s;
    while (*gelen == 0 && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(5ms);
    ASSERT_GT(*gelen, 0);

    ASSERT_EQ(::kill(static_cast<pid_t>(ebeveyni(pid)), SIGKILL), 0);
    ASSERT_TRUE(durum.bekle(D::Durduruldu));
    e->Durdur();
    const int durunca = *gelen;
    // It writes every 20 ms: ten chances for a request to get through.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(*gelen, durunca) << "a request was handled after the stop";
    e.reset();
    EXPECT_TRUE(bitmesiniBekle(yazan)) << "its writes never failed: the output stayed open";
    geriDoner(once);
    ::kill(static_cast<pid_t>(yazan), SIGKILL);
}

// The plugin's parent is the watcher program where it is found, and a
// fork of the bridge itself where it is not.
TEST(DusmancaEklenti, EklentiGozcuProgramininAltindaCalisir) {
    AGAC_GEREKIR();
    ASSERT_NE(detail::GozcuProgrami(), nullptr) << "the build tree's watcher program";
    auto program = [](long pid) { return std::filesystem::read_symlink("/proc/" + std::to_string(ebeveyni(pid)) + "/exe"); };
    for (bool kullan : {true, false}) {
        detail::GozcuProgramiKullan(kullan);
        auto iz = std::make_shared<deneme::KayitHedef>();
        auto a = ayarlar({});
        a.iz = iz;
        Eklenti e(std::move(a));
        ASSERT_FALSE(e.Baslat());
        EXPECT_EQ(iz->Metin().find("] watcher: forked from the bridge, ") != std::string::npos, !kullan)
            << "the trace tells a forked watcher: " << iz->Metin();
        auto [pid, hata] = cagir<long>(e, "pid");
        ASSERT_FALSE(hata) << hata.Error();
        const auto beklenen = kullan ? std::filesystem::path(detail::GozcuProgrami())
                                     : std::filesystem::read_symlink("/proc/self/exe");
        EXPECT_EQ(program(pid), std::filesystem::canonical(beklenen)) << (kullan ? "with" : "without") << " the program";
        e.Durdur();
    }
    detail::GozcuProgramiKullan(true);
}

// A start leaves the next plugin's watcher program started and waiting,
// with nothing of the bridge's environment; the next start hands it its
// plugin, and one ended while it waited is replaced.
TEST(DusmancaEklenti, OncedenBaslayanGozcuSonrakiEklentiyiCalistirir) {
    AGAC_GEREKIR();
    ASSERT_NE(detail::GozcuProgrami(), nullptr) << "the build tree's watcher program";
    const auto programdaki = std::filesystem::canonical(detail::GozcuProgrami());
    // The bridge's children that run the program and have no child: the
    // one waiting, once the loop has started it.
    auto bekleyen = [&] {
        const auto son = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            std::vector<long> bos;
            for (long pid : cocuklar()) {
                std::error_code h;
                if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", h) != programdaki) continue;
                std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
                long torun = 0;
                if (!(f >> torun)) bos.push_back(pid);
            }
            if (!bos.empty() || std::chrono::steady_clock::now() >= son) return bos;
            std::this_thread::sleep_for(5ms);
        }
    };
    auto eklentininEbeveyni = [](Eklenti& e) {
        auto [pid, hata] = cagir<long>(e, "pid");
        EXPECT_FALSE(hata) << hata.Error();
        return ebeveyni(pid);
    };
    Eklenti ilk(ayarlar({}));
    ASSERT_FALSE(ilk.Baslat());
    std::vector<long> once = bekleyen();
    ASSERT_EQ(once.size(), 1u) << "one watcher started ahead";
    std::ifstream ortam("/proc/" + std::to_string(once[0]) + "/environ");
    const std::string ortamMetni(std::istreambuf_iterator<char>(ortam), {});
    EXPECT_TRUE(ortamMetni.starts_with("PROTOKOL_GOZCU_ANAHTARI=") && ortamMetni.find('\0') == ortamMetni.size() - 1)
        << "the waiting watcher's environment, its key alone: " << testing::PrintToString(ortamMetni);

    Eklenti ikinci(ayarlar({}));
    ASSERT_FALSE(ikinci.Baslat());
    EXPECT_EQ(eklentininEbeveyni(ikinci), once[0]);
    std::vector<long> sonraki = bekleyen();
    ASSERT_EQ(sonraki.size(), 1u);
    EXPECT_NE(sonraki[0], once[0]);

    ASSERT_EQ(::kill(static_cast<pid_t>(sonraki[0]), SIGKILL), 0);
    ASSERT_TRUE(bitmesiniBekle(sonraki[0]));
    Eklenti ucuncu(ayarlar({}));
    ASSERT_FALSE(ucuncu.Baslat()) << "after the watcher started ahead was killed";
    EXPECT_NE(eklentininEbeveyni(ucuncu), sonraki[0]);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(sonraki[0]))) << "the killed one is reaped";
}

// The description goes through the watcher's input, whose pipe holds far
// less than an environment may.
TEST(DusmancaEklenti, BuyukOrtamGozcuyeUlasir) {
    auto a = ayarlar({});
    for (char c : {'a', 'b', 'c', 'd'}) a.komut.ortam.emplace_back(std::string("BUYUK_") + c, std::string(100 * 1024, c));
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    for (char c : {'a', 'b', 'c', 'd'}) {
        auto [deger, hata] = cagir<std::string>(e, "ortam", nlohmann::json{{"ad", std::string("BUYUK_") + c}});
        ASSERT_FALSE(hata) << hata.Error();
        EXPECT_EQ(deger, std::string(100 * 1024, c));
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
    EXPECT_TRUE(cagir(e, "topla").second);
    ASSERT_TRUE(durum.bekle(D::YenidenBasliyor));
    for (long pid : pidler) EXPECT_TRUE(bitmis(pid)) << pid << " outlived the run";
    e.Durdur();
}

TEST(DusmancaEklenti, KopruOldurulunceEklentilerVeTorunlariBiter) {
    AGAC_GEREKIR();
    // Plugins that ignore both the end of their input and SIGTERM, each
    // with a descendant that left its session and cleared its parent-death
    // signal, under a bridge killed with SIGKILL: nothing of the bridge
    // runs to end them, or the watcher its host started ahead.
    SurecAyarlari a;
    a.argv = {EKLENTI_ONEKI};
    for (std::string s : {TERK_EDEN_KOPRU, "2"}) a.argv.push_back(s);
    for (const auto& s : sorunlu({"--girdi-sonu-yok", "--sigterm-yok"}).argv) a.argv.push_back(s);
    auto [kopru, hata] = Surec::Baslat(a);
    ASSERT_FALSE(hata) << hata.Error();
    std::string okunan;
    FdKaynak k(kopru->Cikti());
    char t[64];
    while (std::count(okunan.begin(), okunan.end(), '\n') < 3) {
        auto [n, e] = k.Oku(t);
        okunan.append(t, n);
        ASSERT_FALSE(e) << "the bridge ended early: " << okunan;
    }
    std::vector<long> pidler;
    std::istringstream satirlar(okunan);
    for (long pid; satirlar >> pid;) pidler.push_back(pid);
    // Two plugins and their descendants, then the bridge's children: their
    // watchers and the one started ahead.
    ASSERT_EQ(pidler.size(), 7u) << okunan;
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
    EXPECT_EQ(e.Yalitimi(), std::nullopt);
    EXPECT_EQ(e.Kimlik(), std::nullopt) << "not started";
    ASSERT_FALSE(e.Baslat());
    const Kapsama beklenen = agacTutulur() ? Kapsama::SurecAgaci : Kapsama::SurecGrubu;
    EXPECT_EQ(e.Kapsami(), beklenen);
    ASSERT_TRUE(e.Yalitimi());
    const std::string yalitim = e.Yalitimi()->Metin();
    auto [pid, hata] = cagir<long>(e, "pid");
    ASSERT_FALSE(hata) << hata.Error();
    EXPECT_EQ(e.Kimlik(), pid);
    e.Durdur();
    EXPECT_EQ(e.Kimlik(), std::nullopt) << "stopped";
    EXPECT_NE(iz->Metin().find("[sorunlu] containment: " + std::string(KapsamaAdi(beklenen)) + "\n"),
              std::string::npos)
        << iz->Metin();
    EXPECT_NE(iz->Metin().find("[sorunlu] isolation: " + yalitim + "\n"), std::string::npos) << iz->Metin();
}

// A ready plugin that sits idle holds two threads of the bridge's, its
// connection's reader and writer, and four descriptors (its three pipes
// and the report pipe its watcher tells its end on): the host's loop watches
// that and reads its
// standard error, its watching thread starts only when the run ends, and
// the workers its requests had end once idle.
TEST(DusmancaEklenti, BostaEklentiIkiIplikDortTanimlayiciTutar) {
    // Each plugin calls the bridge back once, on a worker of the bridge's.
    auto tek = [] {
        auto a = ayarlar({});
        a.yontemler.Istek("geri", [](const nlohmann::json&) { return 42; });
        return a;
    };
    auto geriCagir = [](Eklenti& e) {
        auto [sonuc, hata] = cagir<int>(e, "geri_cagir", nlohmann::json::object());
        EXPECT_FALSE(hata) << hata.Error();
        EXPECT_EQ(sonuc, 42);
    };
    {
        Eklenti ilk(tek());  // the host's own threads, shared by all plugins, start with the first
        ASSERT_FALSE(ilk.Baslat());
        geriCagir(ilk);
    }
    // No watcher waits ahead while no plugin runs: the first start makes
    // one again, with the four descriptors of a plugin's.
    const Kaynaklar once = Kaynaklar::simdi();
    constexpr std::size_t n = 8;
    constexpr std::size_t baglantininki = 2;  // reader, writer
    std::vector<std::unique_ptr<Eklenti>> eklentiler;
    for (std::size_t k = 0; k < n; ++k) {
        eklentiler.push_back(std::make_unique<Eklenti>(tek()));
        ASSERT_FALSE(eklentiler.back()->Baslat());
        geriCagir(*eklentiler.back());
    }
    const auto son = std::chrono::steady_clock::now() + 10s;
    Kaynaklar k = Kaynaklar::simdi();
    const std::size_t bekleyeninki = detail::GozcuProgrami() != nullptr ? 4 : 0;
    while ((k.is > once.is + baglantininki * n || k.tanimlayici > once.tanimlayici + 4 * n + bekleyeninki) &&
           std::chrono::steady_clock::now() < son) {
        std::this_thread::sleep_for(10ms);
        k = Kaynaklar::simdi();
    }
    EXPECT_LE(k.is, once.is + baglantininki * n) << "threads for " << n << " idle plugins";
    EXPECT_LE(k.tanimlayici, once.tanimlayici + 4 * n + bekleyeninki) << "descriptors for " << n << " idle plugins";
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
    auto [fdler, hata] = cagir<std::vector<int>>(e, "tanimlayicilar");
    ASSERT_FALSE(hata) << hata.Error();
    EXPECT_EQ(fdler, (std::vector<int>{0, 1, 2}));
    e.Durdur();
    for (int fd : {dosya, boru[0], boru[1]}) ::close(fd);
}

// A sanitizer's build reserves terabytes of address space at its start: an
// address-space limit would end it there.
#if defined(PROTOKOL_OYKUNUCUDE) || defined(PROTOKOL_SANITIZER)
constexpr bool adresSiniriDenenir = false;  // qemu-user, too, needs the space itself and shows no such limit
#else
constexpr bool adresSiniriDenenir = true;
#endif

TEST(DusmancaEklenti, SinirlarProgramdanOnceKurulur) {
    auto a = ayarlar({});
    a.komut.sinirlar = {.cpuSaniye = 100,
                        .adresAlani = adresSiniriDenenir ? std::optional<std::uint64_t>(std::uint64_t{64} << 30)
                                                         : std::nullopt,
                        .acikDosya = 64,
                        .surecSayisi = 1000,
                        .cekirdekBoyutu = 0};
    Eklenti e(std::move(a));
    Err baslama = e.Baslat();
    ASSERT_FALSE(baslama) << baslama.Error();
    auto [sinir, hata] = cagir<nlohmann::json>(e, "sinirlar");
    ASSERT_FALSE(hata) << hata.Error();
    if (adresSiniriDenenir) {
        EXPECT_EQ(sinir["as"], std::uint64_t{64} << 30);
    }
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
    EXPECT_TRUE(cagir(e, "yak").second);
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
        return cagir<nlohmann::json>(e, "ortam", nlohmann::json{{"ad", ad}}).first;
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


// What a plugin writes is printed inert: its standard error, its name, the
// reasons that quote it.
TEST(DusmancaEklenti, MetniEtkisizBasilir) {
    const std::string dosya = (geciciYol("protokol-kacis") += ".log").string();
    std::filesystem::remove(dosya);
    // It writes control sequences as its last line of standard error and
    // exits before its handshake: the start fails and quotes that line.
    auto a = ayarlar({"--kacis", "--el-sikismadan-cik"});
    a.hataDosyasi.yol = dosya;
    Eklenti e(std::move(a));
    Err hata = e.Baslat();
    ASSERT_TRUE(hata);
    for (const std::string& metin : {hata.Error(), e.SonBitis()->Metin()}) {
        EXPECT_EQ(metin.find('\x1b'), std::string::npos) << metin;
        EXPECT_NE(metin.find("\\x1b]0;ele gecirildi\\x07\\x1b[2Jekran silindi \\xff"), std::string::npos) << metin;
    }
    std::string icerik;
    {
        std::ifstream f(dosya, std::ios::binary);
        icerik.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(icerik, "kusurlu: el sikismadan cikiyorum\n\\x1b]0;ele gecirildi\\x07\\x1b[2Jekran silindi \\xff\n");
    std::filesystem::remove(dosya);

    auto b = ayarlar({"--ad", "\x1b[31mkirmizi\x1b[0m" + std::string(1000, 'u')});
    Eklenti adli(std::move(b));
    ASSERT_FALSE(adli.Baslat());
    EXPECT_EQ(adli.EklentiAdi(), "\\x1b[31mkirmizi\\x1b[0m" + std::string(EklentiAdiSiniri - 16, 'u'));
}

// What a plugin writes to its standard output that is no frame is told
// among its standard-error lines, and quoted by a start that fails for it.
TEST(DusmancaEklenti, CiktidakiYabanciBaytlarBildirilir) {
    struct Durum {
        const char* secenek;
        bool baslar;
        const char* bulgu;
    };
    const Durum durumlar[] = {
        {"--gunluk", true, "(host) a line on standard output that is no header, skipped: debug: \x1b[1mhazirim"},
        {"--cop-once", false,
         "(host) bytes on standard output that are no frame (no Content-Length header): bu bir cerceve degil\r"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.secenek);
        auto satirlar = std::make_shared<deneme::KayitHedef>();
        auto a = ayarlar({d.secenek});
        a.hataSatiri = [satirlar](const std::string&, std::string_view s) { satirlar->Yaz(std::string(s) + "\n"); };
        Eklenti e(std::move(a));
        Err hata = e.Baslat();
        if (d.baslar) {
            ASSERT_FALSE(hata) << hata.Error();
            EXPECT_EQ(topla(e, 1, 2).first, 3.0);
            e.Durdur();
        } else {
            ASSERT_TRUE(hata);
            EXPECT_NE(hata.Error().find("last standard error line: (host) bytes on standard output that are no frame"),
                      std::string::npos)
                << hata.Error();
        }
        // Up to the refused block's first line end: on Windows the plugin's
        // text-mode output doubles its CRs.
        EXPECT_NE(satirlar->Metin().find(d.bulgu), std::string::npos) << satirlar->Metin();
    }
}

TEST(DusmancaEklenti, HataDosyasiBoyutlaDoner) {
    const auto dizin = geciciYol("protokol-donen");
    std::filesystem::remove_all(dizin);
    std::filesystem::create_directories(dizin);
    const std::string yol = (dizin / "eklenti.log").string();
    auto a = ayarlar({"--hata-seli", "30"});
    a.hataDosyasi = {.yol = yol, .enCokBayt = 3000, .eskiSayisi = 2};
    a.satirSiniri = 2500;
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    e.Durdur();
    // 30 lines of 13 bytes, then 10000 bytes in pieces of 2500: the lines
    // and the first piece fill one file, each other piece begins one, and
    // only two old ones stay.
    std::vector<std::string> adlar;
    for (const auto& g : std::filesystem::directory_iterator(dizin)) adlar.push_back(g.path().filename().string());
    std::sort(adlar.begin(), adlar.end());
    EXPECT_EQ(adlar, (std::vector<std::string>{"eklenti.log", "eklenti.log.1", "eklenti.log.2"}));
    for (const auto& ad : adlar) {
        EXPECT_LE(std::filesystem::file_size(dizin / ad), 3000u) << ad;
    }
    std::string satir, sonSatir;
    {
        std::ifstream son(yol, std::ios::binary);
        while (std::getline(son, satir)) sonSatir = satir;
    }
    EXPECT_EQ(sonSatir, std::string(2500, 'u'));  // the last piece of the long line
    std::filesystem::remove_all(dizin);
}

// A receiver of standard error that blocks holds up neither the plugin
// nor the stop; one that is slow for a while loses lines, and is told how
// many.
// A receiver that waits until it is let go. It is shared with the host's
// delivering thread, which may still be inside it when a stop that gave up
// waiting for it has returned.
struct TutulanAlici {
    std::mutex mu;
    std::condition_variable cv;
    bool birak = false;
    std::vector<std::string> satirlar;

    static std::function<void(const std::string&, std::string_view)> Yap(const std::shared_ptr<TutulanAlici>& t) {
        return [t](const std::string&, std::string_view s) {
            std::unique_lock<std::mutex> k(t->mu);
            t->cv.wait(k, [&] { return t->birak; });
            t->satirlar.emplace_back(s);
        };
    }
    void Birak() {
        {
            std::lock_guard<std::mutex> k(mu);
            birak = true;
        }
        cv.notify_all();
    }
};

TEST(DusmancaEklenti, YavasAliciSatirAtarTikanmaz) {
    auto t = std::make_shared<TutulanAlici>();
    auto a = ayarlar({"--hata-seli", "20000"});
    a.hataSatiri = TutulanAlici::Yap(t);
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());  // its 20000 lines were taken while the receiver waited
    EXPECT_EQ(topla(e, 2, 3).first, 5.0);
    t->Birak();
    e.Durdur();
    std::lock_guard<std::mutex> k(t->mu);
    std::size_t atlanan = 0, gelen = 0;
    for (const std::string& s : t->satirlar) {
        if (s.find(" lines dropped: the receiver was slow") != std::string::npos) atlanan += std::stoul(s);
        else ++gelen;
    }
    EXPECT_GT(atlanan, 0u);
    EXPECT_EQ(gelen + atlanan, 20000u + 3) << gelen << " handed on";  // the 10000-byte line in three pieces
    EXPECT_EQ(t->satirlar.front(), "sel satiri 0");
}

TEST(DusmancaEklenti, DurdurHerDurumdaSinirli) {
    // The worst of everything: the plugin ignores the end of its input and
    // SIGTERM, its descendants hold its output open, and the receiver of
    // its standard error blocks until the test ends.
    auto t = std::make_shared<TutulanAlici>();
    auto a = ayarlar({"--girdi-sonu-yok", "--sigterm-yok", "--hata-seli", "10"});
    a.hataSatiri = TutulanAlici::Yap(t);
    const auto sinir = 3 * a.durmaSuresi + 3s;
    auto e = std::make_unique<Eklenti>(std::move(a));
    ASSERT_FALSE(e->Baslat());
#if !defined(_WIN32)
    for (const char* kip : {"grup", "setsid"}) cagir(*e, "torun", nlohmann::json{{"kip", kip}});
#endif
    const auto bas = Saat::now();
    auto n = e->Durdur();
    e.reset();
    const auto sure = Saat::now() - bas;
    EXPECT_LE(sure, sinir) << std::chrono::duration_cast<std::chrono::milliseconds>(sure).count() << " ms";
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->zorla);
    t->Birak();
}

TEST(DusmancaEklenti, BaslamaHatasiSuresindeDoner) {
    auto a = ayarlar({"--el-sikisma-yok", "--sigterm-yok"});
    a.baslamaSuresi = 300ms;
    a.durmaSuresi = 2s;  // a failed start does not wait out the stop's grace
    Eklenti e(std::move(a));
    const auto bas = Saat::now();
    Err hata = e.Baslat();
    const auto sure = Saat::now() - bas;
    ASSERT_TRUE(hata.As<BaslamaHatasi>());
    EXPECT_EQ(hata.As<BaslamaHatasi>()->tur, BaslamaHatasi::Tur::ZamanAsimi);
    EXPECT_LE(sure, 300ms + 1500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(sure).count() << " ms";
}

TEST(DusmancaEklenti, DurdurYenidenBaslamaninElSikismasiniKeser) {
    const std::string isaret = geciciYol("protokol-bir-kez").string();
    std::filesystem::remove(isaret);
    Durumlar durum;
    auto a = ayarlar({"--bir-kez", isaret, "--cok", "1"}, &durum);
    a.baslamaSuresi = 60s;
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    EXPECT_TRUE(topla(e, 1, 1).second);  // it aborts; its restart never answers the handshake
    ASSERT_TRUE(durum.bekle(D::YenidenBasliyor));
    const auto sinir = 3 * 300ms + 3s;
    // Its second start is under way once a second Basliyor is told.
    const auto son = Saat::now() + 30s;
    while (Saat::now() < son) {
        auto d = durum.durumlar();
        if (std::count(d.begin(), d.end(), D::Basliyor) == 2) break;
        std::this_thread::sleep_for(5ms);
    }
    const auto bas = Saat::now();
    e.Durdur();
    EXPECT_LE(Saat::now() - bas, sinir);
    EXPECT_EQ(e.Durum(), D::Durduruldu);
    std::filesystem::remove(isaret);
}

// A frame begun and never finished ends the run, with a reason; the time
// between frames does not count.
TEST(DusmancaEklenti, BitmeyenCerceveCalismayiBitirir) {
    for (const char* kip : {"tek-bayt", "damla"}) {
        SCOPED_TRACE(kip);
        Durumlar durum;
        auto a = ayarlar({}, &durum);
        a.cerceveSuresi = 300ms;
        a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;
        Eklenti e(std::move(a));
        ASSERT_FALSE(e.Baslat());
        // The plugin answers 500 ms later: a wait longer than the bound,
        // with no frame coming meanwhile.
        EXPECT_EQ(cagir<bool>(e, "bekle", nlohmann::json{{"ms", 500}}).first, true);
        EXPECT_EQ(e.Durum(), D::Hazir);
        auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 60s);
        EXPECT_TRUE(Is(e.Cagir(ctx, "yarim", nlohmann::json{{"kip", kip}}).second, ErrKapali));
        iptal();
        ASSERT_TRUE(durum.bekle(D::Durduruldu));
        auto n = e.SonBitis();
        ASSERT_TRUE(n);
        EXPECT_EQ(n->baglanti, ErrCerceveGecikti);
        EXPECT_TRUE(n->Hata());
        EXPECT_NE(n->Metin().find("did not complete in time"), std::string::npos) << n->Metin();
    }
}

// The host's calls under way are bounded (and with them what waits to be
// written to a plugin that does not read): one more waits for a place.
TEST(DusmancaEklenti, CagriYerleriSinirli) {
    std::promise<void> basladi;
    std::atomic<bool> bir{false};
    auto a = ayarlar({});
    a.enCokCagri = 1;
    a.yontemler.Bildirim("basladi", [&](const nlohmann::json&) {
        if (!bir.exchange(true)) basladi.set_value();
    });
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    auto [uzunCtx, uzunIptal] = IptalIle(Baglam::Arka());
    auto uzun = std::async(std::launch::async, [&, c = uzunCtx] {
        return e.Cagir(c, "bekle", nlohmann::json{{"ms", 60000}}).second;
    });
    ASSERT_EQ(basladi.get_future().wait_for(60s), std::future_status::ready);
    // The one place is held: this call is never sent, and its deadline
    // passes while it waits. Only time shows it was not sent (the plugin
    // would have answered), so the deadline is the watch of yokluk.hpp.
    auto [kisaCtx, kisaIptal] = ZamanAsimiyla(Baglam::Arka(), deneme::yoklukSuresi);
    EXPECT_EQ(e.Cagir<double>(kisaCtx, "topla", nlohmann::json{{"a", 1}, {"b", 2}}).second, ErrZamanAsimi);
    kisaIptal();
    uzunIptal();
    EXPECT_EQ(uzun.get(), ErrIptalEdildi);
    EXPECT_EQ(topla(e, 1, 2).first, 3.0);  // the place came free
}

// A state callback may stop or destroy its own plugin, from whichever
// thread it runs on; Baslat from one is refused.
TEST(DusmancaEklenti, DurumGeriCagrisiEklentiyiSilebilir) {
    struct Durum {
        const char* ad;
        std::vector<std::string> secenekler;
        D ne_zaman;
        bool sil;  // else Durdur, then Baslat
    };
    const Durum durumlar[] = {
        {"deleted when ready, inside Baslat", {}, D::Hazir, true},
        {"deleted when its run ends, on the watching thread", {"--cok", "1"}, D::Bitti, true},
        {"deleted while it waits to restart", {"--cok", "1"}, D::YenidenBasliyor, true},
        {"stopped when its run ends", {"--cok", "1"}, D::Bitti, false},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        std::promise<Err> bitti;
        auto sonuc = bitti.get_future();
        Eklenti* e = nullptr;
        auto a = ayarlar(d.secenekler);
        a.durumDegisti = [&, tamam = false](const std::string&, D durum, const BitisNedeni*) mutable {
            if (durum != d.ne_zaman || tamam) return;
            tamam = true;
            if (d.sil) {
                delete e;
                bitti.set_value(Err());
                return;
            }
            e->Durdur();
            bitti.set_value(e->Baslat());
        };
        e = new Eklenti(std::move(a));
        Err baslama = e->Baslat();
        if (d.ne_zaman != D::Hazir) {
            ASSERT_FALSE(baslama) << baslama.Error();
            topla(*e, 1, 1);  // it aborts on it
        }
        ASSERT_EQ(sonuc.wait_for(60s), std::future_status::ready);
        Err hata = sonuc.get();
        if (!d.sil) {
            EXPECT_EQ(hata, ErrKendiCagrisinda);
            EXPECT_EQ(e->Durum(), D::Durduruldu);
            delete e;
        }
    }
}

// A state callback runs under no lock of the host's: one that waits for
// another thread's `Durdur` is not held up by the `Baslat` it came from.
TEST(DusmancaEklenti, DurumGeriCagrisiKilitAltindaCalismaz) {
    std::future<void> durduran;
    std::future_status bekleme = std::future_status::deferred;
    Eklenti* ep = nullptr;
    auto a = ayarlar({});
    a.durumDegisti = [&](const std::string&, D durum, const BitisNedeni*) {
        if (durum != D::Hazir || durduran.valid()) return;
        durduran = std::async(std::launch::async, [&] { ep->Durdur(); });
        bekleme = durduran.wait_for(2s);
    };
    Eklenti e(std::move(a));
    ep = &e;
    ASSERT_FALSE(e.Baslat());
    EXPECT_EQ(bekleme, std::future_status::ready) << "the callback's wait for another thread's Durdur";
    ASSERT_TRUE(durduran.valid());
    durduran.wait();
    EXPECT_EQ(e.Durum(), D::Durduruldu);
}

// A thread that ends gives its id to the next one the C library starts. A
// thread of the bridge's that gets the id of a watching thread gone is not
// one of the plugin's own: its Baslat is no state callback's.
TEST(DusmancaEklenti, BitenIzleyiciIpliginKimligiBaskaIpligeGecmez) {
    std::promise<std::thread::id> izleyen;
    auto a = ayarlar({"--cok", "1"});
    a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;
    a.durumDegisti = [&, alindi = false](const std::string&, D durum, const BitisNedeni*) mutable {
        if (durum != D::Bitti || alindi) return;
        alindi = true;
        izleyen.set_value(std::this_thread::get_id());
    };
    Eklenti e(std::move(a));
    ASSERT_FALSE(e.Baslat());
    topla(e, 1, 1);  // it aborts on it
    auto kimlik = izleyen.get_future();
    ASSERT_EQ(kimlik.wait_for(30s), std::future_status::ready);
    const std::thread::id eski = kimlik.get();
    for (int k = 0; k < 500 && e.Durum() != D::Durduruldu; ++k) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(e.Durum(), D::Durduruldu);
    // Threads until one gets the old id: several at once, each holding its
    // stack until all have started, so that the ones the C library keeps
    // for reuse are all handed out (the watching thread may still be
    // returning: a few rounds).
    std::atomic<bool> denendi{false};
    for (int tur = 0; tur < 50 && !denendi; ++tur) {
        constexpr int n = 16;
        std::atomic<int> baslayan{0};
        std::vector<std::thread> iplikler;
        for (int k = 0; k < n; ++k) {
            iplikler.emplace_back([&] {
                baslayan.fetch_add(1);
                while (baslayan.load() < n) std::this_thread::yield();
                if (std::this_thread::get_id() != eski || denendi.exchange(true)) return;
                const Err hata = e.Baslat();
                EXPECT_NE(hata, ErrKendiCagrisinda);
                EXPECT_FALSE(hata) << hata.Error();
                EXPECT_EQ(e.Durum(), D::Hazir);
            });
        }
        for (auto& t : iplikler) t.join();
        if (!denendi) std::this_thread::sleep_for(10ms);
    }
    if (!denendi) GTEST_SKIP() << "no thread got the finished watching thread's id here";
    e.Durdur();
}

}  // namespace
}  // namespace barindirici_test
