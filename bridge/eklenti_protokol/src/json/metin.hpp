// JSON strings: decoding a quoted string into UTF-8 text, writing text as a
// quoted, escaped string, and comparing member names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace protokol::json {

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the byte at p
// does not begin one: overlong forms, surrogates and values past U+10FFFF
// are invalid. p < son.
std::size_t utf8Uzunluk(const unsigned char* p, const unsigned char* son) noexcept;

// Decodes a string that the scanner accepted (quotation marks included) into
// `cikti`: every escape decoded, surrogate pairs joined; a lone surrogate and
// each byte that is not part of valid UTF-8 become U+FFFD.
void metinCoz(std::string_view tirnakli, std::string& cikti);

// Appends `metin` as a JSON string: the quotation mark, backslash and
// control characters escaped; <, >, & as \u003c, \u003e, \u0026; U+2028 and
// U+2029 as \u2028 and \u2029; each byte that is not part of valid UTF-8 as
// \ufffd.
void metinYaz(std::string& cikti, std::string_view metin);

// Whether a member name as it stands in the body (quoted, escapes and all)
// names the field `alan` (ASCII, lower case), without regard to letter case.
// The case-folded forms of the field names differ from one another, so this
// one test gives the same answer as an exact match tried first.
bool adEsit(std::string_view tirnakliAd, std::string_view alan);

}  // namespace protokol::json
