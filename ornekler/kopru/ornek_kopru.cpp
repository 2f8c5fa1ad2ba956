// An example bridge: runs a plugin program through the plugin host, which
// starts it and shakes hands with it; makes calls (several at once, and one with a 3 MiB
// parameter), listens to its notifications, answers its call back
// ("kopru/ayar", made while it handles "geri_cagir"), cancels a call it
// gave up on, and stops it, printing how it ended.
//
//   ornek_kopru PROGRAM [ARGS...]
//
// Exits 0 when the plugin behaved as the example plugin does; what that is,
// call by call, is in belgeler/tel.md ("The example bridge").
#include <protokol/barindirici.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// A call's failure: the method, what was expected, what came.
int beklenmedi(const std::string& metot, const std::string& beklenen, const std::string& gelen) {
    return hata(metot + ": expected " + beklenen + ", got " + gelen);
}

// What came back, for a failure's text: the error, or the result cut short.
std::string gelen(const std::string& sonuc, const Err& e) {
    if (e) return e.Error();
    return sonuc.size() > 200 ? sonuc.substr(0, 200) + "... (" + std::to_string(sonuc.size()) + " bytes)" : sonuc;
}

const char kullanim[] =
    "usage: ornek_kopru PROGRAM [ARGS...]\n"
    "Runs PROGRAM as a plugin and checks it call by call as the example plugin answers:\n"
    "a notification after the handshake, 8 concurrent \"yankila\" echoes, a 3 MiB echo,\n"
    "\"geri_cagir\" calling the bridge's \"kopru/ayar\" back, \"hata_ver\" answering an error\n"
    "object, \"yavas\" cancelled after 100 ms and \"iptal_gordu\" then answering true.\n"
    "Exits 0 when every step passed; the first failure names the method, what was\n"
    "expected and what came. The contract in full: belgeler/tel.md, \"The example bridge\".\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kullanim, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(kullanim, stderr);
        return 2;
    }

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
            sonuc = beklenmedi("after tesmir/merhaba", "a notification within 5 s", "none");
            return;
        }
        const Mesaj m = olayGeldi.get();
        std::printf("notification: %s %s\n", m.Method.c_str(), m.Params.c_str());

        // Eight calls at once on one connection; each must get its own answer.
        std::atomic<int> dogru{0};
        std::mutex mu;
        std::string ilkYanlis;  // the first wrong answer, under mu
        std::vector<std::thread> cagiranlar;
        for (int k = 0; k < 8; ++k) {
            cagiranlar.emplace_back([&, k, ctx = ctx] {
                const std::string beklenen = R"({"n":)" + std::to_string(k) + "}";
                auto [s, e] = eklenti.Cagir(ctx, "yankila", nlohmann::json{{"n", k}});
                if (!e && s == beklenen) {
                    ++dogru;
                    return;
                }
                std::lock_guard<std::mutex> kilit(mu);
                if (ilkYanlis.empty()) ilkYanlis = "yankila " + beklenen + ": expected " + beklenen + ", got " + gelen(s, e);
            });
        }
        for (auto& c : cagiranlar) c.join();
        std::printf("concurrent calls answered correctly: %d/8\n", dogru.load());
        if (dogru != 8) {
            sonuc = hata(ilkYanlis + " (one of 8 concurrent calls)");
            return;
        }

        const std::string buyuk(3 << 20, 'a');
        auto [s, e] = eklenti.Cagir(ctx, "yankila", nlohmann::json{{"veri", buyuk}});
        if (e || s.size() != buyuk.size() + 11) {
            sonuc = beklenmedi("yankila {\"veri\": 3 MiB of \"a\"}", "its params back, " + std::to_string(buyuk.size() + 11) + " bytes",
                               e ? e.Error() : std::to_string(s.size()) + " bytes");
            return;
        }
        std::printf("3 MiB call: %zu bytes back\n", s.size());

        auto [geri, ge] = eklenti.Cagir(ctx, "geri_cagir");
        if (ge || geri != R"({"kopru":{"tema":"koyu"}})") {
            sonuc = beklenmedi("geri_cagir", R"({"kopru":{"tema":"koyu"}} (the answer of its call of kopru/ayar))",
                               gelen(geri, ge));
            return;
        }
        std::printf("call back answered: %s\n", geri.c_str());

        auto [s2, e2] = eklenti.Cagir(ctx, "hata_ver");
        auto h = e2.As<Hata>();
        if (!h) {
            sonuc = beklenmedi("hata_ver", "an error object", e2 ? e2.Error() : "the result " + gelen(s2, e2));
            return;
        }
        std::printf("error object: %s\n", h->Error().c_str());

        // A call abandoned by its context: the host tells the plugin
        // ("$/cancelRequest"), which stops working on it.
        const auto [kisa, kisaIptal] = ZamanAsimiyla(ctx, 100ms);
        if (auto [s3, e3] = eklenti.Cagir(kisa, "yavas", nlohmann::json::object()); e3 != ErrZamanAsimi) {
            sonuc = beklenmedi("yavas", "no answer within 100 ms (it is then cancelled)",
                               e3 ? e3.Error() : "the result " + gelen(s3, e3));
            return;
        }
        std::string gordu;
        for (int k = 0; k < 50 && gordu != "true"; ++k) {
            if (k > 0) std::this_thread::sleep_for(20ms);
            gordu = eklenti.Cagir(ctx, "iptal_gordu").first;
        }
        if (gordu != "true") {
            sonuc = beklenmedi("iptal_gordu", "true within 1 s of the cancellation of yavas", gordu.empty() ? "no result" : gordu);
            return;
        }
        std::printf("cancellation seen by the plugin\n");
    }();

    // The host's stop: the plugin's input is closed, which ends a
    // well-behaved plugin; one that lingers is ended by force.
    if (auto n = eklenti.Durdur()) std::printf("plugin ended: %s\n", n->Metin().c_str());
    return sonuc;
}
