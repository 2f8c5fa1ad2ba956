// Text helpers for report lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace eklenti_dene {

// Any bytes as a quoted JSON string of ASCII, safe to print in one line.
std::string alinti(std::string_view s);

// `metin` cut to `sinir` bytes, with its size when cut.
std::string kisalt(std::string_view metin, std::size_t sinir = 200);

// Raw JSON text as a value, for a JSON report: null when empty, the text
// itself as a string when it is no JSON.
nlohmann::json jsonOlarak(std::string_view ham);

}  // namespace eklenti_dene
