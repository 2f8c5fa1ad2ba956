// G1: requests whose handlers call the peer back before they answer, from a
// peer of ours and from a foreign one, and the memory a connection holds
// under a flood of them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ortak_baglanti.hpp"
#include "istemci_icerisi.hpp"
#include "protokol/yontemler.hpp"
#include "sayac_ayirici.hpp"
#include "yabanci_es.hpp"

using namespace protokol;

namespace {

// A bridge and a plugin of this library over two OS pipes. The plugin runs
// its handler on workers and answers each "geri" with what its own call
// "ayar" back to the bridge got; the bridge answers "ayar" on its reader.
struct GeriCagriCifti {
    int kopruyeBoru[2];
    int eklentiyeBoru[2];
    std::shared_ptr<Istemci> kopru, eklenti;

    GeriCagriCifti() {
        if (::pipe(kopruyeBoru) != 0 || ::pipe(eklentiyeBoru) != 0) std::abort();
        auto kb = std::make_shared<std::promise<Istemci*>>();
        auto eb = std::make_shared<std::promise<Istemci*>>();
        kopru = Yeni(std::make_shared<FdKaynak>(kopruyeBoru[0]), std::make_shared<FdHedef>(eklentiyeBoru[1]),
                     [b = kb->get_future().share()](Mesaj m) { b.get()->Yanitla(m.Id, HamJSON{"1"}); });
        eklenti = Yeni(
            std::make_shared<FdKaynak>(eklentiyeBoru[0]), std::make_shared<FdHedef>(kopruyeBoru[1]),
            [b = eb->get_future().share()](Mesaj m) {
                Istemci* i = b.get();
                auto [s, e] = i->Cagir(Baglam::Arka(), "ayar");
                i->Yanitla(m.Id, HamJSON{e ? std::string_view("null") : std::string_view(s)});
            },
            Iscilerle{});
        kb->set_value(kopru.get());
        eb->set_value(eklenti.get());
    }
    ~GeriCagriCifti() {
        kopru->Kapat();
        eklenti->Kapat();
        ::close(eklentiyeBoru[1]);  // the plugin's reader ends, then its workers
        ::close(kopruyeBoru[1]);    // the bridge's reader ends
    }
};

// G1: 16, 64 or 256 bridge callers, each request answered by a plugin handler on a
// worker that first calls the bridge back once.
void G1_GeriCagiranIstek(benchmark::State& state) {
    ortakBaglantidaCagir(state, "geri", [] { return std::make_unique<GeriCagriCifti>(); }, &GeriCagriCifti::kopru);
}
BENCHMARK(G1_GeriCagiranIstek)->Threads(16)->Threads(64)->Threads(256)->UseRealTime();

// A plugin of this library (handler on workers: each "geri" calls the peer's
// "ayar" back and answers with what came) facing, over two OS pipes, a peer
// like the JSON-RPC libraries of other ecosystems: no limit on its requests
// in flight, reading while it writes.
struct YabanciKarsisinda {
    int eklentiyeBoru[2];
    int yabanciyaBoru[2];
    std::shared_ptr<Istemci> eklenti;
    std::unique_ptr<deneme::YabanciEs> yabanci;

    YabanciKarsisinda() {
        if (::pipe(eklentiyeBoru) != 0 || ::pipe(yabanciyaBoru) != 0) std::abort();
        auto eb = std::make_shared<std::promise<Istemci*>>();
        eklenti = Yeni(
            std::make_shared<FdKaynak>(eklentiyeBoru[0]), std::make_shared<FdHedef>(yabanciyaBoru[1]),
            [b = eb->get_future().share()](Mesaj m) {
                Istemci* i = b.get();
                auto [s, e] = i->Cagir(Baglam::Arka(), "ayar", HamJSON{m.Params});
                i->Yanitla(m.Id, HamJSON{e ? std::string_view("null") : std::string_view(s)});
            },
            Iscilerle{});
        eb->set_value(eklenti.get());
        yabanci = std::make_unique<deneme::YabanciEs>(
            std::make_shared<FdKaynak>(yabanciyaBoru[0]), std::make_shared<FdHedef>(eklentiyeBoru[1]),
            [](const Mesaj& istek, Mesaj& cevap) { cevap.Result = istek.Params; });
    }
    ~YabanciKarsisinda() {
        std::weak_ptr<Istemci> z = eklenti;
        eklenti->Kapat();
        eklenti.reset();
        yabanci.reset();
        ::close(eklentiyeBoru[1]);  // the plugin's reader ends, then its workers
        for (int k = 0; k < 5000 && !z.expired(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(yabanciyaBoru[1]);  // the peer's reader ends
        ::close(eklentiyeBoru[0]);
    }
    // Sends `adet` calls at once and waits for all; false if one failed.
    bool Tur(int adet, int& no) {
        std::vector<std::shared_ptr<deneme::YabanciEs::CevapKutusu>> kutular;
        kutular.reserve(static_cast<std::size_t>(adet));
        for (int k = 0; k < adet; ++k) kutular.push_back(yabanci->Cagir("geri", std::to_string(++no)));
        bool iyi = true;
        for (auto& k : kutular) {
            deneme::YabanciEs::Cevap c;
            if (k->Al(c) != Bekleme::Hazir || c.second || c.first.Error || c.first.Result == "null") iyi = false;
        }
        return iyi;
    }
};

// G1 from a foreign peer: 16, 64 and 256 calls in flight, each answered by a
// worker that first calls the peer back.
void G1_YabanciEsGeriCagri(benchmark::State& state) {
    YabanciKarsisinda u;
    const int adet = static_cast<int>(state.range(0));
    int no = 0;
    for (auto _ : state)
        if (!u.Tur(adet, no)) state.SkipWithError("a call failed");
    state.SetItemsProcessed(state.iterations() * adet);
}
BENCHMARK(G1_YabanciEsGeriCagri)->Arg(16)->Arg(64)->Arg(256)->UseRealTime();

// The memory a plugin's connection holds under a flood: 10,000 requests at
// once from a foreign peer, each calling it back. The peak of the whole
// process (the peer's own queues included) beside the hand-over's peak.
void Bellek_GeriCagriSeli(benchmark::State& state) {
    double tepeMiB = 0, devirMiB = 0;
    for (auto _ : state) {
        YabanciKarsisinda u;
        const std::size_t once = bench::AyirmaDurumu().canli;
        bench::TepeSifirla();
        int no = 0;
        if (!u.Tur(10000, no)) state.SkipWithError("a call failed");
        tepeMiB = static_cast<double>(bench::AyirmaDurumu().tepe - once) / (1 << 20);
        devirMiB = static_cast<double>(detail::IstemciIcerisi::IsButcesiEnCok(*u.eklenti)) / (1 << 20);
    }
    state.counters["tepe_MiB"] = tepeMiB;
    state.counters["devir_tepe_MiB"] = devirMiB;
    state.counters["devir_sinir_MiB"] = static_cast<double>(VarsayilanIsButcesi) / (1 << 20);
}
BENCHMARK(Bellek_GeriCagriSeli)->Iterations(1)->UseRealTime();

}  // namespace
