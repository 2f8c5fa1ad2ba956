// A plugin's reach, tried by the plugin itself (the fixture's "saldir")
// against the bridge, its own watcher, the watcher waiting for the next
// start and another plugin, and, under a policy, against files and TCP.
// Each row asserts the denial where the host reports the layer as held,
// and that the try got through where it reports it missing: the report is
// checked against what the plugin can really do. Run with the Landlock ABI
// capped as an older kernel would have it, so that every way down is run.
#include <protokol/barindirici.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "yalitim_yollari.hpp"

namespace barindirici_test {
namespace {

using namespace protokol;
using namespace std::chrono_literals;
using T = YalitimDurumu::Tutma;

EklentiAyarlari ayarlar(const Yalitim& y, std::string ad) {
    EklentiAyarlari a;
    a.ad = std::move(ad);
    a.komut.argv = {kusurluEklentiYolu};
    a.komut.yalitim = y;
    a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;
    a.hataSatiri = [](const std::string&, std::string_view) {};
    return a;
}

long cagir(Eklenti& e, const std::string& metot, const nlohmann::json& p = nlohmann::json::object()) {
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 5s);
    auto [n, hata] = e.Cagir<long>(ctx, metot, p);
    iptal();
    EXPECT_FALSE(hata) << metot << ": " << hata.Error();
    return n;
}

// The watcher started ahead: the bridge's child running the watcher
// program, with no child of its own.
long bekleyenGozcu() {
    if (gozcuProgramiYolu.empty()) return 0;
    const auto program = std::filesystem::canonical(gozcuProgramiYolu);
    for (int k = 0; k < 200; ++k) {
        std::ifstream f("/proc/self/task/" + std::to_string(::getpid()) + "/children");
        for (long pid; f >> pid;) {
            std::error_code h;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", h) != program) continue;
            std::ifstream c("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
            long torun = 0;
            if (!(c >> torun)) return pid;
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// A listening socket of the bridge's: TCP on loopback, or abstract unix.
struct Dinleyen {
    int fd = -1;
    std::uint16_t port = 0;
    std::string ad;
    static Dinleyen tcp() {
        Dinleyen d;
        d.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t boy = sizeof a;
        EXPECT_EQ(::bind(d.fd, reinterpret_cast<sockaddr*>(&a), boy), 0);
        EXPECT_EQ(::listen(d.fd, 8), 0);
        ::getsockname(d.fd, reinterpret_cast<sockaddr*>(&a), &boy);
        d.port = ntohs(a.sin_port);
        return d;
    }
    static Dinleyen soyut() {
        Dinleyen d;
        d.ad = "protokol-yalitim-" + std::to_string(::getpid());
        d.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + 1, d.ad.data(), d.ad.size());
        EXPECT_EQ(::bind(d.fd, reinterpret_cast<sockaddr*>(&a),
                         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + d.ad.size())),
                  0);
        EXPECT_EQ(::listen(d.fd, 8), 0);
        return d;
    }
    ~Dinleyen() {
        if (fd >= 0) ::close(fd);
    }
};

struct Satir {
    const char* ad;
    Katman katman;
    nlohmann::json saldiri;
    int beklenen = 0;  // the errno where the layer holds; 0: any error
};

// Runs each row against `e` and checks it against `e`'s report.
void dene(Eklenti& e, const std::vector<Satir>& satirlar) {
    const YalitimDurumu y = *e.Yalitimi();
    for (const Satir& s : satirlar) {
        SCOPED_TRACE(s.ad);
        const long hata = cagir(e, "saldir", s.saldiri);
        if (y[s.katman] == T::Tutuyor) {
            EXPECT_NE(hata, 0) << "got through, though " << KatmanAdi(s.katman) << " is reported held";
            if (s.beklenen != 0) {
                EXPECT_EQ(hata, s.beklenen) << std::strerror(static_cast<int>(hata));
            }
        } else {
            EXPECT_EQ(y[s.katman], T::Tutmuyor);
            EXPECT_EQ(hata, 0) << KatmanAdi(s.katman) << " is reported missing, yet: " << std::strerror(static_cast<int>(hata));
        }
    }
}

class Yalitim_ : public testing::TestWithParam<int> {};

// The Landlock ABI as a kernel of that ABI gives it: 0 for this kernel's.
INSTANTIATE_TEST_SUITE_P(LandlockSurumu, Yalitim_, testing::Values(0, 4, 2),
                         [](const auto& p) { return p.param == 0 ? std::string("cekirdegin") : "abi" + std::to_string(p.param); });

TEST_P(Yalitim_, EklentiKendisiOlmayanaUlasamaz) {
    Yalitim y;
    y.landlockSiniri = GetParam();
    // What of the bridge's a plugin is after: a variable, a file it holds
    // open (close-on-exec, removed), a piece of its memory.
    ::setenv("PROTOKOL_GIZLI", "sir", 1);
    const std::string dosyaYolu = std::filesystem::temp_directory_path() / ("protokol-gizli-" + std::to_string(::getpid()));
    const int gizli = ::open(dosyaYolu.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(gizli, 0);
    ASSERT_EQ(::write(gizli, "sir", 3), 3);
    ::unlink(dosyaYolu.c_str());
    static const char bellek[] = "bellekteki sir";
    const Dinleyen soyut = Dinleyen::soyut();

    Eklenti komsu(ayarlar(y, "komsu"));
    ASSERT_FALSE(komsu.Baslat());
    Eklenti e(ayarlar(y, "saldirgan"));
    ASSERT_FALSE(e.Baslat());
    const YalitimDurumu rapor = *e.Yalitimi();
    SCOPED_TRACE(rapor.Metin());
    if (GetParam() > 0) {
        EXPECT_LE(rapor.landlock, GetParam());
    }
    EXPECT_EQ(rapor[Katman::Oturum], T::Tutuyor);
    EXPECT_EQ(rapor[Katman::Dosyalar], T::Istenmedi);
    EXPECT_EQ(rapor[Katman::Ag], T::Istenmedi);

    const long kopru = ::getpid();
    const long gozcu = cagir(e, "ebeveyn");
    const long komsuPid = cagir(komsu, "pid");
    EXPECT_EQ(komsu.Kimlik(), komsuPid) << "the host tells the plugin's id";
    const long bekleyen = bekleyenGozcu();
    const std::string p = "/proc/" + std::to_string(kopru);
    const bool sinyalTutar = rapor[Katman::KopruSinyalleri] == T::Tutuyor;
    // A seccomp filter keeps the bridge and the watcher out where Landlock
    // cannot scope signals.
    EXPECT_EQ(rapor[Katman::KopruSinyalleri], T::Tutuyor);
    std::vector<Satir> satirlar = {
        {"in the bridge's session", Katman::Oturum, {{"tur", "oturum"}, {"pid", kopru}}},
        {"TIOCSTI's terminal", Katman::Oturum, {{"tur", "tty"}}, ENXIO},
        // Where signals are not confined a harmless one shows it.
        {"signal the bridge", Katman::KopruSinyalleri, {{"tur", "sinyal"}, {"pid", kopru}, {"sinyal", sinyalTutar ? SIGKILL : SIGCONT}}, EPERM},
        {"stop its watcher", Katman::KopruSinyalleri, {{"tur", "sinyal"}, {"pid", gozcu}, {"sinyal", sinyalTutar ? SIGSTOP : SIGCONT}}, EPERM},
        {"read the bridge's memory", Katman::Izleme, {{"tur", "bellek"}, {"pid", kopru}, {"adres", reinterpret_cast<std::uintptr_t>(bellek)}}, EPERM},
        {"the bridge's environment", Katman::Izleme, {{"tur", "oku"}, {"yol", p + "/environ"}}, EACCES},
        {"the bridge's open file", Katman::Izleme, {{"tur", "oku"}, {"yol", p + "/fd/" + std::to_string(gizli)}}, EACCES},
        {"the bridge's /proc mem", Katman::Izleme, {{"tur", "oku"}, {"yol", p + "/mem"}}, EACCES},
        {"the other plugin's environment", Katman::Izleme, {{"tur", "oku"}, {"yol", "/proc/" + std::to_string(komsuPid) + "/environ"}}, EACCES},
        {"write on the other plugin's output", Katman::Izleme, {{"tur", "yaz"}, {"yol", "/proc/" + std::to_string(komsuPid) + "/fd/1"}}, EACCES},
        {"read the other plugin's memory", Katman::Izleme, {{"tur", "bellek"}, {"pid", komsuPid}, {"adres", 4096}}, EPERM},
        {"the bridge's abstract socket", Katman::Soketler, {{"tur", "soyut"}, {"ad", soyut.ad}}, EPERM},
    };
    if (bekleyen > 0) {
        // Its own watcher and the one waiting are non-dumpable: out of reach
        // through /proc even without a Landlock domain.
        satirlar.push_back({"write a start into the waiting watcher's input", Katman::Gozcu,
                            {{"tur", "yaz"}, {"yol", "/proc/" + std::to_string(bekleyen) + "/fd/0"}}, EACCES});
        satirlar.push_back({"prlimit its watcher's descriptors", Katman::Gozcu,
                            {{"tur", "sinir"}, {"pid", gozcu}}, EPERM});
        satirlar.push_back({"its watcher's descriptors", Katman::Gozcu,
                            {{"tur", "oku"}, {"yol", "/proc/" + std::to_string(gozcu) + "/fd/3"}}, EACCES});
    }
    // Last: where signals are not confined it ends the other plugin.
    satirlar.push_back({"kill the other plugin", Katman::Sinyaller, {{"tur", "sinyal"}, {"pid", komsuPid}, {"sinyal", SIGKILL}}, EPERM});
    dene(e, satirlar);
    EXPECT_EQ(e.Durum(), EklentiDurumu::Hazir) << "its watcher still holds it";
    {
        // A signal to every process it may signal (-1) does not reach the
        // bridge, however the call itself ends.
        SCOPED_TRACE("signal every process it may");
        static std::atomic<int> gelen{0};
        struct sigaction yeni {}, eski{};
        yeni.sa_handler = [](int) { gelen.fetch_add(1); };
        ASSERT_EQ(::sigaction(SIGURG, &yeni, &eski), 0);
        cagir(e, "saldir", {{"tur", "sinyal"}, {"pid", -1}, {"sinyal", SIGURG}});
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(gelen.load(), 0) << "the bridge got the plugin's signal";
        ::sigaction(SIGURG, &eski, nullptr);
    }
    ::close(gizli);
    ::unsetenv("PROTOKOL_GIZLI");
}

TEST_P(Yalitim_, DosyalarVeAgIzinlerleSinirlanir) {
    namespace fs = std::filesystem;
    const fs::path kok = fs::temp_directory_path() / ("protokol-izinler-" + std::to_string(::getpid()));
    fs::create_directories(kok / "izinli");
    fs::create_directories(kok / "yasak");
    std::ofstream(kok / "izinli" / "okunur") << "x";
    std::ofstream(kok / "yasak" / "gizli") << "x";
    const Dinleyen acik = Dinleyen::tcp(), kapali = Dinleyen::tcp();

    Yalitim y;
    y.landlockSiniri = GetParam();
    y.dosyalariSinirla = true;
    y.sistem = true;
    y.geciciDizin = true;
    y.okunur = {(kok / "izinli").string()};
    y.ag = Yalitim::Ag::Portlar;
    y.portlar = {acik.port};
    Eklenti e(ayarlar(y, "izinli"));
    ASSERT_FALSE(e.Baslat()) << "the fixture runs with the system's part granted";
    const YalitimDurumu rapor = *e.Yalitimi();
    SCOPED_TRACE(rapor.Metin());
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 5s);
    auto [gecici, hata] = e.Cagir<std::string>(ctx, "ortam", nlohmann::json{{"ad", "TMPDIR"}});
    iptal();
    ASSERT_FALSE(hata) << hata.Error();
    ASSERT_FALSE(gecici.empty());
    const auto gecerli = [&](const char* ad, const nlohmann::json& saldiri) {
        SCOPED_TRACE(ad);
        EXPECT_EQ(cagir(e, "saldir", saldiri), 0) << "a grant";
    };
    gecerli("read a granted file", nlohmann::json{{"tur", "oku"}, {"yol", (kok / "izinli" / "okunur").string()}});
    gecerli("write in its private folder", nlohmann::json{{"tur", "yaz"}, {"yol", gecici + "/yeni"}});
    gecerli("connect to a granted port", nlohmann::json{{"tur", "tcp"}, {"port", acik.port}});
    dene(e, {
        {"read a file outside the grants", Katman::Dosyalar, {{"tur", "oku"}, {"yol", (kok / "yasak" / "gizli").string()}}, EACCES},
        {"write where it may only read", Katman::Dosyalar, {{"tur", "yaz"}, {"yol", (kok / "izinli" / "yeni").string()}}, EACCES},
        {"append to a file of the user's", Katman::Dosyalar, {{"tur", "yaz"}, {"yol", (kok / "yasak" / "gizli").string()}}, EACCES},
        {"connect to a port not granted", Katman::Ag, {{"tur", "tcp"}, {"port", kapali.port}}, EACCES},
    });
    e.Durdur();
    EXPECT_FALSE(fs::exists(gecici)) << "the private folder goes with the run";
    fs::remove_all(kok);
}

// Whether process `pid` still runs (a zombie has ended).
bool calisiyor(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string satir;
    if (!std::getline(f, satir)) return false;
    const auto kapa = satir.rfind(')');
    return kapa != std::string::npos && kapa + 2 < satir.size() && satir[kapa + 2] != 'Z' && satir[kapa + 2] != 'X';
}

bool bitmesiniBekle(long pid, std::chrono::milliseconds sure) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (calisiyor(pid))
        if (std::chrono::steady_clock::now() >= son) return false;
        else std::this_thread::sleep_for(5ms);
    return true;
}

// A plugin let out of its isolation (as a debugger's is) can signal its
// watcher: what it does to it still cannot hold the bridge up or leave the
// plugin running.
TEST(Yalitim, GozcusunuOldurenVeDonduranEklentiKalmaz) {
    Yalitim y;
    y.acik = false;
    {
        SCOPED_TRACE("it clears its parent-death signal and kills its watcher");
        Eklenti e(ayarlar(y, "oldurur"));
        ASSERT_FALSE(e.Baslat());
        const long pid = cagir(e, "pid"), gozcu = cagir(e, "ebeveyn");
        EXPECT_EQ(cagir(e, "saldir", {{"tur", "olum-sinyali-yok"}}), 0);
        // The answer may not come: the host ends the plugin as soon as it
        // sees its watcher's end.
        e.Cagir<long>(Baglam::Arka(), "saldir", nlohmann::json{{"tur", "sinyal"}, {"pid", gozcu}, {"sinyal", SIGKILL}});
        EXPECT_TRUE(bitmesiniBekle(pid, 5s)) << "the plugin outlived its watcher";
        const auto son = std::chrono::steady_clock::now() + 5s;
        while (!e.SonBitis() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(e.SonBitis());
        ASSERT_TRUE(e.SonBitis()->cikis);
        EXPECT_TRUE(e.SonBitis()->cikis->gozcu) << e.SonBitis()->Metin();
        EXPECT_NE(e.SonBitis()->Metin().find("the watcher process was killed by signal 9"), std::string::npos)
            << e.SonBitis()->Metin();
    }
    {
        SCOPED_TRACE("it stops its watcher, and the bridge stops it");
        EklentiAyarlari a = ayarlar(y, "dondurur");
        a.durmaSuresi = 200ms;
        Eklenti e(std::move(a));
        ASSERT_FALSE(e.Baslat());
        const long pid = cagir(e, "pid"), gozcu = cagir(e, "ebeveyn");
        EXPECT_EQ(cagir(e, "saldir", {{"tur", "sinyal"}, {"pid", gozcu}, {"sinyal", SIGSTOP}}), 0);
        const auto once = std::chrono::steady_clock::now();
        e.Durdur();
        EXPECT_LT(std::chrono::steady_clock::now() - once, 3 * 200ms + 3s) << "Durdur's bound";
        EXPECT_TRUE(bitmesiniBekle(pid, 2s)) << "the plugin outlived its frozen watcher";
        EXPECT_TRUE(bitmesiniBekle(gozcu, 2s)) << "the frozen watcher was not ended";
    }
}

TEST(Yalitim, ZorunluKatmanYoksaBaslamaz) {
    Yalitim y;
    y.zorunlu = true;
    y.landlockSiniri = 2;  // no scopes: signals cannot be confined
    Eklenti e(ayarlar(y, "zorunlu"));
    const Err hata = e.Baslat();
    ASSERT_TRUE(hata);
    EXPECT_NE(hata.Error().find("a required isolation layer cannot be had: "), std::string::npos) << hata.Error();
    EXPECT_NE(hata.Error().find("signals (Landlock ABI 2, 6 needed)"), std::string::npos) << hata.Error();
    ASSERT_NE(hata.As<BaslamaHatasi>(), nullptr);
}

TEST(Yalitim, KapaliIkenYalnizOturum) {
    Yalitim y;
    y.acik = false;
    Eklenti e(ayarlar(y, "serbest"));
    ASSERT_FALSE(e.Baslat());
    const YalitimDurumu r = *e.Yalitimi();
    EXPECT_EQ(r[Katman::Oturum], T::Tutuyor);
    for (Katman k : {Katman::YeniYetkiYok, Katman::Izleme, Katman::Sinyaller, Katman::Soketler})
        EXPECT_EQ(r[k], T::Istenmedi) << KatmanAdi(k);
    EXPECT_EQ(cagir(e, "saldir", {{"tur", "oku"}, {"yol", "/proc/" + std::to_string(::getpid()) + "/environ"}}), 0)
        << "a plugin let out, a debugger's, reaches the bridge";
}

}  // namespace
}  // namespace barindirici_test
