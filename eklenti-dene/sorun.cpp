/*
 * Puts library errors into words and picks the hint that goes with a failure. Both choices are
 * chains of tests in which the first match wins, so their order matters.
 */
#include "sorun.hpp"

#include <protokol/protokol.hpp>

namespace eklenti_dene {

using namespace protokol;

std::string hataTuru(const Err& e, std::chrono::milliseconds sure) {
    if (e == ErrZamanAsimi) return "no answer within " + std::to_string(sure.count()) + " ms";
    if (e == ErrKapali) return "connection closed";
    if (e == ErrMesgul) return "busy: 16 calls were already waiting";
    // For a call this means a request too large to send; a malformed frame from the plugin is told
    // by `Oturum::kapanisSorunu`.
    if (e == ErrCerceve) return "the request would be over " + std::to_string(MaksMesaj) + " bytes";
    if (e.As<YabanciIdHatasi>()) return "reply under an id that matches no request";
    if (auto h = e.As<Hata>()) return "error " + std::to_string(h->Kod);
    if (e.As<JSONHatasi>()) return "the params cannot be written as JSON";
    return "failed: " + icNeden(e);
}

std::string ipucuSec(const Sorun& s, Ne ne) {
    if (!s.ipucu.empty()) return s.ipucu;
    if (s.yanitYok) return ne == Ne::ElSikis ? ipucu::MerhabaZamaninda : ipucu::Yanitsiz;
    return ne == Ne::ElSikis ? ipucu::Merhaba : "";
}

std::string icNeden(const Err& e) {
    // Walks to the innermost cause: A wrapping B wrapping C gives C's text. The pointer is only
    // borrowed from `e`.
    const HataNesnesi* h = e.get();
    if (h == nullptr) return "";
    while (h->Sarilan() != nullptr) h = h->Sarilan();
    return h->Error();
}

}  // namespace eklenti_dene
