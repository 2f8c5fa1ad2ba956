// Starting a child on POSIX systems: fork and exec, so that the child can
// reset what it would inherit, close what it must not hold, set its limits
// and ask for a parent-death signal before the program runs. On Linux the
// plugin runs under a watcher (see surec.hpp): the host's watcher program,
// started ahead and told the plugin's description (hazir_gozcu.hpp), or a
// fork of the bridge that forks the plugin in turn where the program is
// not found. Between fork and exec, and in a forked watcher throughout,
// only async-signal-safe functions are called: everything needed is
// prepared before the fork.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <tuple>

#include <filesystem>

#include "boru.hpp"
#include "cocuk_sureci.hpp"
#include "gozcu_programi.hpp"
#include "gozcu_tarifi.hpp"
#include "hazir_gozcu.hpp"
#include "olay_dongusu.hpp"
#include "ortam.hpp"
#include "protokol/akis.hpp"
#include "protokol/surec.hpp"
#include "surec_ici.hpp"
#include "yalitim_hazirligi.hpp"
#include "yalitim_raporu.hpp"

extern char** environ;

namespace protokol {

using detail::Cocuk;
using detail::Kapat;

namespace {

using namespace std::chrono_literals;

// How long the end of a `Surec` waits for its child once told to end,
// then once more after the watcher itself is killed.
constexpr auto sonBekleme = 500ms;

bool calistirilabilir(const std::string& yol) {
    struct stat st;
    return ::stat(yol.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(yol.c_str(), X_OK) == 0;
}

// The file `ad` names: itself when it holds a slash, otherwise the first
// executable file of that name along PATH. Empty when there is none.
std::string bul(const std::string& ad) {
    if (ad.find('/') != std::string::npos) return ad;
    const char* path = std::getenv("PATH");
    std::string_view kalan = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        const std::size_t iki = kalan.find(':');
        std::string_view dizin = kalan.substr(0, iki);
        if (dizin.empty()) dizin = ".";
        std::string yol;
        yol.reserve(dizin.size() + 1 + ad.size());
        yol.append(dizin).append(1, '/').append(ad);
        if (calistirilabilir(yol)) return yol;
        if (iki == std::string_view::npos) return {};
        kalan.remove_prefix(iki + 1);
    }
}

#if defined(__linux__)
// Whether this system can hold a plugin's whole tree: a subreaper, and the
// kernel's list of a process's children to find what it was handed.
bool agacTutulur() {
    static const bool var = [] {
        int deger = 0;
        const std::string yol = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/children";
        return ::prctl(PR_GET_CHILD_SUBREAPER, &deger) == 0 && ::access(yol.c_str(), R_OK) == 0;
    }();
    return var;
}
#endif

// A write to a plugin that has ended must fail (EPIPE), not end the
// bridge: SIGPIPE is ignored from the first start on, unless the bridge
// has a handler of its own for it.
void sigpipeYoksay() {
    static const bool bir = [] {
        struct sigaction eski;
        if (::sigaction(SIGPIPE, nullptr, &eski) == 0 && eski.sa_handler == SIG_DFL &&
            (eski.sa_flags & SA_SIGINFO) == 0)
            ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)bir;
}

// Whether the first start raises the bridge's soft limit of open
// descriptors (`DosyaSiniriniYukselt`), and the soft limit the bridge had
// before, which each child gets back.
std::atomic<bool> siniriYukselt{true};
std::once_flag sinirBir;
rlim_t eskiDosyaSiniri = RLIM_INFINITY;  // written once, under sinirBir; RLIM_INFINITY: not raised

void dosyaSiniriniHazirla() {
    std::call_once(sinirBir, [] {
        struct rlimit r;
        if (!siniriYukselt || ::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max) return;
        const rlim_t eski = r.rlim_cur;
        r.rlim_cur = r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &r) == 0) eskiDosyaSiniri = eski;
    });
}

