// Load mode: N calls from C concurrent callers, with speed, latency
// percentiles and errors by kind.
#include <protokol/protokol.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "kipler.hpp"
#include "oturum.hpp"
#include "sistem.hpp"

namespace eklenti_dene {

using namespace protokol;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

namespace {

// Measures a plugin under concurrent calls. After a successful handshake, caller threads draw call
// numbers from one shared counter and call over a single connection until the wanted count is used
// up. A caller writes latencies and errors to a Cagiran of its own, so recording needs no lock;
// once the threads are joined, yukKipi merges and sorts these and prints one report, as JSON or
// text. The exit code tells whether any call failed.
struct Cagiran {
    std::vector<double> gecikmeler;  // milliseconds, of the calls that succeeded
    std::map<std::string, std::size_t> hatalar;
};

// The text doubles as the grouping key, so an error object is reduced to its code: different
// messages under one code are counted together.
std::string hataTuru(const Err& e, std::chrono::milliseconds sure) {
    if (e == ErrZamanAsimi) return "no answer within " + std::to_string(sure.count()) + " ms";
    if (e == ErrKapali) return "connection closed";
    if (e == ErrMesgul) return "busy";
    if (auto h = e.As<Hata>()) return "error " + std::to_string(h->Kod);
    return e.Error();
}

// Nearest rank in an ascending list that must not be empty, since size() - 1 would wrap. With 10
// values, 0.9 gives 8.1 + 0.5, cut to index 8, the ninth smallest.
double yuzdelik(const std::vector<double>& sirali, double p) {
    const auto i = static_cast<std::size_t>(p * static_cast<double>(sirali.size() - 1) + 0.5);
    return sirali[std::min(i, sirali.size() - 1)];
}

}  // namespace

int yukKipi(const Ayarlar& a, const YukAyarlari& yk, Yazici& y) {
    auto [o, neden] = Oturum::Baslat(a, y, true);
    if (!o) return y.hata(neden), Kullanim;
    auto [ad, hata] = o->elSikis();
    if (!hata.empty()) return o->bitir((y.hata(hata), Basarisiz));
    Istemci& i = o->baglanti();

    std::atomic<std::size_t> sonraki{0}, biten{0};
    std::vector<Cagiran> cagiranlar(yk.eszamanli);
    std::vector<std::thread> iplikler;
    const auto bas = Saat::now();
    for (auto& c : cagiranlar) {
        iplikler.emplace_back([&, &c = c] {
            // Numbers are handed out atomically, so no call is made twice or left out. A caller
            // stops at its first number past the end: with 10 calls and 4 callers the counter ends
            // at 14.
            for (std::size_t n; (n = sonraki.fetch_add(1)) < yk.sayi;) {
                const auto t0 = Saat::now();
                auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), a.sure);
                auto [sonuc, e] = yk.params ? i.Cagir(ctx, yk.metot, HamJSON{*yk.params}) : i.Cagir(ctx, yk.metot);
                iptal();
                if (e)
                    ++c.hatalar[hataTuru(e, a.sure)];
                else
                    c.gecikmeler.push_back(std::chrono::duration<double, std::milli>(Saat::now() - t0).count());
                // Relaxed is enough, as only the progress line reads this.
                biten.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // The progress line, only where someone watches it.
    std::atomic<bool> bitti{false};
    std::thread ilerleme;
    if (hataTerminalMi()) {
        ilerleme = std::thread([&] {
            while (!bitti.load()) {
                std::fprintf(stderr, "\r%zu/%zu calls", biten.load(std::memory_order_relaxed), yk.sayi);
                std::this_thread::sleep_for(200ms);  // a display rate, not synchronisation
            }
            std::fprintf(stderr, "\r\033[K");
        });
    }
    for (auto& t : iplikler) t.join();
    // Taken before the progress thread is joined, which may still sleep up to 200 ms and would
    // distort the speed.
    const double saniye = std::chrono::duration<double>(Saat::now() - bas).count();
    bitti = true;
    if (ilerleme.joinable()) ilerleme.join();

    std::vector<double> g;
    std::map<std::string, std::size_t> hatalar;
    for (auto& c : cagiranlar) {
        g.insert(g.end(), c.gecikmeler.begin(), c.gecikmeler.end());
        for (auto& [k, n] : c.hatalar) hatalar[k] += n;
    }
    std::sort(g.begin(), g.end());
    std::size_t hataSayisi = 0;
    for (auto& [k, n] : hatalar) hataSayisi += n;
    // Failed calls count too: 1000 calls in 2 s are 500 calls/s, whatever came of them.
    const double hiz = static_cast<double>(yk.sayi) / saniye;

    if (yk.json) {
        nlohmann::json j = {{"plugin", ad},       {"method", yk.metot},       {"calls", yk.sayi},
                            {"callers", yk.eszamanli}, {"seconds", saniye},   {"calls_per_second", hiz},
                            {"succeeded", g.size()}, {"failed", hataSayisi}, {"errors", hatalar}};
        if (!g.empty())
            j["latency_ms"] = {{"p50", yuzdelik(g, 0.5)}, {"p90", yuzdelik(g, 0.9)}, {"p99", yuzdelik(g, 0.99)},
                               {"max", g.back()}};
        y.satir(j.dump());
    } else {
        char s[256];
        std::snprintf(s, sizeof s, "load: %zu calls of %s from %zu callers in %.3f s: %.0f calls/s", yk.sayi,
                      yk.metot.c_str(), yk.eszamanli, saniye, hiz);
        y.satir(s);
        if (g.empty()) {
            y.satir("latency: no call succeeded");
        } else {
            std::snprintf(s, sizeof s, "latency: p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms", yuzdelik(g, 0.5),
                          yuzdelik(g, 0.9), yuzdelik(g, 0.99), g.back());
            y.satir(s);
        }
        std::string h = "errors: " + std::to_string(hataSayisi);
        // Kinds follow in the map's key order, for example: errors: 5 (3 busy, 2 connection
        // closed).
        for (auto& [k, n] : hatalar) h += (k == hatalar.begin()->first ? " (" : ", ") + std::to_string(n) + " " + k;
        if (!hatalar.empty()) h += ")";
        y.satir(h);
    }
    // The key must match the text given by hataTuru.
    if (hatalar.count("connection closed")) y.hata(o->kapanmaNedeni());
    return o->bitir(hataSayisi == 0 ? Basarili : Basarisiz);
}

}  // namespace eklenti_dene
