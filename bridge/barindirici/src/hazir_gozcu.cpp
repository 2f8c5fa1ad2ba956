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
    CocukBorulari b;
    if (!b.Ac(hataPaylasilir)) return {{}, errno};
    const int girdi = b.CocukGirdi(), cikti = b.CocukCikti(), hataUcu = b.CocukHata(), rapor = b.CocukRapor();
    const std::string ebeveyn = std::to_string(::getpid());
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(ebeveyn.c_str()), nullptr};
    char* const envp[] = {nullptr};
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
    return {HazirGozcu{pid, b.Ayir(), false}, 0};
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
    if (!hataPaylasilir) sonrakiniBaslat(program);
    return sonuc;
}

void Birak(HazirGozcu& g) noexcept {
    g.uclar.HepsiniKapat();
    if (g.pid <= 0) return;
    ::kill(g.pid, SIGKILL);
    while (::waitpid(g.pid, nullptr, 0) < 0 && errno == EINTR) {}
    g.pid = 0;
}

}  // namespace protokol::detail
