// One header line of a frame, read by the codec's rules. Shared by `Oku`
// and by the traced streams, which split frames out of passing bytes and
// must see the same frames the codec does.
#pragma once

#include <cstdint>
#include <string_view>

namespace protokol {

enum class baslikTuru {
    bos,       // the empty line: the header block is complete
    atlandi,   // no colon, or a name other than Content-Length: skipped
    uzunluk,   // a valid Content-Length: `uzunluk` set
    gecersiz,  // a Content-Length whose value is no non-negative decimal integer
};

// `satir` is one header line with or without its line ending (every CR and
// LF at its end is ignored).
baslikTuru baslikSatiri(std::string_view satir, std::int64_t& uzunluk) noexcept;

}  // namespace protokol
