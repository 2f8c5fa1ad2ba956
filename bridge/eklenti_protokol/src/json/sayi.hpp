// Numbers: reading an integer literal into a signed 64-bit value, and
// writing integers and doubles as JSON numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace protokol::json {

// `metin` is an optional minus sign and digits (as the scanner accepts an
// integer literal). False when the value is out of the signed 64-bit range.
bool tamsayiCoz(std::string_view metin, std::int64_t& deger) noexcept;

// Decodes a raw JSON text into a signed 64-bit integer that starts at 0:
// an integer literal within range gives its value; null leaves the 0.
// Anything else (a string, a fraction or exponent, out of range, a boolean,
// an object, an array, not one JSON value) fails.
bool int64Coz(std::string_view ham, std::int64_t& deger) noexcept;

void tamsayiYaz(std::string& cikti, std::int64_t deger);
void tamsayiYaz(std::string& cikti, std::uint64_t deger);
// The shortest text that reads back as the same double: plain decimals from
// 1e-6 up to 1e21, exponent form outside. False for NaN and infinities,
// which JSON cannot represent.
bool ondalikYaz(std::string& cikti, double deger);

}  // namespace protokol::json
