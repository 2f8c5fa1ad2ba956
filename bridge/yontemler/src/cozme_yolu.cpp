// Where in a value that did not decode the decoder's complaint applies:
// the path of the member or element ("etiketler[2]", "adres.sehir",
// "[1]"), found by walking the value that came beside its template, the
// JSON a default value of the type encodes to. The JSON library's own
// paths (JSON_DIAGNOSTICS) are not to be had: that switch changes the
// layout of its document type, for the user's code and ours alike.
//
// The walk goes depth first, members in name order, elements in index
// order, and weighs what it finds by what vouches for it:
//  - sure: where the template knows the type, a value of the type the
//    complaint found where the template has the type it expected (a
//    string for a number, an array for an object); the first one is named,
//    as each is wrong. A member the complaint names that is missing where
//    the template has it is named when it is the only such place (a member
//    with a default in the type's from_json is in the template too);
//  - in order: an element of an array whose template is empty (a default
//    vector says nothing of its elements), or a member of an empty template
//    object (a default map), that has the type the complaint found: the
//    first, as the decoder reads them in that order;
//  - a guess: anywhere the template does not reach (no template at all,
//    null in the template as for a std::optional, inside those elements, a
//    shape the template does not have): a value of the type found, an
//    object without the member the complaint names. Named only when it is
//    the one such place in the whole value.
// With nothing to name, the caller says what was expected and found
// without a place.
//
// Limits. Members are visited in name order, not in the order the type's
// from_json reads them: when several are wrong alike the one named is one
// of them, not always the one the decoder stopped at. A from_json of the
// user's own that reads members by other names, accepts other shapes or
// throws an exception of its own gives a complaint the template may not
// explain: it is then placed only as a guess, or not at all. Values nested
// deeper than `maksDerinlik` are not looked into.
#include <algorithm>
#include <string_view>
#include <vector>

#include "cozme_nedeni.hpp"

namespace protokol::detail {

namespace {

using nlohmann::json;

constexpr int maksDerinlik = 100;
// A member name longer than this is shortened in the path, with "...".
constexpr std::size_t adSiniri = 64;

// One step of the path from the value's root.
struct Adim {
    const std::string* ad;  // a member's name; nullptr for an element
    std::size_t indis;      // an element's index
};

// A name written bare in a path: a letter or '_', then letters, digits, '_'.
bool duzAd(std::string_view ad) {
    auto harf = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (ad.empty() || !harf(ad.front())) return false;
    return std::all_of(ad.begin(), ad.end(), [&](char c) { return harf(c) || (c >= '0' && c <= '9'); });
}

void adimYaz(std::string& yol, const Adim& a) {
    if (a.ad == nullptr) {
        yol += '[' + std::to_string(a.indis) + ']';
    } else if (duzAd(*a.ad) && a.ad->size() <= adSiniri) {
        if (!yol.empty()) yol += '.';
        yol += *a.ad;
    } else {
        // Any other name as a quoted JSON string: ["a b"], ["x.y"].
        std::string ad = *a.ad;
        if (ad.size() > adSiniri) {
            std::size_t n = adSiniri;
            while (n > 0 && (static_cast<unsigned char>(ad[n]) & 0xC0) == 0x80) --n;  // not inside a character
            ad.resize(n);
            ad += "...";
        }
        yol += '[' + json(ad).dump(-1, ' ', false, json::error_handler_t::replace) + ']';
    }
}

// "missing", and the type the template has there when it has one.
std::string eksikNedeni(const json* sablon) {
    if (sablon == nullptr || sablon->is_null()) return "missing";
    return "missing, expected " + adiyla(sablon->type_name());
}

class Arayici {
public:
    explicit Arayici(const Sikayet& s) : s_(s) {}

    // `sablon`: the template of `gelen`, nullptr where there is none.
    // `sirali`: `gelen` is an element of an array (a member of an object)
    // whose template is empty.
    void ara(const json& gelen, const json* sablon, bool sirali, int derinlik) {
        if (bitti() || derinlik > maksDerinlik) return;
        if (sablon != nullptr && !sablon->is_null()) {
            bilinenAra(gelen, *sablon, derinlik);
            return;
        }
        if (yerMi(gelen, {})) kaydet(sirali ? sirali_ : tahmin_, [&] { return farkNedeni(s_.beklenen, gelen); });
        if (gelen.is_object()) {
            if (s_.tur == Sikayet::Tur::Eksik && !gelen.contains(s_.ad))
                kaydet(tahmin_, [] { return eksikNedeni(nullptr); }, Adim{&s_.ad, 0});
            for (auto it = gelen.begin(); it != gelen.end() && !bitti(); ++it) {
                yol_.push_back({&it.key(), 0});
                ara(*it, nullptr, false, derinlik + 1);
                yol_.pop_back();
            }
        } else if (gelen.is_array()) {
            if (s_.tur == Sikayet::Tur::Disinda && gelen.size() <= s_.indis)
                kaydet(tahmin_, [] { return eksikNedeni(nullptr); }, Adim{nullptr, s_.indis});
            for (std::size_t i = 0; i < gelen.size() && !bitti(); ++i) {
                yol_.push_back({nullptr, i});
                ara(gelen[i], nullptr, false, derinlik + 1);
                yol_.pop_back();
            }
        }
    }

