// The plugin host's start: one plugin from nothing to ready (process started,
// handshake answered) against the floor of starting the same program and
// reaping it, in the same run; and 100 plugins started side by side, against
// 100 copies spawned side by side, with what they cost the bridge.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "eklenti_maliyeti.hpp"
#include "protokol/barindirici.hpp"

using namespace protokol;

namespace {

EklentiAyarlari ayarlar(std::string ad) { return bench::eklentiAyarlari(std::move(ad), BENCH_EKLENTI); }

// The floor: the same program spawned with its input at its end, so that it
// exits at once, and reaped.
void H1_Taban_BaslatBitir(benchmark::State& state) {
    for (auto _ : state) bench::kopyalariBaslatBitir(BENCH_EKLENTI, 1);
}
BENCHMARK(H1_Taban_BaslatBitir)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Start to ready; the stop is left out of the time.
void H1_EklentiHazir(benchmark::State& state) {
    for (auto _ : state) {
        Eklenti e(ayarlar("bench"));
        if (Err hata = e.Baslat()) bench::baslamadi(hata.Error());
        state.PauseTiming();
        e.Durdur();
        state.ResumeTiming();
    }
}
BENCHMARK(H1_EklentiHazir)->UseRealTime()->Unit(benchmark::kMicrosecond);

constexpr int yuz = 100;

void H2_Taban_YuzBaslatBitir(benchmark::State& state) {
    for (auto _ : state) bench::kopyalariBaslatBitir(BENCH_EKLENTI, yuz);
}
BENCHMARK(H2_Taban_YuzBaslatBitir)->UseRealTime()->Unit(benchmark::kMillisecond);

// 100 plugins started side by side until every one is ready. On the first
// turn, what they cost the bridge per plugin: `_hazir` as soon as all are
// ready, `_bosta` once they have sat idle until its idle threads ended.
void H2_YuzEklentiHazir(benchmark::State& state) {
    bool sayildi = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto hepsi = std::make_unique<Eklentiler>();
        for (int k = 0; k < yuz; ++k) hepsi->Ekle(ayarlar("e" + std::to_string(k)));
        const bench::Olcum once;
        state.ResumeTiming();
        if (auto hatalar = hepsi->BaslatHepsi(); !hatalar.empty()) bench::baslamadi(hatalar.begin()->second.Error());
        state.PauseTiming();
        if (!sayildi) {
            bench::eklentiBasinaYaz(state, "hazir", once, bench::Olcum{}, yuz);
            bench::durulunca();
            bench::eklentiBasinaYaz(state, "bosta", once, bench::Olcum{}, yuz);
            sayildi = true;
        }
        hepsi.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(H2_YuzEklentiHazir)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
