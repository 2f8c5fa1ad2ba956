// A bridge whose soft limit of open descriptors is set low before it starts
// many plugins: it prints how many started, the first failure, and the
// soft limit one of the plugins got.
//   kalabalik_kopru N SOFT_LIMIT RAISE(0|1) PROGRAM [ARGS...]
#include <protokol/eklentiler.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace protokol;

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const int n = std::atoi(argv[1]);
    struct rlimit r;
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = static_cast<rlim_t>(std::atoll(argv[2]));
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) return 3;
    if (std::string(argv[3]) == "0") DosyaSiniriniYukselt(false);
    Eklentiler hepsi;
    for (int k = 0; k < n; ++k) {
        EklentiAyarlari a;
        a.ad = "e" + std::to_string(k);
        a.komut.argv.assign(argv + 4, argv + argc);
        a.hataSatiri = [](const std::string&, std::string_view) {};
        hepsi.Ekle(std::move(a));
    }
    const auto hatalar = hepsi.BaslatHepsi();
    std::printf("started %d of %d\n", n - static_cast<int>(hatalar.size()), n);
    if (!hatalar.empty()) std::printf("first failure: %s\n", hatalar.begin()->second.Error().c_str());
    bool sordu = false;
    hepsi.HerBiri([&](Eklenti& e) {
        if (sordu || e.Durum() != EklentiDurumu::Hazir) return;
        sordu = true;
        auto [s, hata] = e.Cagir<nlohmann::json>(Baglam::Arka(), "sinirlar");
        std::printf("a plugin's nofile: %s\n", hata ? "?" : s["nofile"].dump().c_str());
    });
    return 0;
}
