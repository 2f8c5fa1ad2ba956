// The JSON writer: compacting raw texts and encoding nlohmann values.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protokol/hata.hpp"

namespace protokol::json {

// Appends `ham` compacted: white space between tokens removed, <, >, & and
// U+2028, U+2029 escaped, all else byte for byte. Fails, appending nothing,
// when `ham` is not exactly one well-formed JSON value (white space around it
// allowed).
Err hamYaz(std::string& cikti, std::string_view ham);

// Appends the encoding of `j`, or fails on NaN, infinities, binary values or
// nesting past the scanner's limit. On failure `cikti` may hold a part.
Err degerYaz(std::string& cikti, const nlohmann::json& j);

Err yaziciHatasi(std::string metin);

}  // namespace protokol::json
