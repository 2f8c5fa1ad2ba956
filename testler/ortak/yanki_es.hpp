// An echo peer: plays the far end of a connection on a thread of its own,
// answering each request it reads. The self-check, the tests and the
// benchmarks talk to it; it uses the library's public API only.
#pragma once

#include <memory>
#include <string>

#include "protokol/protokol.hpp"

namespace protokol::deneme {

// What the echo peer answers.
struct YankiAyari {
    // The result of every answer, one JSON value. Empty: each request's own
    // params, or null when it has none.
    std::string sonuc;
    // Answers the requests already waiting in its read buffer (up to eight
    // at a time) last first, so that responses come back out of order.
    bool karistir = false;
};

// Starts the peer: it reads frames from `r` and answers each request into
// `w`; notifications get no answer. It ends when its input ends, a frame is
// refused or a write fails, and then lets go of both streams (so a stream
// that closes its descriptor when released closes it). The signal returned
// is set once it has ended.
std::shared_ptr<Sinyal> yankiBaslat(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, YankiAyari ayar = {});

}  // namespace protokol::deneme
