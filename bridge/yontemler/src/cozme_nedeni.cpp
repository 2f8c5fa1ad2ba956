// Why a value did not decode, said without the JSON library's own tags.
#include <protokol/yontemler.hpp>

#include <string>
#include <string_view>

namespace protokol::detail {

namespace {

// A JSON type's name with its article: "an object", "a string", "null".
std::string adiyla(std::string_view tur) {
    if (tur == "null") return "null";
    const bool sesli = !tur.empty() && std::string_view("aeiou").find(tur.front()) != std::string_view::npos;
    return (sesli ? "an " : "a ") + std::string(tur);
}

// The text after `on` up to `son`, or empty.
std::string_view arasi(std::string_view metin, std::string_view on, std::string_view son) {
    const std::size_t b = metin.find(on);
    if (b == std::string_view::npos) return {};
    metin.remove_prefix(b + on.size());
    return metin.substr(0, metin.find(son));
}

}  // namespace

std::string cozmeNedeni(const std::exception& e) {
    std::string_view metin = e.what();
    const auto* j = dynamic_cast<const nlohmann::json::exception*>(&e);
    if (j == nullptr) return std::string(metin);
    if (const std::size_t son = metin.find("] "); metin.rfind("[json.exception.", 0) == 0 && son != std::string_view::npos)
        metin.remove_prefix(son + 2);
    switch (j->id) {
        case 403:  // "key 'a' not found"
            if (auto ad = arasi(metin, "key '", "'"); !ad.empty()) return "the member \"" + std::string(ad) + "\" is missing";
            break;
        case 302:  // "type must be number, but is string"
            if (auto beklenen = arasi(metin, "type must be ", ","); !beklenen.empty()) {
                if (auto gelen = arasi(metin, "but is ", "\n"); !gelen.empty())
                    return "expected " + adiyla(beklenen) + ", got " + adiyla(gelen);
            }
            break;
        case 304:  // "cannot use at() with array"
            if (auto gelen = arasi(metin, "with ", "\n"); !gelen.empty()) return "expected an object, got " + adiyla(gelen);
            break;
        default: break;
    }
    return std::string(metin);
}

}  // namespace protokol::detail
