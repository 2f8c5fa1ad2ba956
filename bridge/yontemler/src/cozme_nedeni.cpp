// Why a value did not decode or encode, said without the JSON library's own
// tags: the library's exception read into a complaint, the complaint in
// words, and, for a decoded value, the place it is about (cozme_yolu.cpp).
#include "cozme_nedeni.hpp"

#include <charconv>

#include "protokol/yontemler.hpp"

namespace protokol::detail {

namespace {

bool basliyor(std::string_view s, std::string_view on) { return s.substr(0, on.size()) == on; }
bool bitiyor(std::string_view s, std::string_view son) {
    return s.size() >= son.size() && s.substr(s.size() - son.size()) == son;
}

// A complaint in words, with no place: what the text alone can say.
std::string sozle(const Sikayet& s) {
    using T = Sikayet::Tur;
    switch (s.tur) {
        case T::TurFarkli: return "expected " + adiyla(s.beklenen) + ", got " + adiyla(s.bulunan);
        case T::Erisim:
            return "expected " + adiyla(s.beklenen.empty() ? "object" : s.beklenen) + ", got " + adiyla(s.bulunan);
        case T::Eksik: return "the member \"" + s.ad + "\" is missing";
        case T::Disinda: return "the element [" + std::to_string(s.indis) + "] is missing";
        case T::Bilinmez: break;
    }
    return s.metin;
}

}  // namespace

std::string adiyla(std::string_view tur) {
    if (tur == "null") return "null";
    const bool sesli = !tur.empty() && std::string_view("aeiou").find(tur.front()) != std::string_view::npos;
    return (sesli ? "an " : "a ") + std::string(tur);
}

Sikayet sikayetOku(const std::exception& e) {
    Sikayet s;
    std::string_view metin = e.what();
    const auto* j = dynamic_cast<const nlohmann::json::exception*>(&e);
    if (j == nullptr) {
        s.metin = metin;
        return s;
    }
    // "[json.exception.type_error.302] type must be number, but is string"
    if (const std::size_t son = metin.find("] "); basliyor(metin, "[json.exception.") && son != std::string_view::npos)
        metin.remove_prefix(son + 2);
    s.metin = metin;
    switch (j->id) {
        case 302: {  // "type must be number, but is string"
            constexpr std::string_view on = "type must be ", ara = ", but is ";
            if (const std::size_t v = metin.find(ara); basliyor(metin, on) && v != std::string_view::npos) {
                s.tur = Sikayet::Tur::TurFarkli;
                s.beklenen = metin.substr(on.size(), v - on.size());
                s.bulunan = metin.substr(v + ara.size());
            }
            break;
        }
        case 304:  // "cannot use at() with null"
        case 305:  // "cannot use operator[] with a string argument with array"
        case 306: {  // "cannot use value() with array"
            constexpr std::string_view ile = " with ";
            if (const std::size_t w = metin.rfind(ile); w != std::string_view::npos) {
                s.tur = Sikayet::Tur::Erisim;
                s.bulunan = metin.substr(w + ile.size());
                if (j->id == 306 || metin.find("a string argument") != std::string_view::npos) s.beklenen = "object";
                else if (j->id == 305) s.beklenen = "array";
            }
            break;
        }
        case 403: {  // "key 'a' not found"
            constexpr std::string_view on = "key '", son = "' not found";
            if (basliyor(metin, on) && bitiyor(metin, son) && metin.size() >= on.size() + son.size()) {
                s.tur = Sikayet::Tur::Eksik;
                s.ad = metin.substr(on.size(), metin.size() - on.size() - son.size());
            }
            break;
        }
        case 401: {  // "array index 3 is out of range"
            constexpr std::string_view on = "array index ", son = " is out of range";
            if (basliyor(metin, on)) {
                const char* bit = metin.data() + metin.size();
                const auto [p, ec] = std::from_chars(metin.data() + on.size(), bit, s.indis);
                if (ec == std::errc() && std::string_view(p, static_cast<std::size_t>(bit - p)) == son)
                    s.tur = Sikayet::Tur::Disinda;
            }
            break;
        }
        default: break;
    }
    return s;
}

std::string istisnaMetni(const std::exception& e) { return sozle(sikayetOku(e)); }

std::string cozmeNedeni(const std::exception& e, const nlohmann::json* gelen, const nlohmann::json& sablon) {
    const Sikayet s = sikayetOku(e);
    if (gelen == nullptr) {
        // Nothing came, so the complaint is about the value itself.
        if (s.tur == Sikayet::Tur::TurFarkli) return "missing, expected " + adiyla(s.beklenen);
        if (s.tur == Sikayet::Tur::Erisim) {
            const bool kap = sablon.is_object() || sablon.is_array();
            return "missing, expected " +
                   adiyla(!s.beklenen.empty() ? s.beklenen : kap ? sablon.type_name() : "object");
        }
        return sozle(s);
    }
    if (s.tur != Sikayet::Tur::Bilinmez) {
        if (auto yer = yerBul(s, *gelen, sablon)) return std::move(*yer);
    }
    return sozle(s);
}

}  // namespace protokol::detail
