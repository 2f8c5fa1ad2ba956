// Script mode: steps from a file of JSON lines, run in order.
#include <protokol/protokol.hpp>

#include <sstream>

#include "kipler.hpp"
#include "metin.hpp"
#include "oturum.hpp"

namespace eklenti_dene {

using namespace protokol;
using nlohmann::json;

std::pair<std::vector<Adim>, std::string> betikOku(const std::string& metin, const std::string& ad) {
    std::vector<Adim> adimlar;
    std::istringstream girdi(metin);
    std::string satir;
    for (std::size_t no = 1; std::getline(girdi, satir); ++no) {
        const std::string yer = ad + ":" + std::to_string(no) + ": ";
        const auto ilk = satir.find_first_not_of(" \t\r");
        if (ilk == std::string::npos || satir[ilk] == '#') continue;
        const json j = json::parse(satir, nullptr, false);
        if (!j.is_object()) return {{}, yer + "not a JSON object"};
        Adim a;
        a.satir = no;
        for (const auto& [k, v] : j.items()) {
            if (k == "cagir" || k == "bildir") {
                if (!a.tur.empty()) return {{}, yer + "a step is either \"cagir\" or \"bildir\", not both"};
                if (!v.is_string() || v.get<std::string>().empty())
                    return {{}, yer + "\"" + k + "\" must be a method name"};
                a.tur = k;
                a.metot = v.get<std::string>();
            } else if (k == "params") {
                a.params = v.dump();
            } else if (k == "sonuc") {
                a.sonuc = v.dump();
            } else if (k == "hata") {
                if (!v.is_number_integer()) return {{}, yer + "\"hata\" must be an error code (an integer)"};
                a.hata = v.get<long long>();
            } else {
                return {{}, yer + "unknown member \"" + k + "\" (see --help)"};
            }
        }
        if (a.tur.empty()) return {{}, yer + "a step needs \"cagir\" or \"bildir\""};
        if (a.sonuc && a.hata) return {{}, yer + "expect \"sonuc\" or \"hata\", not both"};
        if (a.tur == "bildir" && (a.sonuc || a.hata)) return {{}, yer + "a notification has no answer to expect"};
        if (a.params) {
            if (auto neden = jsonDenetle(*a.params, a.metot); !neden.empty()) return {{}, yer + "params: " + neden};
        }
        adimlar.push_back(std::move(a));
    }
    if (adimlar.empty()) return {{}, ad + ": no steps"};
    return {std::move(adimlar), ""};
}

namespace {

// Nothing when the step's expectation is met, otherwise why not.
Sorun denetle(const Adim& a, const std::string& sonuc, const Err& hata, Oturum& o) {
    auto h = hata.As<Hata>();
    if (hata && !h) return o.cagriSorunu(a.metot, hata);
    if (a.hata) {
        if (h && h->Kod == *a.hata) return {};
        if (h)
            return yanitli("expected error " + std::to_string(*a.hata) + ", got error " + std::to_string(h->Kod) +
                           " " + alinti(h->Mesaj));
        return yanitli("expected error " + std::to_string(*a.hata) + ", got result " + kisalt(sonuc));
    }
    if (h) return yanitli("got error " + std::to_string(h->Kod) + " " + alinti(h->Mesaj));
    if (a.sonuc && json::parse(sonuc, nullptr, false) != json::parse(*a.sonuc))
        return yanitli("expected result " + kisalt(*a.sonuc) + ", got " + kisalt(sonuc));
    return {};
}

// A FAIL line for `ne`, and under it the hint for `s` if one.
void kaldi(Yazici& y, Oturum& o, const std::string& ne, const Sorun& s, Ne tur) {
    y.satir("FAIL " + ne + ": " + s.neden);
    if (const std::string i = o.ipucu(s, tur); !i.empty()) y.satir("     hint: " + i);
}

}  // namespace

int betikKipi(const Ayarlar& ay, const std::vector<Adim>& adimlar, Yazici& y) {
    auto [o, neden] = Oturum::Baslat(ay, y);
    if (!o) return y.hata(neden), Kullanim;
    y.satir(o->yalitimSatiri());
    auto [ad, sorun] = o->elSikis();
    if (sorun) {
        kaldi(y, *o, "handshake", sorun, Ne::ElSikis);
        return o->bitir(Basarisiz);
    }
    y.satir("PASS handshake: plugin " + ad);
    std::size_t gecen = 0, kalan = 0, kalmayan = 0;
    for (const Adim& a : adimlar) {
        const std::string ne = "line " + std::to_string(a.satir) + ": " + a.tur + " " + a.metot;
        if (o->baglanti().Bitti().Kurulu()) {
            ++kalmayan;
            continue;
        }
        Sorun sorun;
        if (a.tur == "bildir") {
            const Err e = a.params ? o->baglanti().Bildir(a.metot, HamJSON{*a.params}) : o->baglanti().Bildir(a.metot);
            if (e) sorun = o->cagriSorunu(a.metot, e);
        } else {
            auto [sonuc, e] = a.params ? o->cagir(a.metot, HamJSON{*a.params}) : o->cagir(a.metot);
            sorun = denetle(a, sonuc, e, *o);
        }
        if (!sorun) {
            ++gecen;
            y.satir("PASS " + ne);
        } else {
            ++kalan;
            kaldi(y, *o, ne, sorun, Ne::Cagri);
        }
    }
    std::string ozet = std::to_string(adimlar.size()) + " steps: " + std::to_string(gecen) + " passed, " +
                       std::to_string(kalan) + " failed";
    if (kalmayan > 0) ozet += ", " + std::to_string(kalmayan) + " not run (the connection closed)";
    y.satir(ozet);
    return o->bitir(kalan + kalmayan == 0 ? Basarili : Basarisiz);
}

}  // namespace eklenti_dene
