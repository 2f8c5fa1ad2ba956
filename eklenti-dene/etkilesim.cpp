// Interactive mode: after the handshake, one call or notification for each
// line of standard input, typed or read from a file, with the trace on.
#include <protokol/protokol.hpp>

#include <iostream>
#include <string>

#include "kipler.hpp"
#include "metin.hpp"
#include "oturum.hpp"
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
    auto [o, neden] = Oturum::Baslat(a, y);
    if (!o) return y.hata(neden), Kullanim;
    y.satir(o->yalitimSatiri());
    auto [ad, sorun] = o->elSikis();
    if (sorun) return o->bitir((o->sorunYaz(sorun, Ne::ElSikis), Basarisiz));
    y.satir("plugin: " + ad + " (protocol " + std::to_string(ProtokolSurumu) + ")");
    if (girdiTerminalMi()) y.hata("type METHOD [JSON] to call, !METHOD [JSON] to notify; Ctrl-D ends");

    bool basarisiz = false, anlasilmayan = false;
    std::string s;
    for (std::size_t no = 1; std::getline(std::cin, s); ++no) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        const auto ilk = s.find_first_not_of(" \t");
        if (ilk == std::string::npos || s[ilk] == '#') continue;
        auto [satir, hata] = coz(std::string_view(s).substr(ilk));
        if (!hata.empty()) {
            y.hata("line " + std::to_string(no) + ": " + hata + " (skipped)");
            anlasilmayan = true;
            continue;
        }
        if (o->baglanti().Bitti().Kurulu()) break;
        const auto params = satir.params.empty() ? Deger() : Deger(HamJSON{satir.params});
        if (satir.bildirim) {
            if (Err e = o->baglanti().Bildir(satir.metot, params)) {
                o->sorunYaz(o->cagriSorunu(satir.metot, e), Ne::Cagri);
                basarisiz = true;
            }
            continue;
        }
        auto [sonuc, e] = o->cagir(satir.metot, params);
        if (!e) {
            y.satir(sonuc);
        } else if (auto h = e.As<Hata>()) {
            y.satir("error " + std::to_string(h->Kod) + " " + alinti(h->Mesaj));
            basarisiz = true;
        } else {
            o->sorunYaz(o->cagriSorunu(satir.metot, e), Ne::Cagri);
            basarisiz = true;
        }
    }
    if (o->baglanti().Bitti().Kurulu()) {
        o->sorunYaz(o->kapanisSorunu(), Ne::Cagri);
        basarisiz = true;
    }
    return o->bitir(basarisiz ? Basarisiz : anlasilmayan ? Kullanim : Basarili);
}

}  // namespace eklenti_dene
