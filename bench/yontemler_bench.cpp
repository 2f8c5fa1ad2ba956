// W5 and W6 with the peer a connection of this library, its handler either
// raw (a `void(Mesaj)` that answers with `Yanitla`) or the typed methods'
// dispatch: what dispatch through the registry costs against the raw
// handler, in the same run. Both peers handle on their reader thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "ortak_baglanti.hpp"
#include "protokol/yontemler.hpp"

using namespace protokol;

namespace {

// A caller's connection and an echo peer of ours over two OS pipes.
struct IstemciEs {
    int istekBoru[2];
    int cevapBoru[2];
    std::shared_ptr<Istemci> i, es;

    explicit IstemciEs(bool yontemle) {
        if (::pipe(istekBoru) != 0 || ::pipe(cevapBoru) != 0) std::abort();
        auto esKaynak = std::make_shared<FdKaynak>(istekBoru[0]);
        auto esHedef = std::make_shared<FdHedef>(cevapBoru[1]);
        if (yontemle) {
            Yontemler y;
            y.Istek("ping", [](HamDeger p) {
                if (p.metin.empty()) p.metin = "null";
                return p;
            });
            es = Yeni(esKaynak, esHedef, std::move(y), std::nullopt);
        } else {
            auto tutucu = std::make_shared<std::weak_ptr<Istemci>>();
            es = Yeni(esKaynak, esHedef, [tutucu](Mesaj m) {
                if (auto e = tutucu->lock(); e && m.Method == "ping")
                    e->MutlakaYanitla(m.Id, HamJSON{m.Params.empty() ? std::string_view("null") : m.Params});
            });
            *tutucu = es;
        }
        i = Yeni(std::make_shared<FdKaynak>(cevapBoru[0]), std::make_shared<FdHedef>(istekBoru[1]));
    }
    ~IstemciEs() {
        std::weak_ptr<Istemci> zi = i, ze = es;
        i->Kapat();
        es->Kapat();
        i.reset();
        es.reset();
        ::close(istekBoru[1]);  // the peer's reader ends
        ::close(cevapBoru[1]);  // the caller's reader ends
        for (int k = 0; k < 5000 && !(zi.expired() && ze.expired()); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(istekBoru[0]);
        ::close(cevapBoru[0]);
    }
};

// W5 against each peer: one call at a time. Arg 0: raw handler; 1: registry.
void W5_EsIsleyici(benchmark::State& state) {
    IstemciEs es(state.range(0) == 1);
    for (auto _ : state) {
        auto [s, e] = es.i->Cagir(Baglam::Arka(), "ping");
        if (e) state.SkipWithError(e.Error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(W5_EsIsleyici)->Arg(0)->Arg(1)->UseRealTime();

// W6 against each peer: 16 callers on one connection.
void W6_EsIsleyici(benchmark::State& state) {
    const bool yontemle = state.range(0) == 1;
    ortakBaglantidaCagir(state, "ping", [yontemle] { return std::make_unique<IstemciEs>(yontemle); }, &IstemciEs::i);
}
BENCHMARK(W6_EsIsleyici)->Arg(0)->Arg(1)->Threads(16)->UseRealTime();

}  // namespace