// A system error; out of descriptors, with the limit named, which is what
// to raise.
Err sistemHatasi(int e) {
    struct rlimit r;
    if (e != EMFILE || ::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SistemHatasi(e);
    return Sar(SistemHatasi(e), "the bridge's limit of open descriptors (" + std::to_string(r.rlim_cur) +
                                    ") is reached, raise it (ulimit -n)");
}

// One int from the report pipe: true with it, false at the pipe's end.
bool raporOku(int fd, int& deger) {
    ssize_t n;
    while ((n = ::read(fd, &deger, sizeof deger)) < 0 && errno == EINTR) {}
    return n == static_cast<ssize_t>(sizeof deger);
}

// A child started and not yet watched: its id and the bridge's ends.
struct Baslayan {
    pid_t pid = 0;
    detail::KopruUclari uclar;
};

// Forks on the host's loop thread, where the fork's parent-death signal
// is bound to a thread that lives as long as the bridge: the child is the
// watcher where `cc.gozcu`, else the plugin itself. The errno on failure.
std::pair<Baslayan, int> catal(Cocuk& cc, bool hataPaylasilir) {
    detail::CocukBorulari b;
    if (!b.Ac(hataPaylasilir)) return {{}, errno};
    cc.girdi = b.CocukGirdi();
    cc.cikti = b.CocukCikti();
    cc.hata = b.CocukHata();
    cc.rapor = b.CocukRapor();
    pid_t pid = 0;
    detail::OlayDongusu::Tek().Dongude([&] {
        pid = ::fork();
        if (pid == 0) cocuk(cc);
        if (pid < 0) pid = -errno;
    });
    if (pid < 0) return {{}, -pid};
    // A watcher's group, as it makes it, so that a signal sent at once
    // reaches it. A plugin without one makes a session of its own, which
    // a process that already leads a group cannot.
    if (cc.gozcu) ::setpgid(pid, pid);
    return {Baslayan{pid, b.Ayir()}, 0};
}

bool hepsiniYaz(int fd, const std::string& metin) {
    for (std::size_t yazilan = 0; yazilan < metin.size();) {
        const ssize_t n = ::write(fd, metin.data() + yazilan, metin.size() - yazilan);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        yazilan += static_cast<std::size_t>(n);
    }
    return true;
}

// Hands the plugin `cc` describes to a watcher program: the one started
// ahead where there is one, else one started now. The errno on failure.
std::pair<Baslayan, int> programla(const Cocuk& cc, const char* program, bool hataPaylasilir) {
    for (;;) {
        auto [g, hata] = detail::GozcuAl(program, hataPaylasilir);
        if (hata != 0) return {{}, hata};
        if (hepsiniYaz(g.uclar.girdi, detail::TarifYaz(cc, g.anahtar))) return {Baslayan{g.pid, g.uclar}, 0};
        const int e = errno;
        const bool onceden = g.onceden;
        detail::Birak(g);
        if (!onceden) return {{}, e};  // one started ahead may have been ended while it waited: another
    }
}

}  // namespace

