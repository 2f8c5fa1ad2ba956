/*
 * Decodes the handshake's result text: the first character past white space picks the null or the
 * object path, and a visitor fills the reply member by member.
 */
#include "el_cevabi.hpp"

#include "json/metin.hpp"
#include "json/sayi.hpp"
#include "json/tarayici.hpp"

namespace protokol {

bool elSikisCevabiCoz(std::string_view sonuc, ElSikisCevabi& c) {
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
            // A failure can leave `c` partly filled: {"protokol":1,"eklenti":2} stores 1 before
            // this refuses.
            if (u.tur != json::Tur::Metin) return false;
            json::metinCoz(u.deger, c.Eklenti);
        }
        // Unknown members are skipped, whatever their type.
        return true;
    });
    return p != nullptr && json::boslukAtla(p, son) == son;
}

}  // namespace protokol
