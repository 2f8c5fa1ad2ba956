// Starting a child on POSIX systems: fork and exec, so that the child can
// reset what it would inherit, close what it must not hold, set its limits
// and ask for a parent-death signal before the program runs. On Linux the
// fork is a watcher process that forks the plugin in turn (see surec.hpp).
// Between fork and exec, and in the watcher throughout, only
// async-signal-safe functions are called: everything needed is prepared
// before the fork.
#include <fcntl.h>
#include <pthread.h>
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

#include "cocuk_sureci.hpp"
#include "gozcu_programi.hpp"
#include "olay_dongusu.hpp"
#include "ortam.hpp"
#include "protokol/akis.hpp"
#include "protokol/surec.hpp"

extern char** environ;

namespace protokol {

using detail::Cocuk;

namespace {

// A descriptor pair from pipe2, both close-on-exec; never 0, 1 or 2, which
// the child's dup2 would otherwise clobber when the bridge has closed its
// own standard streams.
bool boru(int fd[2]) {
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        if (fd[k] > 2) continue;
        const int yeni = ::fcntl(fd[k], F_DUPFD_CLOEXEC, 3);
        ::close(fd[k]);
        fd[k] = yeni;
    }
    if (fd[0] >= 0 && fd[1] >= 0) return true;
    const int e = errno;
    if (fd[0] >= 0) ::close(fd[0]);
    if (fd[1] >= 0) ::close(fd[1]);
    errno = e;
    return false;
}

void kapat(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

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
        std::string dizin(kalan.substr(0, iki));
        if (dizin.empty()) dizin = ".";
        std::string yol = dizin + "/" + ad;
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

// Spawns the watcher program for child `c`, where it is to be had: the
// same watcher as a fork of the bridge runs, without a copy of the
// bridge's memory. Everything is prepared before, on the starting thread.
class GozcuBaslatici {
public:
    GozcuBaslatici(const Cocuk& c, const std::vector<std::string>& argv) : c_(c) {
#if defined(__linux__)
        program_ = c.gozcu ? detail::GozcuProgrami() : nullptr;
#endif
        if (program_ == nullptr) return;
        metin_ = {program_, std::to_string(c.ebeveyn), c.yol, c.dizin != nullptr ? c.dizin : "",
                  std::to_string(c.sinirSayisi)};
        for (int k = 0; k < c.sinirSayisi; ++k) {
            metin_.push_back(std::to_string(c.sinirlar[k].kaynak));
            metin_.push_back(std::to_string(c.sinirlar[k].deger.rlim_cur));
            metin_.push_back(std::to_string(c.sinirlar[k].deger.rlim_max));
        }
        metin_.insert(metin_.end(), argv.begin(), argv.end());
        for (const std::string& m : metin_) argv_.push_back(const_cast<char*>(m.c_str()));
        argv_.push_back(nullptr);
    }

    // The watcher's id; 0 where there is no program, or it failed to start
    // (the caller then forks). A vfork: the child shares the bridge's
    // memory, with this thread stopped, until the program runs. Signals
    // stay blocked in the child, so that no handler of the bridge's runs in
    // it, and the program starts with them blocked; it sets its own. (A
    // spawn would leave the C library's own signals ignored in the program
    // and in the plugin after it.)
    pid_t Baslat() const {
        if (program_ == nullptr) return 0;
        sigset_t hepsi, eski;
        sigfillset(&hepsi);
        ::pthread_sigmask(SIG_SETMASK, &hepsi, &eski);
        volatile int hata = 0;  // the child's exec failure, in the memory it shares
        const pid_t pid = ::vfork();
        if (pid == 0) {
            const int hataUcu = c_.hata >= 0 ? c_.hata : 2;
            if (::dup2(c_.girdi, 0) < 0 || ::dup2(c_.cikti, 1) < 0 ||
                (hataUcu == 2 ? ::fcntl(2, F_SETFD, 0) : ::dup2(hataUcu, 2)) < 0 || (c_.rapor == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(c_.rapor, 3)) < 0 ||
                ::setpgid(0, 0) < 0) {
                hata = errno;
                ::_exit(127);
            }
            ::execve(program_, argv_.data(), c_.envp);
            hata = errno;
            ::_exit(127);
        }
        ::pthread_sigmask(SIG_SETMASK, &eski, nullptr);
        if (pid < 0) return 0;
        if (hata != 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
            return 0;
        }
        return pid;
    }

private:
    const Cocuk& c_;
    const char* program_ = nullptr;
    std::vector<std::string> metin_;
    std::vector<char*> argv_;
};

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

}  // namespace

std::pair<std::unique_ptr<Surec>, Err> Surec::Baslat(const SurecAyarlari& a) {
    if (a.argv.empty()) return {nullptr, MetinHatasi("surec: bos komut")};
    sigpipeYoksay();
    dosyaSiniriniHazirla();
    const std::string onek = "surec: " + a.argv[0] + " baslatilamadi";
    const std::string yol = bul(a.argv[0]);
    if (yol.empty()) return {nullptr, Sar(SistemHatasi(ENOENT), onek)};

    std::vector<char*> argv;
    for (const std::string& s : a.argv) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> ortamMetni = detail::ortamKur(environ, a);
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

    int g[2], c[2], h[2], r[2];
    int acik = 0;  // how many of the four pipes exist
    for (int* p : {g, c, h, r}) {
        if (!boru(p)) break;
        ++acik;
    }
    if (acik < 4) {
        const int e = errno;
        for (int* p : {g, c, h, r}) {
            if (acik-- <= 0) break;
            kapat(p[0]);
            kapat(p[1]);
        }
        return {nullptr, Sar(sistemHatasi(e), onek)};
    }

#if defined(__linux__)
    const bool gozcuIle = agacTutulur();
#else
    const bool gozcuIle = false;
#endif
    cc.yol = yol.c_str();
    cc.argv = argv.data();
    cc.envp = envp.data();
    cc.dizin = a.dizin.empty() ? nullptr : a.dizin.c_str();
    cc.girdi = g[0];
    cc.cikti = c[1];
    cc.hata = a.hataCiktisiPaylasilir ? -1 : h[1];
    cc.rapor = r[1];
    cc.ebeveyn = ::getpid();
    cc.gozcu = gozcuIle;
    std::unique_ptr<Surec> s(new Surec());
    s->kapsama_ = gozcuIle ? Kapsama::SurecAgaci : Kapsama::SurecGrubu;
    // The fork runs on the host's loop thread, which lives as long as the
    // bridge (the children's parent-death signal is bound to it) and is
    // told of the child's end; where the system cannot tell it, a thread
    // of this object waits for the end instead.
    pid_t pid = -EAGAIN;
    try {
        Surec* p = s.get();
        bool izleniyor = false;
        const GozcuBaslatici program(cc, a.argv);
        pid = detail::OlayDongusu::Tek().Catal(
            [p, &cc, &program] {
                pid_t pid = program.Baslat();
                if (pid <= 0) pid = ::fork();
                if (pid == 0) cocuk(cc);
                if (pid > 0) p->gozcu_ = pid;  // read by others only once `Catal` has returned
                return pid < 0 ? -errno : pid;
            },
            [p] { p->bitisiIsle(); }, &izleniyor);
        if (pid > 0 && !izleniyor) s->bekci_ = std::thread([p] { p->bekle(); });
    } catch (const std::system_error& e) {  // no thread to be had
        if (pid > 0) {
            s->Oldur();
            s->bekle();
        }
        for (int* p : {g, c, h, r}) {
            kapat(p[0]);
            kapat(p[1]);
        }
        return {nullptr, Sar(SistemHatasi(e.code().value()), onek)};
    }
    kapat(g[0]);
    kapat(c[1]);
    kapat(h[1]);
    kapat(r[1]);
    Err hata;
    if (pid > 0) {
        ::setpgid(pid, pid);  // as the child does, so that a signal sent at once reaches its group
        // The plugin's id (or the errno of a failure before its exec), then
        // the errno of its exec, or the pipe's end: it runs.
        int deger = 0;
        if (!raporOku(r[0], deger)) {
            hata = Sar(MetinHatasi("the watcher process ended before the plugin started"), onek);
        } else if (deger < 0) {
            hata = Sar(sistemHatasi(-deger), onek);
        } else {
            s->kimlik_ = deger;
            if (raporOku(r[0], deger)) hata = Sar(sistemHatasi(deger), onek);
        }
    } else {
        hata = Sar(SistemHatasi(-pid), onek);
    }
    kapat(r[0]);
    if (hata) {
        s.reset();  // the child has exited (or never was): reaped
        kapat(g[1]);
        kapat(c[0]);
        kapat(h[0]);
        return {nullptr, hata};
    }
    s->girdi_ = g[1];
    s->cikti_ = c[0];
    s->hataCiktisi_ = h[0];
    if (a.hataCiktisiPaylasilir) kapat(s->hataCiktisi_);
    return {std::move(s), Err()};
}

void Surec::bekle() {
    // Waits without reaping, so that the id stays the child's while
    // `gonder` may still use it.
    siginfo_t bilgi;
    while (::waitid(P_PID, static_cast<pid_t>(gozcu_), &bilgi, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    bitisiIsle();
}

void Surec::bitisiIsle() {
    // Kept past `Kur`: once the signal is set, this object may be gone
    // while `Kur` still wakes the waiters.
    const std::shared_ptr<Sinyal> bitti = bitti_;
    {
        detail::KilitTut k(mu_);
        bitmek_ = true;
    }
    int st = 0;
    CikisDurumu d{-1, 0};  // unknown: reaped elsewhere (SIGCHLD ignored by the bridge)
    pid_t r;
    while ((r = ::waitpid(static_cast<pid_t>(gozcu_), &st, 0)) < 0 && errno == EINTR) {}
    if (r > 0 && WIFEXITED(st)) d.kod = WEXITSTATUS(st);
    if (r > 0 && WIFSIGNALED(st)) d = {0, WTERMSIG(st)};
    {
        detail::KilitTut k(mu_);
        durum_ = d;
    }
    bitti->Kur();
}

// Under a watcher, SIGTERM goes to it and it passes it on to the plugin's
// group; SIGKILL becomes SIGUSR1, which the watcher ends everything for.
void Surec::gonder(int sinyal) {
    detail::KilitTut k(mu_);
    if (bitmek_ || gozcu_ <= 0) return;
    const pid_t pid = static_cast<pid_t>(gozcu_);
    if (kapsama_ == Kapsama::SurecAgaci) {
        ::kill(pid, sinyal == SIGKILL ? SIGUSR1 : sinyal);
        return;
    }
    if (::kill(-pid, sinyal) != 0) ::kill(pid, sinyal);
}

void Surec::GirdiyiKapat() noexcept { kapat(girdi_); }

void Surec::Sonlandir() { gonder(SIGTERM); }
void Surec::Oldur() { gonder(SIGKILL); }

Surec::~Surec() {
    Oldur();
    if (gozcu_ > 0) bitti_->Bekle();
    if (bekci_.joinable()) bekci_.join();
    kapat(girdi_);
    kapat(cikti_);
    kapat(hataCiktisi_);
}

const char* CikisDurumu::Sinir() const noexcept {
    if (sinyal == SIGXCPU) return "CPU time limit";
    if (sinyal == SIGXFSZ) return "file size limit";
    return nullptr;
}

void DosyaSiniriniYukselt(bool yukselt) noexcept { siniriYukselt = yukselt; }

std::string CikisDurumu::Metin() const {
    if (sinyal == 0) return "exit status " + std::to_string(kod);
    std::string metin = "killed by signal " + std::to_string(sinyal);
#if defined(__GLIBC__)
    if (const char* ad = ::sigabbrev_np(sinyal)) metin += " (SIG" + std::string(ad) + ")";
#endif
    if (const char* s = Sinir()) metin.append(": ").append(s);
    return metin;
}

}  // namespace protokol