std::pair<std::unique_ptr<Surec>, Err> Surec::Baslat(const SurecAyarlari& a) {
    if (a.argv.empty()) return {nullptr, MetinHatasi("surec: bos komut")};
    sigpipeYoksay();
    dosyaSiniriniHazirla();
    const std::string onek = "surec: " + a.argv[0] + " baslatilamadi";
    const std::string yol = bul(a.argv[0]);
    if (yol.empty()) return {nullptr, Sar(SistemHatasi(ENOENT), onek)};

    detail::YalitimHazirligi yalitim;
    if (Err e = yalitim.Hazirla(a.yalitim, yol, a.argv)) return {nullptr, Sar(e, onek)};
    std::vector<char*> argv;
    for (const std::string& s : a.argv) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    SurecAyarlari ortamli;
    const SurecAyarlari* ortamAyari = &a;
    if (!yalitim.GeciciDizin().empty()) {
        ortamli = a;
        ortamli.ortam.emplace_back("TMPDIR", yalitim.GeciciDizin());
        ortamAyari = &ortamli;
    }
    const std::vector<std::string> ortamMetni = detail::ortamKur(environ, *ortamAyari);
    std::vector<char*> envp;
    for (const std::string& s : ortamMetni) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);

    // Each limit is the soft and the hard one, never looser than the
    // bridge's own hard limit. The CPU limit's hard one is a second later,
    // so that SIGXCPU, which tells the limit, comes before SIGKILL.
    Cocuk cc{};
    const KaynakSinirlari& k = a.sinirlar;
    for (auto [kaynak, deger] : {std::pair{RLIMIT_CPU, k.cpuSaniye}, std::pair{RLIMIT_AS, k.adresAlani},
                                 std::pair{RLIMIT_NOFILE, k.acikDosya}, std::pair{RLIMIT_NPROC, k.surecSayisi},
                                 std::pair{RLIMIT_CORE, k.cekirdekBoyutu}}) {
        if (!deger) continue;
        struct rlimit simdiki;
        if (::getrlimit(kaynak, &simdiki) != 0) return {nullptr, Sar(SistemHatasi(errno), onek)};
        const std::uint64_t enCok = simdiki.rlim_max == RLIM_INFINITY ? RLIM_INFINITY - 1 : simdiki.rlim_max;
        const std::uint64_t yumusak = std::min<std::uint64_t>(*deger, enCok);
        const std::uint64_t sert = std::min<std::uint64_t>(kaynak == RLIMIT_CPU ? yumusak + 1 : yumusak, enCok);
        cc.sinirlar[cc.sinirSayisi++] = {static_cast<int>(kaynak),
                                         {static_cast<rlim_t>(yumusak), static_cast<rlim_t>(sert)}};
    }
    // The child gets the soft limit of descriptors the bridge had before
    // it raised its own: a program may rely on it (select() past 1024).
    if (!k.acikDosya && eskiDosyaSiniri != RLIM_INFINITY) {
        struct rlimit simdiki;
        if (::getrlimit(RLIMIT_NOFILE, &simdiki) == 0)
            cc.sinirlar[cc.sinirSayisi++] = {RLIMIT_NOFILE, {eskiDosyaSiniri, simdiki.rlim_max}};
    }

#if defined(__linux__)
    const bool gozcuIle = agacTutulur();
    const char* program = gozcuIle ? detail::GozcuProgrami() : nullptr;
#else
    const bool gozcuIle = false;
    const char* program = nullptr;
