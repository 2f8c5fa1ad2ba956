// Script mode: steps from a file of JSON lines, run in order.
#include <protokol/protokol.hpp>

#include <sstream>

#include "kipler.hpp"
#include "metin.hpp"
#include "oturum.hpp"
#include "rapor.hpp"

namespace eklenti_dene {

using namespace protokol;
using nlohmann::json;

// Stops at the first bad line and returns no steps at all, only its error, prefixed with the file
// name and line number. A script with a mistake near its end therefore yields nothing to run.
std::pair<std::vector<Adim>, std::string> betikOku(const std::string& metin, const std::string& ad) {
    std::vector<Adim> adimlar;
    std::istringstream girdi(metin);
    std::string satir;
    // Blank and comment lines advance the number too, so it matches what an editor shows; it is
    // also the one reported for the step when it runs.
    for (std::size_t no = 1; std::getline(girdi, satir); ++no) {
        const std::string yer = ad + ":" + std::to_string(no) + ": ";
        // The "\r" lets an empty line of a CRLF file count as blank.
        const auto ilk = satir.find_first_not_of(" \t\r");
        if (ilk == std::string::npos || satir[ilk] == '#') continue;
        // With exceptions off, broken JSON gives a discarded value, which is no object either, so
        // both cases end in the same error.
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
                // Kept as text, so an expected null is the text "null" and stays distinct from no
                // expectation.
                a.sonuc = v.dump();
            } else if (k == "hata") {
                if (!v.is_number_integer()) return {{}, yer + "\"hata\" must be an error code (an integer)"};
                a.hata = v.get<long long>();
            } else {
                return {{}, yer + "unknown member \"" + k + "\" (see --help)"};
            }
        }
        // These rules span several members, so they wait until the whole object has been read.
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
    // An error that is not the plugin's error object means no usable answer came, so the step
    // fails even if it expected an error.
    auto h = hata.As<Hata>();
    if (hata && !h) return o.cagriSorunu(a.metot, hata);
    if (a.hata) {
        // Only the code decides; the message may be anything.
        if (h && h->Kod == *a.hata) return {};
        if (h)
            return yanitli("expected error " + std::to_string(*a.hata) + ", got error " + std::to_string(h->Kod) +
                           " " + alinti(h->Mesaj));
        return yanitli("expected error " + std::to_string(*a.hata) + ", got result " + kisalt(sonuc));
    }
    // A step that names no expectation still fails on an error object, and passes on any result.
    if (h) return yanitli("got error " + std::to_string(h->Kod) + " " + alinti(h->Mesaj));
    // Compared as parsed values: {"a":1,"b":2} equals {"b":2, "a":1}. A result that does not parse
    // becomes a discarded value, which differs from the expected one.
    if (a.sonuc && json::parse(sonuc, nullptr, false) != json::parse(*a.sonuc))
        return yanitli("expected result " + kisalt(*a.sonuc) + ", got " + kisalt(sonuc));
    return {};
}

// A FAIL line for `ne`, and under it the hint for `s` if one; the hint given.
std::string kaldi(Yazici& y, Rapor& r, Oturum& o, const std::string& ne, const Sorun& s, Ne tur) {
    // Worked out before the JSON check, because the caller records the hint in the report in both
    // output forms.
    const std::string i = o.ipucu(s, tur);
    if (r.json()) return i;
    y.satir("FAIL " + ne + ": " + s.neden);
    if (!i.empty()) y.satir("     hint: " + i);
    return i;
}

// A step's JSON line: its line in the script (none for the handshake) and
// what it is.
nlohmann::json adimJson(const Adim* a) {
    if (a == nullptr) return {{"line", nullptr}, {"step", "handshake"}};
    return {{"line", a->satir}, {"step", a->tur + " " + a->metot}};
}

}  // namespace

