// The parameters of a call and the result of a reply: any value the JSON
// writer can encode, or nothing.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "protokol/hata.hpp"

namespace protokol {

// The error of the JSON writer: a value JSON cannot represent (NaN, an
// infinity, binary data, nesting past 10000 levels), or a raw text that is
// not exactly one well-formed JSON value.
class JSONHatasi final : public MetinliHata {
public:
    using MetinliHata::MetinliHata;
};

// JSON text that is already encoded, sent compacted as it is (white space
// between tokens removed, <, >, & and U+2028, U+2029 escaped). Refers to the
// caller's bytes, which must outlive the call it is given to.
struct HamJSON {
    std::string_view metin;
};

// A value on its way to the JSON writer, only for the length of one call:
// absent (the default, or std::nullopt), an nlohmann::json (referred to, not
// copied), a `HamJSON`, or anything nlohmann can convert with `to_json`.
// Objects are written with their members in ascending byte order of names.
class Deger {
public:
    Deger() noexcept = default;
    Deger(std::nullopt_t) noexcept {}
    Deger(const nlohmann::json& j) noexcept : json_(&j) {}
    Deger(HamJSON h) noexcept : ham_(h.metin), hamVar_(true) {}
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, nlohmann::json> &&
                 !std::is_same_v<std::remove_cvref_t<T>, HamJSON> &&
                 !std::is_same_v<std::remove_cvref_t<T>, std::nullopt_t> &&
                 !std::is_same_v<std::remove_cvref_t<T>, Deger> &&
                 std::is_constructible_v<nlohmann::json, const T&>)
    Deger(const T& v) {
        try {
            sahip_.emplace(v);
            json_ = &*sahip_;
        } catch (const std::exception& e) {
            hata_ = Err(std::make_shared<JSONHatasi>(std::string("json: ") + e.what()));
        }
    }
    Deger(const Deger&) = delete;
    Deger& operator=(const Deger&) = delete;

    bool Var() const noexcept { return json_ != nullptr || hamVar_ || hata_; }

    // Appends the encoding (nothing when absent) or returns the writer's error.
    Err Yaz(std::string& cikti) const;

private:
    const nlohmann::json* json_ = nullptr;
    std::string_view ham_;
    bool hamVar_ = false;
    std::optional<nlohmann::json> sahip_;  // the converted value json_ points at
    Err hata_;                             // a conversion that threw
};

}  // namespace protokol
