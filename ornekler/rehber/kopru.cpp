// A complete bridge: runs a plugin, calls "topla", stops it.
//   rehber_kopru PROGRAM [ARGS...]
#include <protokol/barindirici.hpp>

#include <chrono>
#include <cstdio>
#include <string_view>

using namespace protokol;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) == "--help") {
        std::puts("usage: rehber_kopru PROGRAM [ARGS...]   runs the plugin, calls \"topla\" {2, 3}, stops it");
        return argc < 2 ? 2 : 0;
    }
    EklentiAyarlari a;
    a.ad = "toplama";
    a.komut.argv.assign(argv + 1, argv + argc);  // an argument vector, never a shell
    a.kopruSurumu = "0.4.0";
    // The plugin's notifications are printed; its requests get -32601.
    a.yontemler.BilinmeyenBildirim([](const Mesaj& m, IstekBaglami&) { std::printf("notification %s\n", m.Method.c_str()); });
    a.durumDegisti = [](const std::string& ad, EklentiDurumu d, const BitisNedeni* n) {
        if (n) std::fprintf(stderr, "%s: %s (%s)\n", ad.c_str(), DurumAdi(d), n->Metin().c_str());
    };
    Eklenti eklenti(std::move(a));  // restarted after a crash, given up on after 5 crashes in 3 minutes

    if (Err err = eklenti.Baslat()) {  // started, and the handshake answered within 5 s
        std::fprintf(stderr, "%s\n", err.Error().c_str());
        return 1;
    }
    std::printf("plugin %s\n", eklenti.EklentiAdi().c_str());
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 5s);
    auto [toplam, err] = eklenti.Cagir<double>(ctx, "topla", nlohmann::json{{"a", 2}, {"b", 3}});
    iptal();
    if (auto h = err.As<Hata>()) std::printf("refused: %s\n", h->Error().c_str());
    else if (err) std::printf("failed: %s\n", err.Error().c_str());
    else std::printf("topla = %g\n", toplam);
    eklenti.Durdur();  // closes its input, waits, then SIGTERM, then SIGKILL
    return err ? 1 : 0;
}