#endif
    cc.yol = yol.c_str();
    cc.argv = argv.data();
    cc.envp = envp.data();
    cc.dizin = a.dizin.empty() ? nullptr : a.dizin.c_str();
    cc.ebeveyn = ::getpid();
    cc.gozcu = gozcuIle;
    cc.yalitim = yalitim.Istek();
    auto ic = std::make_shared<Ic>();
    ic->kapsama = gozcuIle ? Kapsama::SurecAgaci : Kapsama::SurecGrubu;
    ic->geciciDizin = yalitim.GeciciDiziniAl();
    detail::SurecBasladi();
    ic->sayildi = true;
    // The host's loop is told of the child's end: under a watcher by the
    // end of the report pipe, which the watcher holds until it exits and
    // tells the plugin's end on last; without, by a process descriptor,
    // or where the system has none, a thread waits for the end instead.
    // Each holds `ic`.
    Baslayan b;
    try {
        int e = 0;
        std::tie(b, e) = program != nullptr ? programla(cc, program, a.hataCiktisiPaylasilir)
                                            : catal(cc, a.hataCiktisiPaylasilir);
        if (e != 0) return {nullptr, Sar(sistemHatasi(e), onek)};
        ic->gozcu = b.pid;
        if (!gozcuIle && !detail::OlayDongusu::Tek().Izle(b.pid, [ic] { detail::bitisiIsle(*ic); }))
            std::thread([ic] { detail::bekle(ic); }).detach();
    } catch (const std::system_error& e) {  // no thread to be had
        if (b.pid > 0) {
            detail::gonder(*ic, SIGKILL);
            detail::bekle(ic);
        }
        b.uclar.HepsiniKapat();
        return {nullptr, Sar(SistemHatasi(e.code().value()), onek)};
    }
    // The plugin's id (or the errno of a failure before its fork), what
    // held of its isolation, then 0 or the errno of its exec.
    Err hata;
    int deger = 0, rapor = 0;
    const unsigned istenen = detail::istenenKatmanlar(cc.yalitim) | (gozcuIle ? detail::katmanBiti(detail::gozcuKatmani) : 0u);
    if (!raporOku(b.uclar.rapor, deger)) {
        hata = Sar(MetinHatasi("the watcher process ended before the plugin started"), onek);
    } else if (deger < 0) {
        hata = Sar(sistemHatasi(-deger), onek);
    } else {
        ic->kimlik = deger;
        if (!raporOku(b.uclar.rapor, rapor)) {
            hata = Sar(MetinHatasi("the watcher process ended before the plugin started"), onek);
        } else if (raporOku(b.uclar.rapor, deger) && deger != 0) {
            if (deger & detail::eksikKatmanHatasi) {
                hata = Sar(MetinHatasi("a required isolation layer cannot be had: " +
                                       detail::eksikKatmanlar(detail::yalitimDurumu(istenen, static_cast<unsigned>(rapor)))),
                           onek);
            } else {
                hata = Sar(sistemHatasi(deger), onek);
            }
        }
    }
    ic->yalitim = detail::yalitimDurumu(istenen, static_cast<unsigned>(rapor));
    if (gozcuIle) {
        auto sonSoz = std::make_shared<std::string>();  // the loop's thread only
        detail::OlayDongusu::Tek().Oku(
            std::exchange(b.uclar.rapor, -1),
            [sonSoz](std::string_view v) {
                if (sonSoz->size() < sizeof(int)) sonSoz->append(v.substr(0, sizeof(int) - sonSoz->size()));
            },
            [ic, sonSoz] {
                int st = 0;
                const bool soyledi = sonSoz->size() == sizeof st;
                if (soyledi) std::memcpy(&st, sonSoz->data(), sizeof st);
                detail::bitisiIsle(*ic, soyledi ? &st : nullptr);
            });
    }
    Kapat(b.uclar.rapor);
    if (hata) {
        b.uclar.HepsiniKapat();
        { Surec biten(std::move(ic)); }  // the child has exited, or is ended: reaped
        return {nullptr, hata};
    }
    ic->girdi = b.uclar.girdi;
    ic->cikti = b.uclar.cikti;
    ic->hataCiktisi = b.uclar.hata;
    return {std::unique_ptr<Surec>(new Surec(std::move(ic))), Err()};
}

