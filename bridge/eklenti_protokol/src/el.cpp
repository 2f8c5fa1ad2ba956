// The handshake: one call of "tesmir/merhaba" and a strict reading of its
// result.
#include "protokol/el.hpp"

#include "json/metin.hpp"
#include "json/sayi.hpp"
#include "json/tarayici.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

namespace {

// What the plugin answers: its protocol version and its name.
struct ElSikisCevabi {
    std::int64_t Protokol = 0;
    std::string Eklenti;
};

// Null gives the zero reply; an object fills it; anything else, a member of
// the wrong type, or a text that is not one JSON value, fails.
bool cevapCoz(std::string_view sonuc, ElSikisCevabi& c) {
    const char* son = sonuc.data() + sonuc.size();
    const char* p = json::boslukAtla(sonuc.data(), son);
    if (p == son) return false;
    if (*p == 'n') return json::int64Coz(sonuc, c.Protokol);  // null, and only null, decodes
    if (*p != '{') return false;
    p = json::nesneGez(p, son, 0, [&](const json::Uye& u) {
        if (json::adEsit(u.ad, "protokol")) {
            if (u.tur == json::Tur::Bos) return true;
            return u.tur == json::Tur::Sayi && u.tamsayi && json::tamsayiCoz(u.deger, c.Protokol);
        }
        if (json::adEsit(u.ad, "eklenti")) {
            if (u.tur == json::Tur::Bos) return true;
            if (u.tur != json::Tur::Metin) return false;
            json::metinCoz(u.deger, c.Eklenti);
        }
        return true;
    });
    return p != nullptr && json::boslukAtla(p, son) == son;
}

}  // namespace

std::pair<std::string, Err> ElSikis(const Baglam& ctx, Istemci& i, std::string_view bridgeSurum) {
    // Members in ascending byte order of their names: "bridge", "protokol".
    std::string params = R"({"bridge":)";
    json::metinYaz(params, bridgeSurum);
    params += R"(,"protokol":)";
    json::tamsayiYaz(params, ProtokolSurumu);
    params += '}';

    auto [sonuc, hata] = i.Cagir(ctx, "tesmir/merhaba", HamJSON{params});
    if (hata) return {std::string(), hata};
    ElSikisCevabi cevap;
    if (!cevapCoz(sonuc, cevap) || cevap.Protokol != ProtokolSurumu) return {std::string(), ErrProtokolUyumsuz};
    return {std::move(cevap.Eklenti), Err()};
}

}  // namespace protokol
