#include "hazir_gozcu.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include <protokol/detay/kilit.hpp>

#include "boru.hpp"
#include "gozcu_tarifi.hpp"
#include "olay_dongusu.hpp"

namespace protokol::detail {

namespace {

// A new key for a watcher: 16 random bytes, as hex.
std::string anahtarYap() {
    unsigned char b[16] = {};
    for (std::size_t n = 0; n < sizeof b;) {
        const ssize_t r = ::getrandom(b + n, sizeof b - n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;  // without getrandom: the clock and the id make a key no other process knows ahead
        n += static_cast<std::size_t>(r);
    }
    std::string m;
    static const char hane[] = "0123456789abcdef";
    for (unsigned char c : b) m.append({hane[c >> 4], hane[c & 15]});
    return m;
}

// Starts `program` with the child ends of four new pipes as its 0 to 3,
// no other descriptor of the bridge's, and an environment of its key alone
// (the plugin's comes with its description). A
// vfork: the child shares the bridge's memory, with this thread stopped,
// until the program runs. Signals stay blocked in the child, so that no
// handler of the bridge's runs in it, and the program starts with them
// blocked; it sets its own. (A spawn would leave the C library's own
// signals ignored in the program and in the plugin after it.) On the
// loop's thread.
std::pair<HazirGozcu, int> baslat(const char* program, bool hataPaylasilir) {
    CocukBorulari b;
    if (!b.Ac(hataPaylasilir)) return {{}, errno};
    const int girdi = b.CocukGirdi(), cikti = b.CocukCikti(), hataUcu = b.CocukHata(), rapor = b.CocukRapor();
    const std::string ebeveyn = std::to_string(::getpid());
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(ebeveyn.c_str()), nullptr};
    std::string anahtar = anahtarYap();
    std::string degisken = std::string(anahtarDegiskeni) + "=" + anahtar;
    char* const envp[] = {degisken.data(), nullptr};
    sigset_t hepsi, eski;
    sigfillset(&hepsi);
    ::pthread_sigmask(SIG_SETMASK, &hepsi, &eski);
    volatile int hata = 0;  // the child's failure, in the memory it shares
    const pid_t pid = ::vfork();
    if (pid == 0) {
        if (::dup2(girdi, 0) < 0 || ::dup2(cikti, 1) < 0 || (hataUcu < 0 ? ::fcntl(2, F_SETFD, 0) : ::dup2(hataUcu, 2)) < 0 ||
            ::dup2(rapor, 3) < 0 || ::setpgid(0, 0) < 0) {
            hata = errno;
            ::_exit(127);
        }
        // Descriptors of the bridge's that are not close-on-exec would stay
        // open in it (a pipe the bridge waits to see end, for one).
        if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
            for (int fd = 4; fd < 65536; ++fd) ::close(fd);
        ::execve(program, argv, envp);
        hata = errno;
        ::_exit(127);
    }
    const int vforkHatasi = errno;
    ::pthread_sigmask(SIG_SETMASK, &eski, nullptr);
    if (pid < 0) return {{}, vforkHatasi};
    if (hata != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        return {{}, static_cast<int>(hata)};
    }
    ::setpgid(pid, pid);  // as the child does, so that a signal sent at once reaches its group
    return {HazirGozcu{pid, b.Ayir(), false, std::move(anahtar)}, 0};
}

// Made at the first use and never destroyed, as the loop that fills it.
struct Bekleyen {
    Kilit mu;
    std::optional<HazirGozcu> gozcu PROTOKOL_KORUR(mu);  // the one started ahead, with its `onceden` set
    bool baslatiliyor PROTOKOL_KORUR(mu) = false;        // the loop is starting the next one
    long calisan PROTOKOL_KORUR(mu) = 0;                 // the host's child processes that run

    static Bekleyen& Tek() {
        static Bekleyen* b = new Bekleyen();
        return *b;
    }
};

void sonrakiniBaslat(const char* program) {
    Bekleyen& b = Bekleyen::Tek();
    {
        KilitTut k(b.mu);
        if (b.gozcu || b.baslatiliyor) return;
        b.baslatiliyor = true;
    }
    try {
        OlayDongusu::Tek().Sonra([&b, program] {
            auto [g, hata] = baslat(program, false);
            g.onceden = true;
            {
                KilitTut k(b.mu);
                b.baslatiliyor = false;
                if (hata == 0 && b.calisan > 0) {
                    b.gozcu = std::move(g);
                    return;
                }
            }
            if (hata == 0) Birak(g);  // the last process ended meanwhile
        });
    } catch (...) {  // no memory for the job: the next start starts its own
        KilitTut k(b.mu);
        b.baslatiliyor = false;
    }
}

}  // namespace

std::pair<HazirGozcu, int> GozcuAl(const char* program, bool hataPaylasilir) {
    std::pair<HazirGozcu, int> sonuc;
    if (!hataPaylasilir) {
        Bekleyen& b = Bekleyen::Tek();
        KilitTut k(b.mu);
        if (b.gozcu) {
            sonuc.first = std::move(*b.gozcu);
            b.gozcu.reset();
        }
    }
    if (sonuc.first.pid == 0) OlayDongusu::Tek().Dongude([&] { sonuc = baslat(program, hataPaylasilir); });
    if (!hataPaylasilir) sonrakiniBaslat(program);
    return sonuc;
}

void SurecBasladi() noexcept {
    Bekleyen& b = Bekleyen::Tek();
    KilitTut k(b.mu);
    ++b.calisan;
}

void SurecBitti() noexcept {
    Bekleyen& b = Bekleyen::Tek();
    std::optional<HazirGozcu> g;
    {
        KilitTut k(b.mu);
        if (--b.calisan > 0) return;
        g.swap(b.gozcu);
    }
    if (g) Birak(*g);
}

void Birak(HazirGozcu& g) noexcept {
    g.uclar.HepsiniKapat();
    if (g.pid <= 0) return;
    ::kill(g.pid, SIGKILL);
    while (::waitpid(g.pid, nullptr, 0) < 0 && errno == EINTR) {}
    g.pid = 0;
}

}  // namespace protokol::detail
