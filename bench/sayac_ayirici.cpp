/*
 * Routes the process's plain and array new and delete through ayir and birak, which update three
 * shared atomic counters; AyirmaDurumu reads these one by one, so a snapshot taken while other
 * threads allocate may mix moments.
 */
#include "sayac_ayirici.hpp"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {
std::atomic<std::uint64_t> adet{0};
std::atomic<std::size_t> canli{0};
std::atomic<std::size_t> tepe{0};

void* ayir(std::size_t n) {
    // malloc(0) may return null, which would pass for exhaustion below.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    adet.fetch_add(1, std::memory_order_relaxed);
    // Counts the usable size, not n, so birak can subtract the same amount from the pointer alone.
    const std::size_t simdi = canli.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t t = tepe.load(std::memory_order_relaxed);
    // A failed exchange reloads t: with simdi 300, if another thread stores 350, the loop ends.
    while (simdi > t && !tepe.compare_exchange_weak(t, simdi, std::memory_order_relaxed)) {}
    return p;
}

void birak(void* p) noexcept {
    if (p == nullptr) return;
    // The size must be read before the block is freed.
    canli.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return ayir(n); }
void* operator new[](std::size_t n) { return ayir(n); }
void operator delete(void* p) noexcept { birak(p); }
void operator delete[](void* p) noexcept { birak(p); }
void operator delete(void* p, std::size_t) noexcept { birak(p); }
void operator delete[](void* p, std::size_t) noexcept { birak(p); }

namespace bench {

Ayirma AyirmaDurumu() noexcept {
    return {adet.load(std::memory_order_relaxed), canli.load(std::memory_order_relaxed),
            tepe.load(std::memory_order_relaxed)};
}

void TepeSifirla() noexcept { tepe.store(canli.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace bench
