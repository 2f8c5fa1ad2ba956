// A bridge that starts plugins and is then killed: it prints, on a line for
// each plugin, the plugin's process id and that of a descendant the plugin
// started to outlive it ("torun" {"kip": "olum-sinyali-yok"}); on Linux a
// last line with its own children, the plugins' watchers and the one the
// host started ahead; then it waits for ever.
//   terk_eden_kopru N PROGRAM [ARGS...]
#include <protokol/eklentiler.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace protokol;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Eklentiler hepsi;
    const int n = std::atoi(argv[1]);
    for (int k = 0; k < n; ++k) {
        EklentiAyarlari a;
        a.ad = "eklenti" + std::to_string(k);
        a.komut.argv.assign(argv + 2, argv + argc);
        hepsi.Ekle(std::move(a));
    }
    if (!hepsi.BaslatHepsi().empty()) return 1;
    hepsi.HerBiri([](Eklenti& e) {
        auto [pid, hata] = e.Cagir<long>(Baglam::Arka(), "pid");
        auto [torun, torunHatasi] = e.Cagir<long>(Baglam::Arka(), "torun", nlohmann::json{{"kip", "olum-sinyali-yok"}});
        std::printf("%ld %ld\n", hata ? -1L : pid, torunHatasi ? -1L : torun);
    });
#if defined(__linux__)
    // The watcher started ahead comes a moment after the starts.
    std::vector<long> cocuklar;
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (static_cast<int>(cocuklar.size()) <= n && std::chrono::steady_clock::now() < son) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cocuklar.clear();
        for (const auto& g : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream f(g.path() / "children");
            for (long pid; f >> pid;) cocuklar.push_back(pid);
        }
    }
    for (long pid : cocuklar) std::printf("%ld ", pid);
    std::printf("\n");
#endif
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
