// The handshake: one call of "tesmir/merhaba" and a strict reading of its
// result.
#include "protokol/el.hpp"

#include "el_cevabi.hpp"
#include "json/metin.hpp"
#include "json/sayi.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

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
    if (!elSikisCevabiCoz(sonuc, cevap) || cevap.Protokol != ProtokolSurumu) return {std::string(), ErrProtokolUyumsuz};
    return {std::move(cevap.Eklenti), Err()};
}

}  // namespace protokol
