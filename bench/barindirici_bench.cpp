// The plugin host's start: one plugin from nothing to ready (process started,
// handshake answered) against the floor of starting the same program and
// reaping it, in the same run; and 100 plugins started side by side, against
// 100 copies spawned side by side, with what they cost the bridge. Then
// calls to a running plugin, one at a time (X1) and from 16 callers (X16),
// against two processes ping-ponging over pipes, quiet and with the cores
// shared by two CPU-bound processes, each with what both processes spent
// per call; and what 100 idle plugins cost the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cagri_maliyeti.hpp"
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

// The 50th and 99th percentiles of the calls' latencies, in microseconds,
// and what both processes spent per call.
void cagriSayaclari(benchmark::State& state, std::vector<double>& us, double cpu, double cagri) {
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
    if (cagri > 0) state.counters["cpu_us_cagri"] = cpu * 1e6 / cagri;
}

// X1: sequential calls to the guide's plugin, through the host. Arg: the
// CPU-bound processes sharing the cores (0: quiet).
void X1_EklentiyeArdisikCagri(benchmark::State& state) {
    Eklenti e(ayarlar("x1"));
    if (Err hata = e.Baslat()) bench::baslamadi(hata.Error());
    const long pid = e.Kimlik().value_or(0);
    const nlohmann::json params{{"a", 1}, {"b", 2}};
    bench::MesgulYuk yuk(static_cast<int>(state.range(0)));
    std::vector<double> us;
    const double cpu0 = bench::kendiCpu() + bench::surecCpu(pid);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto [sonuc, hata] = e.Cagir(Baglam::Arka(), "topla", params);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (hata) state.SkipWithError(hata.Error().c_str());
    }
    const double cpu = bench::kendiCpu() + bench::surecCpu(pid) - cpu0;
    state.SetItemsProcessed(state.iterations());
    cagriSayaclari(state, us, cpu, static_cast<double>(state.iterations()));
}
BENCHMARK(X1_EklentiyeArdisikCagri)->Arg(0)->Arg(2)->UseRealTime();

// X1's floor: two bytes ping-ponged with a child process over two pipes.
void X1_Taban_IkiSurecPingPong(benchmark::State& state) {
    int git[2], gel[2];
    if (::pipe(git) != 0 || ::pipe(gel) != 0) std::abort();
    const pid_t es = ::fork();
    if (es == 0) {
        ::close(git[1]);
        ::close(gel[0]);
        char b[2];
        while (::read(git[0], b, 2) == 2)
            if (::write(gel[1], b, 2) != 2) break;
        ::_exit(0);
    }
    ::close(git[0]);
    ::close(gel[1]);
    bench::MesgulYuk yuk(static_cast<int>(state.range(0)));
    char b[2] = {'p', 'q'};
    std::vector<double> us;
    const double cpu0 = bench::kendiCpu() + bench::surecCpu(es);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (::write(git[1], b, 2) != 2 || ::read(gel[0], b, 2) != 2) state.SkipWithError("boru");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    const double cpu = bench::kendiCpu() + bench::surecCpu(es) - cpu0;
    ::close(git[1]);
    ::close(gel[0]);
    ::waitpid(es, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
    cagriSayaclari(state, us, cpu, static_cast<double>(state.iterations()));
}
BENCHMARK(X1_Taban_IkiSurecPingPong)->Arg(0)->Arg(2)->UseRealTime();

// X16: 16 callers at once to one plugin through the host. Thread 0 starts
// it before the callers begin and stops it after they all end.
std::unique_ptr<Eklenti> x16;
double x16Cpu0 = 0;

void X16_EklentiyeOnAltiCagiran(benchmark::State& state) {
    if (state.thread_index() == 0) {
        x16 = std::make_unique<Eklenti>(ayarlar("x16"));
        if (Err hata = x16->Baslat()) bench::baslamadi(hata.Error());
        x16Cpu0 = bench::kendiCpu() + bench::surecCpu(x16->Kimlik().value_or(0));
    }
    const nlohmann::json params{{"a", 1}, {"b", 2}};
    for (auto _ : state) {
        auto [sonuc, hata] = x16->Cagir(Baglam::Arka(), "topla", params);
        if (hata) state.SkipWithError(hata.Error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        const double cpu = bench::kendiCpu() + bench::surecCpu(x16->Kimlik().value_or(0)) - x16Cpu0;
        std::vector<double> yok;
        cagriSayaclari(state, yok, cpu, static_cast<double>(state.iterations() * state.threads()));
        x16.reset();
    }
}
BENCHMARK(X16_EklentiyeOnAltiCagiran)->Threads(16)->UseRealTime();

// What 100 idle plugins cost the machine: the CPU the bridge and the
// plugins spend over a second in which nothing is asked of them.
void X_YuzBostaEklenti(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Eklentiler hepsi;
        for (int k = 0; k < yuz; ++k) hepsi.Ekle(ayarlar("b" + std::to_string(k)));
        if (auto hatalar = hepsi.BaslatHepsi(); !hatalar.empty()) bench::baslamadi(hatalar.begin()->second.Error());
        std::vector<long> pidler;
        for (int k = 0; k < yuz; ++k)
            if (Eklenti* e = hepsi.Bul("b" + std::to_string(k)))
                if (auto pid = e->Kimlik()) pidler.push_back(*pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the workers and lines of the start end
        const auto olc = [&] {
            double cpu = bench::kendiCpu();
            for (long pid : pidler) cpu += bench::surecCpu(pid);
            return cpu;
        };
        const double once = olc();
        state.ResumeTiming();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.PauseTiming();
        state.counters["cpu_ms_saniye"] = (olc() - once) * 1e3;
        state.ResumeTiming();
    }
}
BENCHMARK(X_YuzBostaEklenti)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
