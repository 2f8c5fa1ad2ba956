// Benchmarks whose threads all call over one connection: thread 0 makes
// what holds it before the loops and lets it go after them.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "protokol/istemci.hpp"
#include "protokol/sabitler.hpp"

// Each thread calls `metot` over `(*ortak).*baglanti` once an iteration.
// `yap` makes the holder, a `std::unique_ptr<T>`; `son(state, holder)` reads
// it on thread 0 once the loops are over, before it goes. One instance per
// call site: `yap` is a lambda of its own type there.
template <class T, class Yap, class Son>
void ortakBaglantidaCagir(benchmark::State& state, std::string_view metot, Yap yap,
                          std::shared_ptr<protokol::Istemci> T::*baglanti, Son son) {
    static std::mutex mu;
    static std::unique_ptr<T> ortak;
    const bool yerBekle = state.threads() > protokol::MaksBekleyen;
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> k(mu);
        ortak = yap();
    }
    // Benchmark threads start their loop together, after thread 0's setup.
    for (auto _ : state) {
        std::shared_ptr<protokol::Istemci> i;
        {
            std::lock_guard<std::mutex> k(mu);
            i = (*ortak).*baglanti;
        }
        // More callers than a connection has pending places wait for one,
        // as callers sharing a bridge's connection would.
        auto [s, e] = yerBekle ? i->CagirYerBekle(protokol::Baglam::Arka(), metot)
                               : i->Cagir(protokol::Baglam::Arka(), metot);
        if (e) state.SkipWithError(e.Error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> k(mu);
        son(state, *ortak);
        ortak.reset();
    }
}

template <class T, class Yap>
void ortakBaglantidaCagir(benchmark::State& state, std::string_view metot, Yap yap,
                          std::shared_ptr<protokol::Istemci> T::*baglanti) {
    ortakBaglantidaCagir(state, metot, yap, baglanti, [](benchmark::State&, T&) {});
}
