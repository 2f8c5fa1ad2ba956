// What the JSON library's exception says went wrong, read from its text:
// shared by the words of cozme_nedeni.cpp and the search of cozme_yolu.cpp.
// Internal to the typed layer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace protokol::detail {

// A decoder's complaint. Type names are the JSON library's own:
// "null", "object", "array", "string", "boolean", "number".
struct Sikayet {
    enum class Tur {
        Bilinmez,   // any other exception: `metin` is all there is
        TurFarkli,  // "type must be `beklenen`, but is `bulunan`"
        Erisim,     // "cannot use at() with `bulunan`": a member or element asked of it
        Eksik,      // "key '`ad`' not found"
        Disinda,    // "array index `indis` is out of range"
    };
    Tur tur = Tur::Bilinmez;
    // TurFarkli: the type expected. Erisim: "object" or "array" when the
    // text tells which, empty when either (at()).
    std::string beklenen;
    std::string bulunan;    // TurFarkli, Erisim: the type found instead
    std::string ad;         // Eksik: the member's name
    std::size_t indis = 0;  // Disinda: the element's index
    std::string metin;      // the exception's text, without the library's tag
};

Sikayet sikayetOku(const std::exception& e);

// A type name with its article: "an object", "a string", "null".
std::string adiyla(std::string_view tur);

// The place in `gelen` the complaint is about, with what is wrong there:
// "etiketler[2]: expected a string, got a number"; just "expected an
// object, got an array" for the value itself; nothing when no place can
// be told. `sablon` is what a default value of the type encodes to, null
// when unknown. How it is found, and its limits: cozme_yolu.cpp.
std::optional<std::string> yerBul(const Sikayet& s, const nlohmann::json& gelen, const nlohmann::json& sablon);

}  // namespace protokol::detail
