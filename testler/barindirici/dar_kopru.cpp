// A bridge whose limit of open descriptors is lowered under its running
// plugins, below the number its host's loop watches, as a plugin may do
// to its bridge with prlimit: the soft limit alone, or the hard one too.
// Then it stops the plugins one by one, the last started first (whose
// descriptors the loop watches last), and prints, for each, how it ended
// and how long the stop took, and between the first two stops the
// CPU time the bridge spent over 300 ms of rest. With the soft limit
// alone it also prints the soft limit it has at the end, and whether a
// new plugin starts.
//   dar_kopru N LIMIT SERT(0|1) PROGRAM [ARGS...]
#include <protokol/eklenti.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace protokol;
using namespace std::chrono;

namespace {

long long cpuMikro() {
    struct rusage r;
    ::getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const int n = std::atoi(argv[1]);
    const bool sert = std::string(argv[3]) == "1";
    auto ayarlar = [&](int k) {
        EklentiAyarlari a;
        a.ad = "e" + std::to_string(k);
        a.komut.argv.assign(argv + 4, argv + argc);
        a.hataSatiri = [](const std::string&, std::string_view) {};
        a.durmaSuresi = 3s;
        return a;
    };
    std::vector<std::unique_ptr<Eklenti>> hepsi;
    for (int k = 0; k < n; ++k) {
        hepsi.push_back(std::make_unique<Eklenti>(ayarlar(k)));
        if (hepsi.back()->Baslat()) return 1;
    }
    struct rlimit r;
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = static_cast<rlim_t>(std::atoll(argv[2]));
    if (sert) r.rlim_max = r.rlim_cur;
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) return 3;

    for (int k = n - 1; k >= 0; --k) {
        const auto bas = steady_clock::now();
        const auto neden = hepsi[static_cast<std::size_t>(k)]->Durdur();
        const auto ms = duration_cast<milliseconds>(steady_clock::now() - bas).count();
        std::printf("e%d: %s, forced %d, %lld ms\n", k, neden && neden->cikis ? neden->cikis->Metin().c_str() : "?",
                    neden ? int(neden->zorla) : -1, static_cast<long long>(ms));
        if (k == n - 1) {
            const auto cpu = cpuMikro();
            const auto duvar = steady_clock::now();
            std::this_thread::sleep_for(300ms);
            std::printf("cpu %lld us over %lld us\n", cpuMikro() - cpu,
                        static_cast<long long>(duration_cast<microseconds>(steady_clock::now() - duvar).count()));
        }
        std::fflush(stdout);
    }
    if (!sert) {
        ::getrlimit(RLIMIT_NOFILE, &r);
        std::printf("soft limit %s\n", r.rlim_cur == r.rlim_max ? "hard" : std::to_string(r.rlim_cur).c_str());
        Eklenti yeni(ayarlar(n));
        const Err hata = yeni.Baslat();
        std::printf("started again: %s\n", hata ? hata.Error().c_str() : "ok");
    }
    std::fflush(stdout);
    // Not through the exit handlers: a sanitizer's, under the hard limit,
    // would find no descriptor to read its maps with.
    std::_Exit(0);
}
