// Starting a child on POSIX systems: fork and exec, so that the child can
// reset what it would inherit, close what it must not hold, set its limits
// and ask for a parent-death signal before the program runs. On Linux the
// fork is a watcher process that forks the plugin in turn (see surec.hpp).
// Between fork and exec, and in the watcher throughout, only
// async-signal-safe functions are called: everything needed is prepared
// before the fork.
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

#include "olay_dongusu.hpp"
#include "ortam.hpp"
#include "protokol/akis.hpp"
#include "protokol/surec.hpp"

extern char** environ;

namespace protokol {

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

struct Cocuk {
    const char* yol;
    char* const* argv;
    char* const* envp;
    const char* dizin;  // nullptr: stay
    int girdi, cikti, hata;  // the child's ends; hata -1: the bridge's own standard error
    int rapor;               // where the plugin's id and an exec failure's errno go
    pid_t ebeveyn;
    bool gozcu;  // run the plugin under a watcher (`Kapsama::SurecAgaci`)
    // The limits to set, each a resource and its soft and hard values.
    int sinirSayisi;
    struct {
        int kaynak;
        struct rlimit deger;
    } sinirlar[6];  // the five of `KaynakSinirlari`, and the bridge's old soft limit of descriptors
};

void yaz(int fd, int deger) { [[maybe_unused]] auto n = ::write(fd, &deger, sizeof deger); }

void varsayilanSinyaller() {
    struct sigaction varsayilan;
    std::memset(&varsayilan, 0, sizeof varsayilan);
    varsayilan.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &varsayilan, nullptr);  // fails harmlessly for KILL, STOP
    sigset_t bos;
    sigemptyset(&bos);
    ::sigprocmask(SIG_SETMASK, &bos, nullptr);
}

// Closes every descriptor from `ilk` on: with close_range, else those
// /proc/self/fd lists (read with the system calls alone), else all up to
// the limit.
void ustunuKapat(int ilk) {
#if defined(SYS_close_range)
    if (::syscall(SYS_close_range, static_cast<unsigned>(ilk), ~0U, 0U) == 0) return;
#endif
#if defined(__linux__) && defined(SYS_getdents64)
    const int dizin = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dizin >= 0) {
        char tampon[4096];
        long n;
        while ((n = ::syscall(SYS_getdents64, dizin, tampon, sizeof tampon)) > 0) {
            for (long k = 0; k < n;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                unsigned short boy;
                std::memcpy(&boy, tampon + k + 16, sizeof boy);
                int fd = 0;
                bool sayi = true;
                for (const char* a = tampon + k + 19; *a != '\0'; ++a) {
                    if (*a < '0' || *a > '9') sayi = false;
                    else fd = fd * 10 + (*a - '0');
                }
                if (sayi && fd >= ilk && fd != dizin) ::close(fd);
                k += boy;
            }
        }
        ::close(dizin);
        return;
    }
#endif
    struct rlimit r;
    rlim_t son = ::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY ? r.rlim_cur : 65536;
    for (rlim_t fd = static_cast<rlim_t>(ilk); fd < son && fd < (rlim_t{1} << 20); ++fd) ::close(static_cast<int>(fd));
}

// Puts the child's ends on 0, 1 and 2 and the report pipe on 3 (closed by
// the exec), and closes every other descriptor. 0 on success or the errno.
int tanimlayicilar(const Cocuk& c) {
    if (::dup2(c.girdi, 0) < 0 || ::dup2(c.cikti, 1) < 0 || (c.hata >= 0 && ::dup2(c.hata, 2) < 0)) return errno;
    if (c.rapor != 3 && ::dup2(c.rapor, 3) < 0) return errno;
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ustunuKapat(4);
    return 0;
}

// The plugin itself, from the fork to its exec. Writes an exec failure's
// errno to descriptor 3.
[[noreturn]] void eklenti(const Cocuk& c, pid_t ebeveyn) {
    varsayilanSinyaller();
    ::setpgid(0, 0);
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request took hold.
    if (::getppid() != ebeveyn) ::_exit(127);
#else
    (void)ebeveyn;
#endif
    for (int k = 0; k < c.sinirSayisi; ++k) {
        if (::setrlimit(c.sinirlar[k].kaynak, &c.sinirlar[k].deger) != 0) {
            yaz(3, errno);
            ::_exit(127);
        }
    }
    int hata = 0;
    if (c.dizin != nullptr && ::chdir(c.dizin) != 0) hata = errno;
    if (hata == 0) {
        ::execve(c.yol, c.argv, c.envp);
        hata = errno;
    }
    yaz(3, hata);
    ::_exit(127);
}

