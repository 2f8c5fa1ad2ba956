// What the self-check, the tests and the benchmarks read of a connection's
// inside. Not part of its API, and not installed.
#pragma once

#include <cstddef>

#include "isci_havuzu.hpp"
#include "istemci_govdesi.hpp"

namespace protokol::detail {

struct IstemciIcerisi {
    // The number of calls pending, read under the lock.
    static std::size_t BekleyenSayisi(const Istemci& i) { return IstemciGovdesi::Al(i).bekleyenSayisi(); }
    // The number of messages handed over and waiting for a worker (0
    // without workers).
    static std::size_t IsKuyruguUzunlugu(const Istemci& i) { return IstemciGovdesi::Al(i).isKuyruguUzunlugu(); }
    // The most bytes the handed-over messages held at once (0 without
    // workers).
    static std::size_t IsButcesiEnCok(const Istemci& i) { return IstemciGovdesi::Al(i).isButcesiEnCok(); }
    // The workers alive or starting, and how many were ever started (0
    // without workers).
    static std::size_t IsciSayisi(const Istemci& i) {
        const auto& h = IstemciGovdesi::Al(i).havuz;
        return h ? h->IsciSayisi() : 0;
    }
    static std::size_t BaslatilanIsci(const Istemci& i) {
        const auto& h = IstemciGovdesi::Al(i).havuz;
        return h ? h->BaslatilanIsci() : 0;
    }
};

}  // namespace protokol::detail
