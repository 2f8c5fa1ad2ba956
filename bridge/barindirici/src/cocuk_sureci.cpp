#include "cocuk_sureci.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace protokol::detail {

namespace {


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

// Ends a child that failed before or at its exec: the isolation it had
// (none before it was applied), then the errno, told on `ucu`.
[[noreturn]] void basarisiz(int ucu, unsigned rapor = 0, int hata = errno) {
    yaz(ucu, static_cast<int>(rapor));
    yaz(ucu, hata);
    ::_exit(127);
}

// The plugin itself, from the fork to its exec: its isolation, then
// `yalitimRaporu` on `ucu` and, should the exec fail, the errno.
[[noreturn]] void eklenti(const Cocuk& c, pid_t ebeveyn, int ucu, const Kume& kume) {
    varsayilanSinyaller();
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request took hold.
    if (::getppid() != ebeveyn) ::_exit(127);
#else
    (void)ebeveyn;
#endif
    for (int k = 0; k < c.sinirSayisi; ++k)
        if (::setrlimit(c.sinirlar[k].kaynak, &c.sinirlar[k].deger) != 0) basarisiz(ucu);
    if (c.dizin != nullptr && ::chdir(c.dizin) != 0) basarisiz(ucu);
    const unsigned tutan = yalit(c.yalitim, kume, c.ebeveyn, ebeveyn);
    const unsigned rapor = yalitimRaporu(tutan, kume.abi);
    const unsigned eksik = istenenKatmanlar(c.yalitim) & ~tutan;
    if ((c.yalitim.bayrak & yalitimZorunlu) && eksik != 0)
        basarisiz(ucu, rapor, eksikKatmanHatasi | static_cast<int>(eksik));
    yaz(ucu, static_cast<int>(rapor));
    ::execve(c.yol, c.argv, c.envp);
    yaz(ucu, errno);
    ::_exit(127);
}

#if defined(__linux__)
// The file that lists the watcher's children, opened before its plugin
// runs, so that a plugin that takes its descriptors away (a limit of 0)
// cannot stop the kill loop; -1 where it cannot be had.
int cocuklarDosyasi() {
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
    return ::open(yol, O_RDONLY | O_CLOEXEC);
}

// Kills every child the watcher has, again and again as orphans are handed
// to it, and reaps them all, until it has none. `eklentiPid`'s status is
// kept in `durum` when it is reaped here. `liste` is `cocuklarDosyasi`,
// read again from its start on each pass; without it, the plugin's
// process group is killed instead.
void agaciBitir(int liste, pid_t eklentiPid, int& durum, bool& eklentiBitti) {
    for (;;) {
        if (liste >= 0 && ::lseek(liste, 0, SEEK_SET) == 0) {
            char tampon[4096];
            ssize_t okunan;
            pid_t v = 0;
            while ((okunan = ::read(liste, tampon, sizeof tampon)) > 0) {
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
        } else if (!eklentiBitti) {
            ::kill(-eklentiPid, SIGKILL);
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

#endif

}  // namespace

#if defined(__linux__)
// The watcher: the plugin's parent and the subreaper of all it starts.
// Signals from the bridge: SIGTERM is passed to the plugin's process group,
// SIGUSR1 ends everything. When the plugin ends, or the bridge dies (its
// parent-death signal is SIGUSR1), it ends what is left and exits as the
// plugin did. Its signals stay blocked and are taken with sigwaitinfo: no
// handler ever runs in it.
void gozcu(const Cocuk& c) {
    varsayilanSinyaller();
    sigset_t tutulan;
    sigemptyset(&tutulan);
    for (int s : {SIGCHLD, SIGTERM, SIGUSR1}) sigaddset(&tutulan, s);
    ::sigprocmask(SIG_BLOCK, &tutulan, nullptr);
    // Out of its plugin's reach: no ptrace, no /proc/<pid>/fd or mem.
    const bool korunur = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
    if (::getppid() != c.ebeveyn) ::_exit(127);
    if (const int hata = tanimlayicilar(c)) {
        yaz(c.rapor, -hata);
        ::_exit(127);
    }
    const pid_t ben = ::getpid();
    const int liste = cocuklarDosyasi();
    const Kume kume = kumeHazirla(c.yalitim);
    // A vfork, which copies nothing of the watcher's. The child tells its
    // isolation and a failure on a pipe of its own that its exec closes,
    // so that the plugin's id reaches the report pipe before them, however
    // the child and the watcher take turns (a sanitizer runs vfork as a
    // fork).
    int exec[2];
    if (::pipe2(exec, O_CLOEXEC) != 0) {
        yaz(3, -errno);
        ::_exit(127);
    }
    const pid_t pid = ::vfork();
    if (pid == 0) eklenti(c, ben, exec[1], kume);
    const int catalHatasi = errno;
    ::close(exec[1]);
    if (kume.fd >= 0) ::close(kume.fd);
    int rapor = 0, hata = 0;
    if (pid > 0 && ::read(exec[0], &rapor, sizeof rapor) == static_cast<ssize_t>(sizeof rapor) &&
        ::read(exec[0], &hata, sizeof hata) != static_cast<ssize_t>(sizeof hata))
        hata = 0;
    ::close(exec[0]);
    yaz(3, pid < 0 ? -catalHatasi : pid);
    if (pid < 0) ::_exit(127);
    yaz(3, static_cast<int>(static_cast<unsigned>(rapor) | (korunur ? katmanBiti(gozcuKatmani) : 0u)));
    yaz(3, hata);
    // The plugin's ends are the plugin's alone now: its output ends for the
    // bridge when the plugin and what it left are gone. The report pipe
    // stays, for the plugin's end.
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);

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
    agaciBitir(liste, pid, durum, bitti);
    // The plugin's wait status, the watcher's last word: its own end
    // without it tells the bridge that the watcher was killed.
    if (bitti) yaz(3, durum);
    ::close(3);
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

#endif

// The child of the bridge's fork: the watcher where it can be had, else
// the plugin itself.
void cocuk(const Cocuk& c) {
#if defined(__linux__)
    if (c.gozcu) gozcu(c);
#endif
    if (const int hata = tanimlayicilar(c)) {
        yaz(c.rapor, -hata);
        ::_exit(127);
    }
    yaz(3, ::getpid());
#if defined(__linux__)
    eklenti(c, c.ebeveyn, 3, kumeHazirla(c.yalitim));
#else
    eklenti(c, c.ebeveyn, 3, Kume{});
#endif
}


}  // namespace protokol::detail
