// An example bridge: starts a plugin program as a child process, shakes
// hands with it, makes calls (several at once, and one with a 3 MiB
// parameter), listens to its notifications, answers its call back
// ("kopru/ayar", made while it handles "geri_cagir"), cancels a call it
// gave up on, and shuts it down cleanly.
//
//   ornek_kopru PROGRAM [ARGS...]
//
// Exits 0 when the plugin behaved as the example plugin does.
#include <protokol/yontemler.hpp>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "surec.hpp"

using namespace protokol;
using namespace std::chrono_literals;

namespace {

int hata(const std::string& neden) {
    std::fprintf(stderr, "ornek_kopru: %s\n", neden.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return hata("usage: ornek_kopru PROGRAM [ARGS...]");
#if defined(SIGPIPE)  // Windows has none: the write fails anyway
    ::signal(SIGPIPE, SIG_IGN);  // a dead plugin makes writes fail, not the bridge die
#endif

    auto baslat = ornek::Surec::Baslat(std::vector<std::string>(argv + 1, argv + argc));
    if (baslat.second) return hata(baslat.second.Error());
    auto surec = std::move(baslat.first);

    // The plugin's call back is answered by a typed method; its first
    // notification is kept for the main thread.
    auto olay = std::make_shared<std::promise<Mesaj>>();
    auto olayGeldi = olay->get_future();
    Yontemler y;
    y.Istek("kopru/ayar", [](const nlohmann::json&) { return nlohmann::json{{"tema", "koyu"}}; })
        .BilinmeyenBildirim([olay, ilk = std::make_shared<std::once_flag>()](const Mesaj& m, IstekBaglami&) {
            std::call_once(*ilk, [&] { olay->set_value(m); });
        });
    auto i = Yeni(std::make_shared<FdKaynak>(surec->Cikti()), std::make_shared<FdHedef>(surec->Girdi()),
                  std::move(y), std::nullopt);

    int sonuc = 0;
    [&] {
        const auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 10s);
        auto [ad, err] = ElSikis(ctx, *i, "0.4.0");
        if (err) {
            sonuc = hata("handshake: " + err.Error());
            return;
        }
        std::printf("plugin: %s\n", ad.c_str());

        if (olayGeldi.wait_for(5s) != std::future_status::ready) {
            sonuc = hata("no notification after the handshake");
            return;
        }
        const Mesaj m = olayGeldi.get();
        std::printf("notification: %s %s\n", m.Method.c_str(), m.Params.c_str());

        // Eight calls at once on one connection; each must get its own answer.
        std::atomic<int> dogru{0};
        std::vector<std::thread> cagiranlar;
        for (int k = 0; k < 8; ++k) {
            cagiranlar.emplace_back([&, k, ctx = ctx] {
                auto [s, e] = i->Cagir(ctx, "yankila", nlohmann::json{{"n", k}});
                if (!e && s == R"({"n":)" + std::to_string(k) + "}") ++dogru;
            });
        }
        for (auto& c : cagiranlar) c.join();
        std::printf("concurrent calls answered correctly: %d/8\n", dogru.load());
        if (dogru != 8) {
            sonuc = hata("a concurrent call went wrong");
            return;
        }

        const std::string buyuk(3 << 20, 'a');
        auto [s, e] = i->Cagir(ctx, "yankila", nlohmann::json{{"veri", buyuk}});
        if (e || s.size() != buyuk.size() + 11) {
            sonuc = hata("3 MiB call: " + (e ? e.Error() : "wrong size " + std::to_string(s.size())));
            return;
        }
        std::printf("3 MiB call: %zu bytes back\n", s.size());

        auto [geri, ge] = i->Cagir(ctx, "geri_cagir");
        if (ge || geri != R"({"kopru":{"tema":"koyu"}})") {
            sonuc = hata("geri_cagir: " + (ge ? ge.Error() : "unexpected answer " + geri));
            return;
        }
        std::printf("call back answered: %s\n", geri.c_str());

        auto [s2, e2] = i->Cagir(ctx, "hata_ver");
        auto h = e2.As<Hata>();
        if (!h) {
            sonuc = hata("hata_ver: expected an error object, got " + e2.Error());
            return;
        }
        std::printf("error object: %s\n", h->Error().c_str());

        // A call abandoned by its context: the plugin is told
        // ("$/cancelRequest") and stops working on it.
        i->IptalleriBildir();
        const auto [kisa, kisaIptal] = ZamanAsimiyla(ctx, 100ms);
        if (auto e3 = i->Cagir(kisa, "yavas", nlohmann::json::object()).second; e3 != ErrZamanAsimi) {
            sonuc = hata("yavas: expected a timeout, got " + e3.Error());
            return;
        }
        std::string gordu;
        for (int k = 0; k < 50 && gordu != "true"; ++k) {
            if (k > 0) std::this_thread::sleep_for(20ms);
            gordu = i->Cagir(ctx, "iptal_gordu").first;
        }
        if (gordu != "true") {
            sonuc = hata("the plugin did not see the cancellation");
            return;
        }
        std::printf("cancellation seen by the plugin\n");
    }();

    // Shutting down: close the connection, then the plugin's input, which
    // ends a well-behaved plugin; one that lingers is killed.
    i->Kapat();
    i->YazmaBitti().BekleSure(2s);  // the writer thread is done with the plugin's input
    surec->GirdiyiKapat();
    auto durum = surec->Bekle(2s);
    if (!durum) {
        std::printf("plugin did not exit; killing it\n");
        durum = surec->Oldur();
    }
    std::printf("plugin ended: %s\n", ornek::Surec::DurumMetni(*durum).c_str());
    return sonuc;
}
