// The handshake reply and its strict decoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace protokol {

// What the plugin answers: its protocol version and its name.
struct ElSikisCevabi {
    std::int64_t Protokol = 0;
    std::string Eklenti;
};

// Decodes the handshake's result into `c`, which starts at zero. Null gives
// the zero reply; an object fills it ("protokol" only from an integer
// literal in range, "eklenti" only from a string, null leaving either as it
// is, names matched without regard to letter case); anything else, a member
// of the wrong type, or a text that is not one JSON value fails.
bool elSikisCevabiCoz(std::string_view sonuc, ElSikisCevabi& c);

}  // namespace protokol
