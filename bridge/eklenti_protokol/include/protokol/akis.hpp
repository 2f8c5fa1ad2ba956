// Byte sources and byte sinks: the two streams a connection runs over.
// They belong to their owner; the library never closes them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "protokol/hata.hpp"

namespace protokol {

// The end of a stream: a read that got no byte because the stream ended.
extern const Err ErrAkisSonu;  // "EOF"
// A stream that ended inside something that had begun (a frame's body).
extern const Err ErrBeklenmeyenAkisSonu;  // "unexpected EOF"
// A write or read on a pipe end that has been closed.
extern const Err ErrKapaliBoru;  // "io: read/write on closed pipe"

// An error value for an errno value, with the C library's text for it (the
// same on every platform, unlike the system's own error codes on Windows).
Err SistemHatasi(int hataNo);

// A byte source. `Oku` fills at most `tampon.size()` bytes and reports how
// many came and an error; it may report both bytes and an error. The end of
// input is reported as `ErrAkisSonu`. Called by one thread at a time.
class Kaynak {
public:
    virtual ~Kaynak() = default;
    virtual std::pair<std::size_t, Err> Oku(std::span<char> tampon) = 0;
};

// A byte sink. `Yaz` writes the whole byte string or reports an error; the
// count is how many bytes were taken.
class Hedef {
public:
    virtual ~Hedef() = default;
    virtual std::pair<std::size_t, Err> Yaz(std::string_view bayt) = 0;
};

}  // namespace protokol
