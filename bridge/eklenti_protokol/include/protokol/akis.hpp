// Byte sources and byte sinks: the two streams a connection runs over.
// They belong to their owner; the library never closes them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "protokol/hata.hpp"

namespace protokol {

// The streams' own errors (ErrAkisSonu, ErrBeklenmeyenAkisSonu,
// ErrKapaliBoru) are declared with the library's others, in hata.hpp.

// An error value for an errno value, with the C library's text for it (the
// same on every platform, unlike the system's own error codes on Windows).
Err SistemHatasi(int hataNo);

// A byte source. `Oku` fills at most `tampon.size()` bytes and reports how
// many came and an error; it may report both bytes and an error. The end of
// input is reported as `ErrAkisSonu`. Called by one thread at a time (a
// connection's reader thread), and may block until bytes come: a
// connection never interrupts a read, so its owner ends the reader by
// ending the input (closing the peer's end, ending the peer).
class Kaynak {
public:
    virtual ~Kaynak() = default;
    virtual std::pair<std::size_t, Err> Oku(std::span<char> tampon) = 0;
};

// A byte sink. `Yaz` writes the whole byte string or reports an error; the
// count is how many bytes were taken. Called by one thread at a time (a
// connection's writer thread), and may block while the peer does not read:
// a connection never interrupts a write, and its `YazmaBitti` is set only
// once the write has returned. A write blocked for ever keeps the writer
// for ever: make it fail (end the peer) rather than wait without a bound.
class Hedef {
public:
    virtual ~Hedef() = default;
    virtual std::pair<std::size_t, Err> Yaz(std::string_view bayt) = 0;
};

}  // namespace protokol
