// Starting a child on POSIX systems: fork and exec, so that the child can
// reset what it would inherit and ask for a parent-death signal before the
// program runs. Between fork and exec the child calls only async-signal-safe
// functions: everything it needs is prepared before the fork.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>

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
    int rapor;               // where an exec failure's errno goes
    pid_t ebeveyn;
};

[[noreturn]] void cocuk(const Cocuk& c) {
    struct sigaction varsayilan;
    std::memset(&varsayilan, 0, sizeof varsayilan);
    varsayilan.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &varsayilan, nullptr);  // fails harmlessly for KILL, STOP
    sigset_t bos;
    sigemptyset(&bos);
    ::sigprocmask(SIG_SETMASK, &bos, nullptr);
    ::setpgid(0, 0);
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The bridge may have died before the request took hold.
    if (::getppid() != c.ebeveyn) ::_exit(127);
#endif
    int hata = 0;
    if (::dup2(c.girdi, 0) < 0 || ::dup2(c.cikti, 1) < 0 || (c.hata >= 0 && ::dup2(c.hata, 2) < 0)) hata = errno;
    if (hata == 0 && c.dizin != nullptr && ::chdir(c.dizin) != 0) hata = errno;
    if (hata == 0) {
        ::execve(c.yol, c.argv, c.envp);
        hata = errno;
    }
    [[maybe_unused]] auto n = ::write(c.rapor, &hata, sizeof hata);
    ::_exit(127);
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

}  // namespace

std::pair<std::unique_ptr<Surec>, Err> Surec::Baslat(const SurecAyarlari& a) {
    if (a.argv.empty()) return {nullptr, MetinHatasi("surec: bos komut")};
    sigpipeYoksay();
    const std::string onek = "surec: " + a.argv[0] + " baslatilamadi";
    const std::string yol = bul(a.argv[0]);
    if (yol.empty()) return {nullptr, Sar(SistemHatasi(ENOENT), onek)};

    std::vector<char*> argv;
    for (const std::string& s : a.argv) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> ortamMetni = detail::ortamKur(environ, a.ortam);
    std::vector<char*> envp;
    for (const std::string& s : ortamMetni) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);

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
        return {nullptr, Sar(SistemHatasi(e), onek)};
    }

    const Cocuk cc{yol.c_str(), argv.data(), envp.data(), a.dizin.empty() ? nullptr : a.dizin.c_str(),
                   g[0], c[1], a.hataCiktisiPaylasilir ? -1 : h[1], r[1], ::getpid()};
    std::unique_ptr<Surec> s(new Surec());
    std::promise<pid_t> basladi;
    auto kimlik = basladi.get_future();
    s->bekci_ = std::thread([p = s.get(), &cc, &basladi] {
        const pid_t pid = ::fork();
        if (pid == 0) cocuk(cc);
        if (pid < 0) return basladi.set_value(-errno);
        p->kimlik_ = pid;  // read by others only after the future hands it over
        basladi.set_value(pid);
        p->bekle();
    });
    const pid_t pid = kimlik.get();
    kapat(g[0]);
    kapat(c[1]);
    kapat(h[1]);
    kapat(r[1]);
    int hata = 0;
    if (pid > 0) {
        ::setpgid(pid, pid);  // as the child does, so that a signal sent at once reaches its group
        ssize_t n;
        while ((n = ::read(r[0], &hata, sizeof hata)) < 0 && errno == EINTR) {}
        if (n != static_cast<ssize_t>(sizeof hata)) hata = 0;  // closed by the exec: it runs
    } else {
        hata = -pid;
    }
    kapat(r[0]);
    if (hata != 0) {
        s->bekci_.join();  // the child has exited (or never was): reaped
        kapat(g[1]);
        kapat(c[0]);
        kapat(h[0]);
        return {nullptr, Sar(SistemHatasi(hata), onek)};
    }
    s->girdi_ = g[1];
    s->cikti_ = c[0];
    s->hataCiktisi_ = h[0];
    if (a.hataCiktisiPaylasilir) kapat(s->hataCiktisi_);
    return {std::move(s), Err()};
}

void Surec::bekle() {
    const pid_t pid = static_cast<pid_t>(kimlik_);
    // Wait without reaping first, so that the id stays the child's while
    // `gonder` may still use it.
    siginfo_t bilgi;
    int rc;
    while ((rc = ::waitid(P_PID, pid, &bilgi, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {}
    {
        std::lock_guard<std::mutex> k(mu_);
        bitmek_ = true;
    }
    int st = 0;
    CikisDurumu d{-1, 0};  // unknown: reaped elsewhere (SIGCHLD ignored by the bridge)
    if (rc == 0) {
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(st)) d.kod = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) d = {0, WTERMSIG(st)};
    }
    {
        std::lock_guard<std::mutex> k(mu_);
        durum_ = d;
    }
    bitti_->Kur();
}

void Surec::gonder(int sinyal) {
    std::lock_guard<std::mutex> k(mu_);
    if (bitmek_ || kimlik_ <= 0) return;
    if (::kill(-static_cast<pid_t>(kimlik_), sinyal) != 0) ::kill(static_cast<pid_t>(kimlik_), sinyal);
}

void Surec::GirdiyiKapat() noexcept { kapat(girdi_); }

void Surec::Sonlandir() { gonder(SIGTERM); }
void Surec::Oldur() { gonder(SIGKILL); }

Surec::~Surec() {
    Oldur();
    if (bekci_.joinable()) bekci_.join();
    kapat(girdi_);
    kapat(cikti_);
    kapat(hataCiktisi_);
}

std::string CikisDurumu::Metin() const {
    if (sinyal == 0) return "exit status " + std::to_string(kod);
    std::string metin = "killed by signal " + std::to_string(sinyal);
#if defined(__GLIBC__)
    if (const char* ad = ::sigabbrev_np(sinyal)) metin += " (SIG" + std::string(ad) + ")";
#endif
    return metin;
}

}  // namespace protokol
