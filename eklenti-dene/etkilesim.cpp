// Interactive mode: after the handshake, one call or notification for each
// line of standard input, typed or read from a file, with the trace on. A
// call under way can be cancelled: by Ctrl-C, or by a "$/cancelRequest"
// typed meanwhile, which goes out at once.
#include <protokol/protokol.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kipler.hpp"
#include "metin.hpp"
#include "oturum.hpp"
#include "rapor.hpp"
#include "sistem.hpp"

namespace eklenti_dene {

using namespace protokol;
using namespace std::chrono_literals;

namespace {

struct Satir {
    bool bildirim = false;
    std::string metot;
    std::string params;  // empty: none
};

// A line as "[!]METHOD [JSON]"; an error line when it is not one.
std::pair<Satir, std::string> coz(std::string_view s) {
    Satir r;
    if (!s.empty() && s.front() == '!') {
        r.bildirim = true;
        s.remove_prefix(1);
    }
    // With the mark removed, "!log [1, 2]" splits at index 3 into "log" and "[1, 2]". A blank
    // right after the mark puts the split at 0, which leaves no method name; trailing blanks
    // alone, as in "ping  ", leave params empty.
    const auto bosluk = s.find_first_of(" \t");
    r.metot = std::string(s.substr(0, bosluk));
    if (r.metot.empty()) return {r, "no method name"};
    if (bosluk != std::string_view::npos) {
        const auto bas = s.find_first_not_of(" \t", bosluk);
        if (bas != std::string_view::npos) r.params = std::string(s.substr(bas));
    }
    if (!r.params.empty()) {
        if (auto neden = jsonDenetle(r.params, r.metot); !neden.empty()) return {r, "params: " + neden};
    }
    return {r, ""};
}

// The lines of standard input, numbered. From a terminal a thread reads
// them as they are typed, a call waiting or not, and `hemen` may take one
// at once (a cancel of the call under way); elsewhere each is read when
// asked for, once the one before it is done, so that what the plugin is
// sent does not hang on timing.
class GirdiSatirlari {
public:
    using Hemen = std::function<bool(const std::string& satir, std::size_t no)>;
    GirdiSatirlari(bool onden, Hemen hemen) : d_(std::make_shared<Durum>()) {
        if (!onden) return;
        d_->hemen = std::move(hemen);
        // Left to run: it may be inside a read of the terminal when the
        // session ends, and shares only `d_`, after which it takes nothing.
        std::thread([d = d_] {
            std::string s;
            for (std::size_t no = 1; std::getline(std::cin, s); ++no) {
                std::lock_guard<std::mutex> k(d->mu);
                if (d->bitti) return;
                if (d->hemen(s, no)) continue;
                d->satirlar.emplace_back(no, std::move(s));
                d->cv.notify_one();
            }
            std::lock_guard<std::mutex> k(d->mu);
            d->son = true;
            d->cv.notify_one();
        }).detach();
        onden_ = true;
    }
    ~GirdiSatirlari() {
        std::lock_guard<std::mutex> k(d_->mu);
        d_->bitti = true;
    }

    // The next line and its number; none at the end of the input.
    std::optional<std::pair<std::size_t, std::string>> sonraki() {
        if (!onden_) {
            std::string s;
            if (!std::getline(std::cin, s)) return std::nullopt;
            return std::pair{++okunan_, std::move(s)};
        }
        std::unique_lock<std::mutex> k(d_->mu);
        d_->cv.wait(k, [&] { return d_->son || !d_->satirlar.empty(); });
        if (d_->satirlar.empty()) return std::nullopt;
        auto s = std::move(d_->satirlar.front());
        d_->satirlar.pop_front();
        return s;
    }

private:
    struct Durum {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::pair<std::size_t, std::string>> satirlar;
        bool son = false;    // the input ended
        bool bitti = false;  // the session ended: nothing more is taken
        Hemen hemen;
    };
    std::shared_ptr<Durum> d_;
    bool onden_ = false;
    std::size_t okunan_ = 0;
};

// The call under way, which a cancel reaches from another thread.
class SuankiCagri {
public:
    SuankiCagri(Oturum& o, Yazici& y) : o_(o), y_(y) {}

    // A call of `metot` begins; `birak` ends its wait.
    void basla(const std::string& metot, Iptal birak) {
        const Gozlem g = o_.gozlem();
        std::lock_guard<std::mutex> k(mu_);
        var_ = true;
        metot_ = metot;
        onceki_ = g.sonIstekler.count(metot) ? std::optional(g.sonIstekler.at(metot)) : std::nullopt;
        iptaller_ = 0;
        birak_ = std::move(birak);
    }
    // It has ended: whether its wait was given up.
    bool bitti() {
        std::lock_guard<std::mutex> k(mu_);
        var_ = false;
        return birakildi_ ? (birakildi_ = false, true) : false;
    }
    bool var() const {
        std::lock_guard<std::mutex> k(mu_);
        return var_;
    }