    std::optional<std::string> sonuc() {
        if (kesin_.sayi > 0) {
            // A missing member may have a default: sure only when alone.
            if (s_.tur != Sikayet::Tur::Eksik || kesin_.sayi == 1) return std::move(kesin_.metin);
            return std::nullopt;
        }
        if (sirali_.sayi > 0) return std::move(sirali_.metin);
        if (tahmin_.sayi == 1) return std::move(tahmin_.metin);
        return std::nullopt;
    }

private:
    // The places found of one weight: the first one's text, and how many.
    struct Bulgular {
        std::string metin;
        int sayi = 0;
    };

    // Where the template knows the type.
    void bilinenAra(const json& gelen, const json& sablon, int derinlik) {
        if (std::string_view(gelen.type_name()) != sablon.type_name()) {
            if (yerMi(gelen, sablon.type_name()))
                kaydet(kesin_, [&] { return farkNedeni(sablon.type_name(), gelen); });
            else ara(gelen, nullptr, false, derinlik);  // a shape the type's own from_json may take
            return;
        }
        if (sablon.is_object()) {
            if (sablon.empty()) {  // a default map: its members are read in order
                for (auto it = gelen.begin(); it != gelen.end() && !bitti(); ++it) {
                    yol_.push_back({&it.key(), 0});
                    ara(*it, nullptr, true, derinlik + 1);
                    yol_.pop_back();
                }
                return;
            }
            for (auto it = sablon.begin(); it != sablon.end() && !bitti(); ++it) {
                const auto g = gelen.find(it.key());
                if (g == gelen.end()) {
                    if (s_.tur == Sikayet::Tur::Eksik && s_.ad == it.key())
                        kaydet(kesin_, [&] { return eksikNedeni(&*it); }, Adim{&it.key(), 0});
                    continue;
                }
                yol_.push_back({&it.key(), 0});
                ara(*g, &*it, false, derinlik + 1);
                yol_.pop_back();
            }
        } else if (sablon.is_array()) {
            if (s_.tur == Sikayet::Tur::Disinda && s_.indis < sablon.size() && gelen.size() <= s_.indis)
                kaydet(kesin_, [&] { return eksikNedeni(&sablon[s_.indis]); }, Adim{nullptr, s_.indis});
            // Elements past the template's take its last one's: a vector's
            // default elements, all of one type.
            for (std::size_t i = 0; i < gelen.size() && !bitti(); ++i) {
                yol_.push_back({nullptr, i});
                if (sablon.empty()) ara(gelen[i], nullptr, true, derinlik + 1);
                else ara(gelen[i], &sablon[std::min(i, sablon.size() - 1)], false, derinlik + 1);
                yol_.pop_back();
            }
        }
    }

    // Whether `gelen`, where the type `beklenen` was expected (empty: not
    // known), is a place the complaint fits.
    bool yerMi(const json& gelen, std::string_view beklenen) const {
        if (s_.tur != Sikayet::Tur::TurFarkli && s_.tur != Sikayet::Tur::Erisim) return false;
        if (gelen.type_name() != std::string_view(s_.bulunan)) return false;
        if (beklenen.empty()) return true;
        if (!s_.beklenen.empty()) return beklenen == s_.beklenen;
        return beklenen == "object" || beklenen == "array";  // at() asks either
    }

    std::string farkNedeni(std::string_view beklenen, const json& gelen) const {
        if (beklenen.empty()) beklenen = "object";  // at() with no template: a member, most likely
        return "expected " + adiyla(beklenen) + ", got " + adiyla(gelen.type_name());
    }

    // Notes a place, here or at the step `son` below here, with what
    // `neden()` says is wrong there; only the first one's text is made.
    template <class Neden>
    void kaydet(Bulgular& b, Neden neden, std::optional<Adim> son = std::nullopt) {
        if (b.sayi++ > 0) return;
        std::string yol;
        for (const Adim& a : yol_) adimYaz(yol, a);
        if (son) adimYaz(yol, *son);
        b.metin = yol.empty() ? neden() : yol + ": " + neden();
    }

    // A sure place, other than a missing member, settles it.
    bool bitti() const { return kesin_.sayi > 0 && s_.tur != Sikayet::Tur::Eksik; }

    const Sikayet& s_;
    std::vector<Adim> yol_;  // the steps from the root to the value being looked at
    Bulgular kesin_, sirali_, tahmin_;
};

}  // namespace

std::optional<std::string> yerBul(const Sikayet& s, const json& gelen, const json& sablon) {
    Arayici a(s);
    a.ara(gelen, &sablon, false, 0);
    return a.sonuc();
}

}  // namespace protokol::detail
