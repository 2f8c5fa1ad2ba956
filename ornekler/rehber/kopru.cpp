// A complete bridge: runs a plugin, shakes hands, calls "topla", shuts down.
//   rehber_kopru PROGRAM [ARGS...]
#include <protokol/yontemler.hpp>

#include <signal.h>

#include <chrono>
#include <cstdio>

#include "surec.hpp"  // ornekler/surec: posix_spawn or CreateProcess with pipes, no shell

using namespace protokol;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
#if defined(SIGPIPE)  // Windows has none
    ::signal(SIGPIPE, SIG_IGN);  // a dead plugin is a failed write, not a dead bridge
#endif
    auto baslat = ornek::Surec::Baslat({argv + 1, argv + argc});
    if (baslat.second) return std::fprintf(stderr, "%s\n", baslat.second.Error().c_str()), 1;
    auto& eklenti = *baslat.first;

    Yontemler y;  // the plugin's notifications are printed; its requests get -32601
    y.BilinmeyenBildirim([](const Mesaj& m, IstekBaglami&) { std::printf("notification %s\n", m.Method.c_str()); });
    auto i = Yeni(std::make_shared<FdKaynak>(eklenti.Cikti()), std::make_shared<FdHedef>(eklenti.Girdi()),
                  std::move(y));
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 5s);

    int durum = 0;
    if (auto [ad, err] = ElSikis(ctx, *i, "0.4.0"); err) {
        std::fprintf(stderr, "handshake: %s\n", err.Error().c_str());
        durum = 1;
    } else {
        std::printf("plugin %s\n", ad.c_str());
        auto [toplam, cerr] = Cagir<double>(ctx, *i, "topla", nlohmann::json{{"a", 2}, {"b", 3}});
        if (auto h = cerr.As<Hata>()) std::printf("refused: %s\n", h->Error().c_str());
        else if (cerr) std::printf("failed: %s\n", cerr.Error().c_str());
        else std::printf("topla = %g\n", toplam);
    }
    iptal();
    i->Kapat();                     // fails any call still pending with ErrKapali
    i->YazmaBitti().BekleSure(2s);  // the writer thread is done with the plugin's input
    eklenti.GirdiyiKapat();         // the plugin sees the end of its input and exits
    if (!eklenti.Bekle(2s)) eklenti.Oldur();
    return durum;
}