namespace detail {

void bekle(const std::shared_ptr<Surec::Ic>& ic) {
    // Waits without reaping, so that the id stays the child's while
    // `gonder` may still use it.
    siginfo_t bilgi;
    while (::waitid(P_PID, static_cast<pid_t>(ic->gozcu), &bilgi, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    bitisiIsle(*ic);
}

void bitisiIsle(Surec::Ic& ic, const int* eklentiDurumu) {
    // Kept past `Kur`: once the signal is set, the object may be gone
    // while `Kur` still wakes the waiters.
    const std::shared_ptr<Sinyal> bitti = ic.bitti;
    {
        KilitTut k(ic.mu);
        if (ic.bitmek) return;
        ic.bitmek = true;
    }
    int st = 0;
    CikisDurumu d{-1, 0};  // unknown: reaped elsewhere (SIGCHLD ignored by the bridge)
    pid_t r;
    while ((r = ::waitpid(static_cast<pid_t>(ic.gozcu), &st, 0)) < 0 && errno == EINTR) {}
    if (r > 0 && WIFEXITED(st)) d.kod = WEXITSTATUS(st);
    if (r > 0 && WIFSIGNALED(st)) d = {0, WTERMSIG(st)};
    if (ic.kapsama == Kapsama::SurecAgaci) {
        // The watcher tells the plugin's end before its own; without it,
        // the watcher was killed, and the plugin's group is ended here.
        if (eklentiDurumu != nullptr) {
            const int e = *eklentiDurumu;
            d = WIFSIGNALED(e) ? CikisDurumu{0, WTERMSIG(e)} : CikisDurumu{WEXITSTATUS(e), 0};
        } else {
            d.gozcu = true;
            if (ic.kimlik > 0) ::kill(-static_cast<pid_t>(ic.kimlik), SIGKILL);
        }
    }
    {
        KilitTut k(ic.mu);
        ic.durum = d;
    }
    // The run's private folder goes with its end, before the end is told:
    // nothing of the run writes there any more.
    if (!ic.geciciDizin.empty()) {
        std::error_code e;
        std::filesystem::remove_all(std::exchange(ic.geciciDizin, std::string()), e);
    }
    bitti->Kur();
}

// Under a watcher, SIGTERM goes to it and it passes it on to the plugin's
// group; SIGKILL becomes SIGUSR1, which the watcher ends everything for.
void gonder(Surec::Ic& ic, int sinyal) {
    KilitTut k(ic.mu);
    if (ic.bitmek || ic.gozcu <= 0) return;
    const pid_t pid = static_cast<pid_t>(ic.gozcu);
    if (ic.kapsama == Kapsama::SurecAgaci) {
        ::kill(pid, sinyal == SIGKILL ? SIGUSR1 : sinyal);
        return;
    }
    if (::kill(-pid, sinyal) != 0) ::kill(pid, sinyal);
}

// The watcher itself, frozen or deaf to SIGUSR1: woken and killed, and
// the plugin with it.
void gozcuyuOldur(Surec::Ic& ic) {
    KilitTut k(ic.mu);
    if (ic.bitmek || ic.gozcu <= 0) return;
    const pid_t pid = static_cast<pid_t>(ic.gozcu);
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    if (ic.kimlik > 0) ::kill(-static_cast<pid_t>(ic.kimlik), SIGKILL);
}

}  // namespace detail

Surec::Ic::~Ic() {
    Kapat(girdi);
    Kapat(cikti);
    Kapat(hataCiktisi);
    if (!geciciDizin.empty()) {
        std::error_code e;
        std::filesystem::remove_all(geciciDizin, e);
    }
    if (sayildi) detail::SurecBitti();
}

void Surec::GirdiyiKapat() noexcept { Kapat(ic_->girdi); }

void Surec::Sonlandir() { detail::gonder(*ic_, SIGTERM); }
void Surec::Oldur() { detail::gonder(*ic_, SIGKILL); }

Surec::~Surec() {
    if (!ic_) return;
    Oldur();
    if (ic_->gozcu > 0 && !ic_->bitti->BekleKadar(Saat::now() + sonBekleme)) {
        detail::gozcuyuOldur(*ic_);
        // Past this the end is reaped whenever it comes, by what holds `ic_`.
        ic_->bitti->BekleKadar(Saat::now() + sonBekleme);
    }
    Kapat(ic_->girdi);
    Kapat(ic_->cikti);
    Kapat(ic_->hataCiktisi);
}

const char* CikisDurumu::Sinir() const noexcept {
    if (sinyal == SIGXCPU) return "CPU time limit";
    if (sinyal == SIGXFSZ) return "file size limit";
    return nullptr;
}

void DosyaSiniriniYukselt(bool yukselt) noexcept { siniriYukselt = yukselt; }

std::string CikisDurumu::Metin() const {
    const std::string kim = gozcu ? "the watcher process " : "";
    if (sinyal == 0) return kim + (gozcu ? "exited with status " : "exit status ") + std::to_string(kod);
    std::string metin = kim + (gozcu ? "was killed by signal " : "killed by signal ") + std::to_string(sinyal);
#if defined(__GLIBC__)
    if (const char* ad = ::sigabbrev_np(sinyal)) metin += " (SIG" + std::string(ad) + ")";
#endif
    if (const char* s = Sinir()) metin.append(": ").append(s);
    return metin;
}

}  // namespace protokol
