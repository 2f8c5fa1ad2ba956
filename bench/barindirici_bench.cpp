// The plugin host's start: one plugin from nothing to ready (process started,
// handshake answered) against the floor of starting the same program and
// reaping it, in the same run; and 100 plugins started side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protokol/barindirici.hpp"

extern char** environ;

using namespace protokol;

namespace {

EklentiAyarlari ayarlar(std::string ad) {
    EklentiAyarlari a;
    a.ad = std::move(ad);
    a.komut.argv = {BENCH_EKLENTI};
    // A bound for a machine busy with other work (a hundred plugins start
    // side by side), not a figure of the benchmark.
    a.baslamaSuresi = std::chrono::seconds(60);
    return a;
}

// A start that failed ends the run, saying why.
[[noreturn]] void baslamadi(const std::string& neden) {
    std::fprintf(stderr, "a plugin did not start: %s\n", neden.c_str());
    std::abort();
}

// The floor: the same program spawned with its input at its end, so that it
// exits at once, and reaped.
void H1_Taban_BaslatBitir(benchmark::State& state) {
    char* argv[] = {const_cast<char*>(BENCH_EKLENTI), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    for (auto _ : state) {
        pid_t pid;
        if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0) std::abort();
        int st;
        ::waitpid(pid, &st, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
}
BENCHMARK(H1_Taban_BaslatBitir)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Start to ready; the stop is left out of the time.
void H1_EklentiHazir(benchmark::State& state) {
    for (auto _ : state) {
        Eklenti e(ayarlar("bench"));
        if (Err hata = e.Baslat()) baslamadi(hata.Error());
        state.PauseTiming();
        e.Durdur();
        state.ResumeTiming();
    }
}
BENCHMARK(H1_EklentiHazir)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100 plugins started side by side until every one is ready.
void H2_YuzEklentiHazir(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto hepsi = std::make_unique<Eklentiler>();
        for (int k = 0; k < 100; ++k) hepsi->Ekle(ayarlar("e" + std::to_string(k)));
        state.ResumeTiming();
        if (auto hatalar = hepsi->BaslatHepsi(); !hatalar.empty()) baslamadi(hatalar.begin()->second.Error());
        state.PauseTiming();
        hepsi.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(H2_YuzEklentiHazir)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
