// Load mode: N calls from C concurrent callers, with speed, the latency of
// the answered calls and failures by kind. It stops early, with the calls
// not made counted apart, when the plugin stops answering: a call got no
// answer and no reply of any call came while it waited, or the connection
// closed.
#include <protokol/protokol.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "kipler.hpp"
#include "oturum.hpp"
#include "rapor.hpp"

namespace eklenti_dene {

using namespace protokol;
using namespace std::chrono_literals;

namespace {

constexpr auto cizimAraligi = 200ms;  // a progress line redrawn on a terminal this often
constexpr auto satirAraligi = 2s;     // elsewhere, a progress line written this often

struct Cagiran {
    std::vector<double> gecikmeler;  // milliseconds, of the calls answered (a result or an error object)
    std::map<std::string, std::size_t> hatalar;
};

double yuzdelik(const std::vector<double>& sirali, double p) {
    const auto i = static_cast<std::size_t>(p * static_cast<double>(sirali.size() - 1) + 0.5);
    return sirali[std::min(i, sirali.size() - 1)];
}

// Why the load stopped early, set once, and the context its calls share,
// ended then.
class Durdurucu {
public:
    Durdurucu() : d_(IptalIle(Baglam::Arka())) {}
    const Baglam& ctx() const { return d_.first; }
    bool durdu() const { return durdu_.load(); }
    void durdur(Sorun neden) {
        {
            std::lock_guard<std::mutex> k(mu_);
            if (durdu_) return;
            neden_ = std::move(neden);
            durdu_ = true;
        }
        d_.second();
    }
    Sorun neden() const {
        std::lock_guard<std::mutex> k(mu_);
        return neden_;
    }

private:
    std::pair<Baglam, Iptal> d_;
    std::atomic<bool> durdu_{false};
    mutable std::mutex mu_;
    Sorun neden_;
};

}  // namespace

int yukKipi(const Ayarlar& a, const YukAyarlari& yk, Yazici& y) {
    Rapor r(a, y, "yuk");
    const std::string ne = "load of " + yk.metot;
    auto [baslayan, neden] = Oturum::Baslat(a, y, Ses::Uyarilar);
    if (!baslayan) return y.hata(neden), r.baslamadi(neden), r.bitir(Kullanim);
    Oturum& o = *baslayan;
    // With --json the summary is the only line, and holds the isolation.
    if (!r.json()) y.satir(o.yalitimSatiri());
    auto [ad, sorun] = o.elSikis();
    if (sorun) {
        // The failure on standard error as ever; the JSON summary and the
        // JUnit file say it too.
        const std::string ipucu = o.ipucu(sorun, Ne::ElSikis);
        y.hata(sorun.neden);
        if (!ipucu.empty()) y.ipucu(ipucu);
        r.ekle({ne, Durum::Kaldi, "the handshake: " + sorun.neden, ipucu, 0},
               {{"plugin", nullptr}, {"method", yk.metot}, {"callers", yk.eszamanli}, {"isolation", o.yalitimJson()}});
        return o.bitir(r.bitir(Basarisiz));
    }

    Durdurucu dur;
    std::atomic<std::size_t> sonraki{0}, biten{0}, kalan{0};
    std::vector<Cagiran> cagiranlar(yk.eszamanli);
    std::vector<std::thread> iplikler;
    const auto bas = Saat::now();
    for (auto& c : cagiranlar) {
        iplikler.emplace_back([&, &c = c] {
            while (sonraki.fetch_add(1) < yk.sayi && !dur.durdu()) {
                const auto t0 = Saat::now();
                auto [sonuc, e] = yk.params ? o.cagir(yk.metot, HamJSON{*yk.params}, dur.ctx())
                                            : o.cagir(yk.metot, {}, dur.ctx());
                const auto gecen = Saat::now() - t0;
                if (!e || e.As<Hata>())
                    c.gecikmeler.push_back(std::chrono::duration<double, std::milli>(gecen).count());
                if (e) {
                    kalan.fetch_add(1);
                    const bool kesildi = e == ErrZamanAsimi && dur.durdu() && gecen < a.sure;
                    ++c.hatalar[kesildi ? "cut short when the load stopped" : hataTuru(e, a.sure)];
                    if (e == ErrZamanAsimi && !kesildi && o.gozlem().sonYanit < t0)
                        dur.durdur({"the plugin answered nothing for " + std::to_string(a.sure.count()) + " ms", "",
                                    true});
                    if (e == ErrKapali) dur.durdur(o.kapanisSorunu());
                }
                biten.fetch_add(1);
            }
        });
    }
    // Progress on standard error, even when nobody watches a terminal.
    std::mutex bittiMu;
    std::condition_variable bittiCv;
    bool bitti = false;
    std::thread ilerleme([&] {
        const auto aralik = y.terminal() ? std::chrono::milliseconds(cizimAraligi) : satirAraligi;
        std::unique_lock<std::mutex> k(bittiMu);
        while (!bittiCv.wait_for(k, aralik, [&] { return bitti; }))
            y.ilerleme("progress: " + std::to_string(biten.load()) + "/" + std::to_string(yk.sayi) + " calls, " +
                       std::to_string(kalan.load()) + " failed");
    });
    for (auto& t : iplikler) t.join();
    const double saniye = std::chrono::duration<double>(Saat::now() - bas).count();
    {
        std::lock_guard<std::mutex> k(bittiMu);
        bitti = true;
    }
    bittiCv.notify_all();
    ilerleme.join();
    y.ilerlemeBitti();

    std::vector<double> g;
    std::map<std::string, std::size_t> hatalar;
    for (auto& c : cagiranlar) {
        g.insert(g.end(), c.gecikmeler.begin(), c.gecikmeler.end());
        for (auto& [tur, n] : c.hatalar) hatalar[tur] += n;
    }
    std::sort(g.begin(), g.end());
    const std::size_t yapilan = biten.load(), hataSayisi = kalan.load(), yapilmayan = yk.sayi - yapilan;
    const double hiz = static_cast<double>(yapilan) / saniye;
    const Sorun durma = dur.durdu() ? dur.neden() : Sorun{};
    // Replies under wrong ids have been warned of, with their hint: the
    // summary's is for what stopped the load.
    const std::string oneri = durma ? o.ipucu(durma, Ne::Cagri) : "";

    const bool basarili = hataSayisi == 0 && !durma;
    std::string turler;  // the failed calls by kind: " (13 connection closed, 3 cut short ...)"
    for (auto& [tur, n] : hatalar) turler += (turler.empty() ? " (" : ", ") + std::to_string(n) + " " + tur;
    if (!turler.empty()) turler += ")";
    // The record's reason: what stopped the load, else the calls that failed.
    std::string niye = durma ? "stopped early: " + durma.neden : "";
    if (!basarili && !durma) niye = std::to_string(hataSayisi) + " of " + std::to_string(yapilan) + " calls failed" + turler;
    const Kayit kayit{ne, basarili ? Durum::Gecti : Durum::Kaldi, niye, oneri, saniye};
    if (r.json()) {
        nlohmann::json j = {{"plugin", ad},          {"method", yk.metot},         {"calls", yapilan},
                            {"callers", yk.eszamanli}, {"seconds", saniye},          {"calls_per_second", hiz},
                            {"answered", g.size()},  {"succeeded", yapilan - hataSayisi}, {"failed", hataSayisi},
                            {"errors", hatalar},     {"not_made", yapilmayan},
                            {"stopped", durma ? nlohmann::json(durma.neden) : nlohmann::json()},
                            {"isolation", o.yalitimJson()}};
        if (!g.empty())
            j["latency_ms"] = {{"p50", yuzdelik(g, 0.5)}, {"p90", yuzdelik(g, 0.9)}, {"p99", yuzdelik(g, 0.99)},
                               {"max", g.back()}};
        r.ekle(kayit, j);  // with "status", "reason" and "hint", as in every mode
    } else {
        r.ekle(kayit);
        char s[256];
        std::snprintf(s, sizeof s, "load: %zu calls of %s from %zu callers in %.3f s: %.0f calls/s", yapilan,
                      yk.metot.c_str(), yk.eszamanli, saniye, hiz);
        y.satir(s);
        if (g.empty()) {
            y.satir("latency: no call was answered");
        } else {
            std::snprintf(s, sizeof s, "latency of %zu answered calls: p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms",
                          g.size(), yuzdelik(g, 0.5), yuzdelik(g, 0.9), yuzdelik(g, 0.99), g.back());
            y.satir(s);
        }
        y.satir("errors: " + std::to_string(hataSayisi) + turler);
        if (durma)
            y.satir("stopped early: " + durma.neden + "; " + std::to_string(yapilmayan) + " of the " +
                    std::to_string(yk.sayi) + " calls were not made");
        if (!oneri.empty()) y.satir("     hint: " + oneri);
    }
    return o.bitir(r.bitir(basarili ? Basarili : Basarisiz));
}

}  // namespace eklenti_dene
