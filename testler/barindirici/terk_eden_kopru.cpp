// A bridge that starts plugins and is then killed: it prints, on a line for
// each plugin, the plugin's process id and that of a descendant the plugin
// started to outlive it ("torun" {"kip": "olum-sinyali-yok"}), then waits
// for ever.
//   terk_eden_kopru N PROGRAM [ARGS...]
#include <protokol/eklentiler.hpp>

#include <cstdio>
#include <cstdlib>
#include <thread>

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
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