    // Sends "$/cancelRequest" for the call under way, and goes on waiting
    // for its answer; with `ikinciBirakir`, a second cancel of it gives up
    // the wait instead. Said on standard error; false when no call is
    // under way.
    bool iptal(bool ikinciBirakir) {
        std::lock_guard<std::mutex> k(mu_);
        if (!var_) return false;
        // Its request's id, once it has been written: the last of its
        // method's, if another than before the call.
        std::optional<std::int64_t> id;
        for (int deneme = 0; deneme < 100 && !id; ++deneme) {
            const Gozlem g = o_.gozlem();
            if (auto it = g.sonIstekler.find(metot_); it != g.sonIstekler.end() && it->second != onceki_)
                id = it->second;
            else
                std::this_thread::sleep_for(1ms);
        }
        if (!id) {
            y_.hata("the call of " + metot_ + " has not been sent yet: nothing to cancel");
            return true;
        }
        const std::string ne = metot_ + " (id " + std::to_string(*id) + ")";
        if (ikinciBirakir && iptaller_ > 0) {
            birakildi_ = true;
            (*birak_)();
            y_.hata(ne + ": no longer waited for");
            return true;
        }
        ++iptaller_;
        if (Err e = o_.baglanti().Bildir("$/cancelRequest", nlohmann::json{{"id", *id}}))
            y_.hata("cannot cancel " + ne + ": " + e.Error());
        else
            y_.hata("cancelled " + ne + ": its answer is still waited for" +
                    (ikinciBirakir ? std::string(" (Ctrl-C again stops waiting)") : std::string()));
        return true;
    }

private:
    Oturum& o_;
    Yazici& y_;
    mutable std::mutex mu_;
    bool var_ = false;
    bool birakildi_ = false;
    std::string metot_;
    std::optional<std::int64_t> onceki_;
    int iptaller_ = 0;
    std::optional<Iptal> birak_;
};

}  // namespace

int etkilesimKipi(const Ayarlar& a, Yazici& y) {
    Rapor r(a, y, "etkilesim");
    auto [baslayan, neden] = Oturum::Baslat(a, y);
    if (!baslayan) return y.hata(neden), r.baslamadi(neden), r.bitir(Kullanim);
    const std::unique_ptr<Oturum> o = std::move(baslayan);  // the lambdas below capture it: no binding
    if (!r.json()) y.satir(o->yalitimSatiri());
    // A failure on standard error, with its hint; the hint given.
    auto sorunYaz = [&](const Sorun& s) {
        const std::string i = o->ipucu(s, Ne::Cagri);
        y.hata(s.neden);
        if (!i.empty()) y.ipucu(i);
        return i;
    };
    auto bas = Saat::now();
    auto [ad, sorun] = o->elSikis();
    if (sorun) {
        const std::string i = o->ipucu(sorun, Ne::ElSikis);
        y.hata(sorun.neden);
        if (!i.empty()) y.ipucu(i);
        r.ekle({"handshake", Durum::Kaldi, sorun.neden, i, gecenSaniye(bas)},
               {{"line", nullptr}, {"step", "handshake"}, {"plugin", nullptr}});
        return o->bitir(r.bitir(Basarisiz));
    }
    if (!r.json()) y.satir("plugin: " + ad + " (protocol " + std::to_string(ProtokolSurumu) + ")");
    r.ekle({"handshake", Durum::Gecti, "", "", gecenSaniye(bas)}, {{"line", nullptr}, {"step", "handshake"}, {"plugin", ad}});
    const bool terminal = girdiTerminalMi();
    if (terminal)
        y.hata("type METHOD [JSON] to call, !METHOD [JSON] to notify; Ctrl-C or !$/cancelRequest cancels the "
               "call under way; Ctrl-D ends");

    SuankiCagri suanki(*o, y);
    // What a line taken at once gave, recorded by this thread after the call.
    std::mutex hemenMu;
    std::vector<std::pair<Kayit, nlohmann::json>> hemenKayitlar;
    // A "$/cancelRequest" typed while a call waits goes out at once: for
    // the call under way when it has no params, as given when it has.
    GirdiSatirlari girdi(terminal, [&](const std::string& s, std::size_t no) {
        const auto ilk = s.find_first_not_of(" \t");
        if (ilk == std::string::npos || !suanki.var()) return false;
        auto [satir, hata] = coz(std::string_view(s).substr(ilk));
        if (!hata.empty() || !satir.bildirim || satir.metot != "$/cancelRequest") return false;
        Kayit k{"line " + std::to_string(no) + ": bildir $/cancelRequest", Durum::Gecti, "", "", 0};
        if (satir.params.empty()) {
            if (!suanki.iptal(false)) return false;
        } else if (Err e = o->baglanti().Bildir(satir.metot, HamJSON{satir.params})) {
            k.durum = Durum::Kaldi;
            k.neden = "cannot send it: " + e.Error();
            y.hata(k.neden);
        }
        std::lock_guard<std::mutex> kilit(hemenMu);
        hemenKayitlar.emplace_back(k, nlohmann::json{{"line", no}, {"step", "bildir $/cancelRequest"}});
        return true;
    });
    // Ctrl-C cancels the call under way (a second one stops waiting for
    // it) instead of ending the session.
    kesmeyiYakala(true);
    std::mutex kesmeMu;
    std::condition_variable kesmeCv;
    bool oturumBitti = false;
    std::thread kesmeler([&] {
        std::unique_lock<std::mutex> k(kesmeMu);
        while (!kesmeCv.wait_for(k, 50ms, [&] { return oturumBitti; })) {
            if (!kesmeGeldi()) continue;
            k.unlock();
            if (!suanki.iptal(true)) y.hata("no call under way to cancel (Ctrl-D ends the session)");
            k.lock();
        }
    });

    std::size_t gecen = 0, kalan = 0, anlasilmayan = 0;
    const auto hemenKaydet = [&] {
        std::lock_guard<std::mutex> k(hemenMu);
        for (auto& [kayit, j] : hemenKayitlar) {
            ++(kayit.durum == Durum::Gecti ? gecen : kalan);
            r.ekle(kayit, j);
        }
        hemenKayitlar.clear();
    };
    while (auto okunan = girdi.sonraki()) {
        auto& [no, s] = *okunan;
        hemenKaydet();
        if (!s.empty() && s.back() == '\r') s.pop_back();
        const auto ilk = s.find_first_not_of(" \t");
        if (ilk == std::string::npos || s[ilk] == '#') continue;
        auto [satir, hata] = coz(std::string_view(s).substr(ilk));
        if (!hata.empty()) {
            y.hata("line " + std::to_string(no) + ": " + hata + " (skipped)");
            ++anlasilmayan;
            continue;
        }
        if (o->baglanti().Bitti().Kurulu()) break;
        const std::string adim = std::string(satir.bildirim ? "bildir " : "cagir ") + satir.metot;
        const std::string ne = "line " + std::to_string(no) + ": " + adim;
        nlohmann::json j = {{"line", no}, {"step", adim}};
        const auto params = satir.params.empty() ? Deger() : Deger(HamJSON{satir.params});
        bas = Saat::now();
        Kayit k{ne, Durum::Gecti, "", "", 0};
        if (satir.bildirim && satir.metot == "$/cancelRequest" && satir.params.empty()) {
            y.hata("line " + std::to_string(no) + ": no call under way to cancel (skipped)");
            continue;
        }
        if (satir.bildirim) {
            if (Err e = o->baglanti().Bildir(satir.metot, params)) {
                const Sorun s = o->cagriSorunu(satir.metot, e);
                k = {ne, Durum::Kaldi, s.neden, sorunYaz(s), 0};
            }
        } else {
            j["result"] = nullptr;
            j["error"] = nullptr;
            auto baglam = IptalIle(Baglam::Arka());
            suanki.basla(satir.metot, baglam.second);
            auto [sonuc, e] = o->cagir(satir.metot, params, baglam.first);
            const bool birakildi = suanki.bitti();
            baglam.second();
            hemenKaydet();
            if (birakildi) {
                k = {ne, Durum::Kaldi, "cancelled, and no longer waited for", "", 0};
            } else if (!e) {
                if (!r.json()) y.satir(sonuc);
                j["result"] = jsonOlarak(sonuc);
            } else if (auto h = e.As<Hata>()) {
                const std::string metin = "error " + std::to_string(h->Kod) + " " + alinti(h->Mesaj);
                if (!r.json()) y.satir(metin);
                j["error"] = {{"code", h->Kod}, {"message", h->Mesaj}};
                k = {ne, Durum::Kaldi, "answered with " + metin, "", 0};
            } else {
                const Sorun s = o->cagriSorunu(satir.metot, e);
                k = {ne, Durum::Kaldi, s.neden, sorunYaz(s), 0};
            }
        }
        k.saniye = gecenSaniye(bas);
        ++(k.durum == Durum::Gecti ? gecen : kalan);
        r.ekle(k, j);
    }
    {
        std::lock_guard<std::mutex> k(kesmeMu);
        oturumBitti = true;
    }
    kesmeCv.notify_all();
    kesmeler.join();
    kesmeyiYakala(false);
    hemenKaydet();
    if (o->baglanti().Bitti().Kurulu()) {
        const Sorun s = o->kapanisSorunu();
        r.ekle({"the connection", Durum::Kaldi, s.neden, sorunYaz(s), 0}, {{"line", nullptr}, {"step", "the connection"}});
        ++kalan;
    }
    r.satir({{"steps", gecen + kalan}, {"passed", gecen}, {"failed", kalan}, {"not_understood", anlasilmayan},
             {"plugin", ad}, {"isolation", o->yalitimJson()}});
    return o->bitir(r.bitir(kalan > 0 ? Basarisiz : anlasilmayan > 0 ? Kullanim : Basarili));
}

}  // namespace eklenti_dene