// Runs all steps in one session, after a single handshake. A failed step does not stop the run; a
// closed connection does, and the steps left are recorded as not run.
int betikKipi(const Ayarlar& ay, const std::vector<Adim>& adimlar, Yazici& y) {
    Rapor r(ay, y, "betik");
    auto [o, neden] = Oturum::Baslat(ay, y);
    if (!o) return y.hata(neden), r.baslamadi(neden), r.bitir(Kullanim);
    if (!r.json()) y.satir(o->yalitimSatiri());
    auto bas = Saat::now();
    auto [ad, sorun] = o->elSikis();
    nlohmann::json el = adimJson(nullptr);
    el["plugin"] = sorun ? nlohmann::json() : nlohmann::json(ad);
    if (sorun) {
        const std::string i = kaldi(y, r, *o, "handshake", sorun, Ne::ElSikis);
        r.ekle({"handshake", Durum::Kaldi, sorun.neden, i, gecenSaniye(bas)}, el);
        // No step was tried, so a script of 3 steps reports 0 passed, 0 failed and 3 not run.
        r.satir({{"steps", adimlar.size()}, {"passed", 0}, {"failed", 0}, {"not_run", adimlar.size()},
                 {"plugin", nullptr}, {"isolation", o->yalitimJson()}});
        return o->bitir(r.bitir(Basarisiz));
    }
    if (!r.json()) y.satir("PASS handshake: plugin " + ad);
    r.ekle({"handshake", Durum::Gecti, "", "", gecenSaniye(bas)}, el);
    std::size_t gecen = 0, kalan = 0, kalmayan = 0;
    for (const Adim& a : adimlar) {
        const std::string ne = "line " + std::to_string(a.satir) + ": " + a.tur + " " + a.metot;
        // Looked at before each step: the one during which the connection closes is judged by its
        // own outcome, and those after it are skipped.
        if (o->baglanti().Bitti().Kurulu()) {
            ++kalmayan;
            r.ekle({ne, Durum::Atlandi, "not run: the connection closed", "", 0}, adimJson(&a));
            continue;
        }
        bas = Saat::now();
        Sorun sorun;
        if (a.tur == "bildir") {
            // Nothing answers a notification, so it passes once sending it reports no error.
            const Err e = a.params ? o->baglanti().Bildir(a.metot, HamJSON{*a.params}) : o->baglanti().Bildir(a.metot);
            if (e) sorun = o->cagriSorunu(a.metot, e);
        } else {
            auto [sonuc, e] = a.params ? o->cagir(a.metot, HamJSON{*a.params}) : o->cagir(a.metot);
            sorun = denetle(a, sonuc, e, *o);
        }
        if (!sorun) {
            ++gecen;
            if (!r.json()) y.satir("PASS " + ne);
            r.ekle({ne, Durum::Gecti, "", "", gecenSaniye(bas)}, adimJson(&a));
        } else {
            ++kalan;
            const std::string i = kaldi(y, r, *o, ne, sorun, Ne::Cagri);
            r.ekle({ne, Durum::Kaldi, sorun.neden, i, gecenSaniye(bas)}, adimJson(&a));
        }
    }
    std::string ozet = std::to_string(adimlar.size()) + " steps: " + std::to_string(gecen) + " passed, " +
                       std::to_string(kalan) + " failed";
    // If the third of 5 steps fails by closing the connection, this reads "5 steps: 2 passed, 1
    // failed, 2 not run (the connection closed)".
    if (kalmayan > 0) ozet += ", " + std::to_string(kalmayan) + " not run (the connection closed)";
    if (!r.json()) y.satir(ozet);
    r.satir({{"steps", adimlar.size()}, {"passed", gecen}, {"failed", kalan}, {"not_run", kalmayan}, {"plugin", ad},
             {"isolation", o->yalitimJson()}});
    // Steps not run count against success, so a run cut short never ends as passed even when no
    // step failed.
    return o->bitir(r.bitir(kalan + kalmayan == 0 ? Basarili : Basarisiz));
}

}  // namespace eklenti_dene
