// Interactive mode: after the handshake, one call or notification for each
// line of standard input, typed or read from a file, with the trace on.
#include <protokol/protokol.hpp>

#include <iostream>
#include <string>

#include "kipler.hpp"
#include "metin.hpp"
#include "oturum.hpp"
#include "rapor.hpp"
#include "sistem.hpp"

namespace eklenti_dene {

using namespace protokol;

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

}  // namespace

int etkilesimKipi(const Ayarlar& a, Yazici& y) {
    Rapor r(a, y, "etkilesim");
    // Not a structured binding: the lambdas below capture them, which
    // clang 14 refuses for bindings.
    auto baslangic = Oturum::Baslat(a, y);
    auto& o = baslangic.first;
    auto& neden = baslangic.second;
    if (!o) return y.hata(neden), r.baslamadi(neden), r.bitir(Kullanim);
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
    if (girdiTerminalMi()) y.hata("type METHOD [JSON] to call, !METHOD [JSON] to notify; Ctrl-D ends");

    std::size_t gecen = 0, kalan = 0, anlasilmayan = 0;
    std::string s;
    for (std::size_t no = 1; std::getline(std::cin, s); ++no) {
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
        if (satir.bildirim) {
            if (Err e = o->baglanti().Bildir(satir.metot, params)) {
                const Sorun s = o->cagriSorunu(satir.metot, e);
                k = {ne, Durum::Kaldi, s.neden, sorunYaz(s), 0};
            }
        } else {
            j["result"] = nullptr;
            j["error"] = nullptr;
            auto [sonuc, e] = o->cagir(satir.metot, params);
            if (!e) {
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
