// Inside the library (detay/): what the self-check, the tests and the
// benchmarks read of a connection's inside. Not part of its API.
#pragma once

#include <cstddef>

#include "protokol/istemci.hpp"

namespace protokol::detail {

struct IstemciIcerisi {
    // The number of calls pending, read under the lock.
    static std::size_t BekleyenSayisi(const Istemci& i) { return i.bekleyenSayisi(); }
    // The number of messages handed over and waiting for a worker (0
    // without workers).
    static std::size_t IsKuyruguUzunlugu(const Istemci& i) { return i.isKuyruguUzunlugu(); }
    // The most bytes the handed-over messages held at once (0 without
    // workers).
    static std::size_t IsButcesiEnCok(const Istemci& i) { return i.isButcesiEnCok(); }
};

}  // namespace protokol::detail
