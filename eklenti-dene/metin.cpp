/*
 * Stateless helpers that quote, shorten or parse text, without throwing on malformed input.
 */
#include "metin.hpp"

#include <nlohmann/json.hpp>

namespace eklenti_dene {

std::string alinti(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string kisalt(std::string_view metin, std::size_t sinir) {
    if (metin.size() <= sinir) return std::string(metin);
    return std::string(metin.substr(0, sinir)) + "... (" + std::to_string(metin.size()) + " bytes)";
}

}  // namespace eklenti_dene

namespace eklenti_dene {

nlohmann::json jsonOlarak(std::string_view ham) {
    if (ham.empty()) return nullptr;
    // With `false`, a syntax error gives a discarded value instead of an exception.
    nlohmann::json j = nlohmann::json::parse(ham, nullptr, false);
    if (j.is_discarded()) return std::string(ham);
    return j;
}

}  // namespace eklenti_dene
