#include "hazir_gozcu.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include <protokol/detay/kilit.hpp>

#include "boru.hpp"
#include "olay_dongusu.hpp"

namespace protokol::detail {

namespace {

// Starts `program` with the child ends of four new pipes as its 0 to 3
// and an empty environment (the plugin's comes with its description). A
// vfork: the child shares the bridge's memory, with this thread stopped,
// until the program runs. Signals stay blocked in the child, so that no
// handler of the bridge's runs in it, and the program starts with them
// blocked; it sets its own. (A spawn would leave the C library's own
// signals ignored in the program and in the plugin after it.) On the
// loop's thread.
std::pair<HazirGozcu, int> baslat(const char* program, bool hataPaylasilir) {
    int g[2] = {-1, -1}, c[2] = {-1, -1}, h[2] = {-1, -1}, r[2] = {-1, -1};
    auto hepsiniKapat = [&] {
        for (int* p : {g, c, h, r}) {
            Kapat(p[0]);
            Kapat(p[1]);
        }
    };
    if (!Boru(g) || !Boru(c) || (!hataPaylasilir && !Boru(h)) || !Boru(r)) {
        const int e = errno;
        hepsiniKapat();
        return {{}, e};
    }
    const std::string ebeveyn = std::to_string(::getpid());
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(ebeveyn.c_str()), nullptr};
    char* const envp[] = {nullptr};
    sigset_t hepsi, eski;
    sigfillset(&hepsi);
    ::pthread_sigmask(SIG_SETMASK, &hepsi, &eski);
    volatile int hata = 0;  // the child's failure, in the memory it shares
    const pid_t pid = ::vfork();
    if (pid == 0) {
        if (::dup2(g[0], 0) < 0 || ::dup2(c[1], 1) < 0 ||
            (hataPaylasilir ? ::fcntl(2, F_SETFD, 0) : ::dup2(h[1], 2)) < 0 || ::dup2(r[1], 3) < 0 ||
            ::setpgid(0, 0) < 0) {
            hata = errno;
            ::_exit(127);
        }
        ::execve(program, argv, envp);
        hata = errno;
        ::_exit(127);
    }
    const int vforkHatasi = errno;
    ::pthread_sigmask(SIG_SETMASK, &eski, nullptr);
    if (pid < 0 || hata != 0) {
        if (pid > 0) while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        hepsiniKapat();
        return {{}, pid < 0 ? vforkHatasi : hata};
    }
    ::setpgid(pid, pid);  // as the child does, so that a signal sent at once reaches its group
    for (int* p : {g, c, h, r}) Kapat(p[p == g ? 0 : 1]);
    return {HazirGozcu{pid, g[1], c[0], h[0], r[0], false}, 0};
}

// Made at the first use and never destroyed, as the loop that fills it.
struct Bekleyen {
    Kilit mu;
    std::optional<HazirGozcu> gozcu PROTOKOL_KORUR(mu);  // the one started ahead, with its `onceden` set
    bool baslatiliyor PROTOKOL_KORUR(mu) = false;        // the loop is starting the next one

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
            KilitTut k(b.mu);
            b.baslatiliyor = false;
            if (hata == 0) b.gozcu = g;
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
            sonuc.first = *b.gozcu;
            b.gozcu.reset();
        }
    }
    if (sonuc.first.pid == 0) OlayDongusu::Tek().Dongude([&] { sonuc = baslat(program, hataPaylasilir); });
    sonrakiniBaslat(program);
    return sonuc;
}

void Birak(HazirGozcu& g) noexcept {
    for (int* fd : {&g.girdi, &g.cikti, &g.hata, &g.rapor}) Kapat(*fd);
    if (g.pid <= 0) return;
    ::kill(g.pid, SIGKILL);
    while (::waitpid(g.pid, nullptr, 0) < 0 && errno == EINTR) {}
    g.pid = 0;
}

}  // namespace protokol::detail