#if defined(__linux__)
// Kills every child the watcher has, again and again as orphans are handed
// to it, and reaps them all, until it has none. `eklentiPid`'s status is
// kept in `durum` when it is reaped here.
void agaciBitir(pid_t eklentiPid, int& durum, bool& eklentiBitti) {
    char yol[64];
    // "/proc/self/task/<pid>/children", written without the C library.
    const char on[] = "/proc/self/task/";
    std::memcpy(yol, on, sizeof on - 1);
    char* p = yol + sizeof on - 1;
    char sayi[16];
    int n = 0;
    for (pid_t v = ::getpid(); v > 0; v /= 10) sayi[n++] = static_cast<char>('0' + v % 10);
    while (n > 0) *p++ = sayi[--n];
    std::memcpy(p, "/children", 10);
    for (;;) {
        const int fd = ::open(yol, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char tampon[4096];
            ssize_t okunan;
            pid_t v = 0;
            while ((okunan = ::read(fd, tampon, sizeof tampon)) > 0) {
                for (ssize_t k = 0; k < okunan; ++k) {
                    if (tampon[k] >= '0' && tampon[k] <= '9') {
                        v = v * 10 + (tampon[k] - '0');
                    } else if (v > 0) {
                        ::kill(v, SIGKILL);
                        v = 0;
                    }
                }
            }
            if (v > 0) ::kill(v, SIGKILL);
            ::close(fd);
        }
        int st = 0;
        const pid_t r = ::waitpid(-1, &st, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;  // no child left
        if (r == eklentiPid) {
            durum = st;
            eklentiBitti = true;
        }
    }
}

// The watcher: the plugin's parent and the subreaper of all it starts.
// Signals from the bridge: SIGTERM is passed to the plugin's process group,
// SIGUSR1 ends everything. When the plugin ends, or the bridge dies (its
// parent-death signal is SIGUSR1), it ends what is left and exits as the
// plugin did. Its signals stay blocked and are taken with sigwaitinfo: no
// handler ever runs in it.
[[noreturn]] void gozcu(const Cocuk& c) {
    varsayilanSinyaller();
    sigset_t tutulan;
    sigemptyset(&tutulan);
    for (int s : {SIGCHLD, SIGTERM, SIGUSR1}) sigaddset(&tutulan, s);
    ::sigprocmask(SIG_BLOCK, &tutulan, nullptr);
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
    if (::getppid() != c.ebeveyn) ::_exit(127);
    if (const int hata = tanimlayicilar(c)) {
        yaz(c.rapor, -hata);
        ::_exit(127);
    }
    const pid_t ben = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) eklenti(c, ben);
    yaz(3, pid < 0 ? -errno : pid);
    // The plugin's ends and the report pipe are the plugin's alone now: its
    // output ends for the bridge when the plugin and what it left are gone.
    for (int fd = 0; fd <= 3; ++fd) ::close(fd);
    if (pid < 0) ::_exit(127);

    int durum = 0;
    bool bitti = false;
    for (;;) {
        siginfo_t bilgi;
        const int s = ::sigwaitinfo(&tutulan, &bilgi);
        if (s == SIGUSR1) break;
        if (s == SIGTERM) {
            if (::kill(-pid, SIGTERM) != 0) ::kill(pid, SIGTERM);
        } else if (s == SIGCHLD) {
            int st;
            pid_t r;
            while ((r = ::waitpid(-1, &st, WNOHANG)) > 0) {
                if (r == pid) {
                    durum = st;
                    bitti = true;
                }
            }
            if (bitti) break;
        }
    }
    agaciBitir(pid, durum, bitti);
    if (!bitti || WIFSIGNALED(durum)) {
        // Ends as the plugin did: by its signal, without a core dump of
        // the watcher's own.
        const int s = bitti ? WTERMSIG(durum) : SIGKILL;
        const struct rlimit sifir{0, 0};
        ::setrlimit(RLIMIT_CORE, &sifir);
        ::signal(s, SIG_DFL);
        sigset_t tek;
        sigemptyset(&tek);
        sigaddset(&tek, s);
        ::sigprocmask(SIG_UNBLOCK, &tek, nullptr);
        ::kill(ben, s);
        ::_exit(128 + s);
    }
    ::_exit(WEXITSTATUS(durum));
}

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

// The child of the bridge's fork: the watcher where it can be had, else
// the plugin itself.
[[noreturn]] void cocuk(const Cocuk& c) {
#if defined(__linux__)
    if (c.gozcu) gozcu(c);
#endif
    if (const int hata = tanimlayicilar(c)) {
        yaz(c.rapor, -hata);
        ::_exit(127);
    }
    yaz(3, ::getpid());
    eklenti(c, c.ebeveyn);
}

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
        pid = detail::OlayDongusu::Tek().Catal(
            [p, &cc] {
                const pid_t pid = ::fork();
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
