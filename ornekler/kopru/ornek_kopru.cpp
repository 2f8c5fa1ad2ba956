// An example bridge: runs a plugin program through the plugin host, which
// starts it and shakes hands with it; makes calls (several at once, and one with a 3 MiB
// parameter), listens to its notifications, answers its call back
// ("kopru/ayar", made while it handles "geri_cagir"), cancels a call it
// gave up on, and stops it, printing how it ended.
//
//   ornek_kopru PROGRAM [ARGS...]
//
// Exits 0 when the plugin behaved as the example plugin does.
#include <protokol/barindirici.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // The plugin's call back is answered by a typed method; its first
    // notification is kept for the main thread.
    auto olay = std::make_shared<std::promise<Mesaj>>();
    auto olayGeldi = olay->get_future();
    EklentiAyarlari a;
    a.ad = "ornek";
    a.komut.argv.assign(argv + 1, argv + argc);
    a.kopruSurumu = "0.4.0";
    a.baslamaSuresi = 10s;
    a.yenidenBaslatma.kip = YenidenBaslatma::Kip::Kapali;  // a fault here is the plugin's to show
    a.yontemler.Istek("kopru/ayar", [](const nlohmann::json&) { return nlohmann::json{{"tema", "koyu"}}; })
        .BilinmeyenBildirim([olay, ilk = std::make_shared<std::once_flag>()](const Mesaj& m, IstekBaglami&) {
            std::call_once(*ilk, [&] { olay->set_value(m); });
        });
    Eklenti eklenti(std::move(a));

    int sonuc = 0;
    [&] {
        const auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 10s);
        if (Err err = eklenti.Baslat()) {
            sonuc = hata(err.Error());
            return;
        }
        std::printf("plugin: %s\n", eklenti.EklentiAdi().c_str());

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
                auto [s, e] = eklenti.Cagir(ctx, "yankila", nlohmann::json{{"n", k}});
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
        auto [s, e] = eklenti.Cagir(ctx, "yankila", nlohmann::json{{"veri", buyuk}});
        if (e || s.size() != buyuk.size() + 11) {
            sonuc = hata("3 MiB call: " + (e ? e.Error() : "wrong size " + std::to_string(s.size())));
            return;
        }
        std::printf("3 MiB call: %zu bytes back\n", s.size());

        auto [geri, ge] = eklenti.Cagir(ctx, "geri_cagir");
        if (ge || geri != R"({"kopru":{"tema":"koyu"}})") {
            sonuc = hata("geri_cagir: " + (ge ? ge.Error() : "unexpected answer " + geri));
            return;
        }
        std::printf("call back answered: %s\n", geri.c_str());

        auto [s2, e2] = eklenti.Cagir(ctx, "hata_ver");
        auto h = e2.As<Hata>();
        if (!h) {
            sonuc = hata("hata_ver: expected an error object, got " + e2.Error());
            return;
        }
        std::printf("error object: %s\n", h->Error().c_str());

        // A call abandoned by its context: the host tells the plugin
        // ("$/cancelRequest"), which stops working on it.
        const auto [kisa, kisaIptal] = ZamanAsimiyla(ctx, 100ms);
        if (auto e3 = eklenti.Cagir(kisa, "yavas", nlohmann::json::object()).second; e3 != ErrZamanAsimi) {
            sonuc = hata("yavas: expected a timeout, got " + e3.Error());
            return;
        }
        std::string gordu;
        for (int k = 0; k < 50 && gordu != "true"; ++k) {
            if (k > 0) std::this_thread::sleep_for(20ms);
            gordu = eklenti.Cagir(ctx, "iptal_gordu").first;
        }
        if (gordu != "true") {
            sonuc = hata("the plugin did not see the cancellation");
            return;
        }
        std::printf("cancellation seen by the plugin\n");
    }();

    // The host's stop: the plugin's input is closed, which ends a
    // well-behaved plugin; one that lingers is ended by force.
    if (auto n = eklenti.Durdur()) std::printf("plugin ended: %s\n", n->Metin().c_str());
    return sonuc;
}
