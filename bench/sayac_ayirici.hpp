// A counting allocator for the benchmarks: every operator new of the process
// is counted, and the live bytes with their peak are tracked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct Ayirma {
    std::uint64_t adet;  // allocations so far
    std::size_t canli;   // bytes live now
    std::size_t tepe;    // highest `canli` since the last TepeSifirla
};

Ayirma AyirmaDurumu() noexcept;
void TepeSifirla() noexcept;

}  // namespace bench
