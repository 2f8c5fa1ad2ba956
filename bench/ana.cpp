// The benchmark binary's entry point: the allocator's settings, the choice
// of block classifier, and the report of ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "json/sinifla.hpp"
#include "oran_raporu.hpp"

int main(int argc, char** argv) {
    // Keep freed memory in the process: with glibc's defaults every 1 MiB
    // buffer is a fresh mapping whose page faults (several microseconds each
    // on a virtual machine) would be measured instead of the library. A
    // bridge that moves large messages would do the same.
    if (std::getenv("PROTOKOL_BENCH_VARSAYILAN_MALLOC") == nullptr) {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
    benchmark::Initialize(&argc, argv);
    // --siniflayici=avx512|avx2|sse2|tasinabilir measures the scans with
    // that classifier instead of the widest the processor runs, and the
    // simdjson floors with its kernel for the same instruction set (SSE4.2
    // being its narrowest SIMD one).
    constexpr std::string_view bayrak = "--siniflayici=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(bayrak)) {
        const std::string ad(std::string_view(argv[1]).substr(bayrak.size()));
        const std::map<std::string, std::string> simdjsonKarsiligi = {
            {"avx512", "icelake"}, {"avx2", "haswell"}, {"sse2", "westmere"}, {"tasinabilir", "fallback"}};
        const auto karsilik = simdjsonKarsiligi.find(ad);
        const simdjson::implementation* simd =
            karsilik == simdjsonKarsiligi.end() ? nullptr
                                                : simdjson::get_available_implementations()[karsilik->second];
        if (simd == nullptr || !simd->supported_by_runtime_system() || !protokol::json::ic::siniflayiciSec(ad)) {
            std::fprintf(stderr, "classifier %s: unknown or not runnable here\n", ad.c_str());
            return 1;
        }
        simdjson::get_active_implementation() = simd;
        std::printf("classifier %s, simdjson %s\n", ad.c_str(), simd->name().c_str());
        argc = 1;
    }
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::OranRaporu rapor;
    benchmark::RunSpecifiedBenchmarks(&rapor);
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);  // the echo peers' threads may still be blocked on their pipes
}
