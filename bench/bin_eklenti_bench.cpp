// H3: a thousand plugins started side by side until all are ready, against
// a thousand copies of the same program spawned side by side and reaped, in
// the same run; and what they cost the bridge once ready, idle and busy.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eklenti_maliyeti.hpp"
#include "protokol/barindirici.hpp"

using namespace protokol;

namespace {

constexpr int bin = 1000;

// The test fixture when it is built, whose "bekle" holds a call open; the
// guide's plugin otherwise, and no busy counters.
#ifdef BENCH_KUSURLU_EKLENTI
constexpr const char* program = BENCH_KUSURLU_EKLENTI;
constexpr bool mesgul = true;
#else
constexpr const char* program = BENCH_EKLENTI;
constexpr bool mesgul = false;
#endif

// Descriptors the bridge may need for them: a few per plugin (its pipes
// and its watcher's), with room for the rest of the process.
constexpr rlim_t gerekenTanimlayici = 6 * bin + 256;

// The host raises the soft limit of open descriptors to the hard one when
// it first starts a plugin; a hard limit below the need skips the run.
bool tanimlayiciYeter(benchmark::State& state) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_max >= gerekenTanimlayici) return true;
    state.SkipWithError(("the hard limit of open files (RLIMIT_NOFILE, ulimit -Hn) is " +
                         std::to_string(r.rlim_max) + "; a thousand plugins need " +
                         std::to_string(gerekenTanimlayici))
                            .c_str());
    return false;
}

// What fifty plugins take from the machine's available memory (theirs,
// their watchers' and the bridge's share), times twenty: a need past half
// the memory available skips the run rather than wake the machine's
// out-of-memory killer. At least 1 MiB a plugin is assumed, since other
// processes move the figure. (Watchers forked from the bridge, where the
// host does not find its watcher program, each copy the bridge's page
// tables: their need grows faster than this tells.)
bool bellekYeter(benchmark::State& state) {
    constexpr int deneme = 50;
    const double musait = static_cast<double>(bench::kibAlani("/proc/meminfo", "MemAvailable"));
    double eklentiBasina = 0;
    {
        Eklentiler e;
        for (int k = 0; k < deneme; ++k) e.Ekle(bench::eklentiAyarlari("d" + std::to_string(k), program));
        if (!e.BaslatHepsi().empty()) return true;  // the run itself tells why
        const double sonra = static_cast<double>(bench::kibAlani("/proc/meminfo", "MemAvailable"));
        eklentiBasina = std::max(1024.0, (musait - sonra) / deneme);
    }
    const double gereken = bin * eklentiBasina;
    if (gereken <= musait / 2) return true;
    char neden[320];
    std::snprintf(neden, sizeof neden,
                  "a thousand plugins would need about %.0f MiB (%.0f KiB each), over half the %.0f MiB available",
                  gereken / 1024, eklentiBasina, musait / 1024);
    state.SkipWithError(neden);
    return false;
}

void H3_Taban_BinBaslatBitir(benchmark::State& state) {
    for (auto _ : state) bench::kopyalariBaslatBitir(program, bin);
}
BENCHMARK(H3_Taban_BinBaslatBitir)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef BENCH_KUSURLU_EKLENTI
// Busy: every plugin has a call of "bekle" in flight, one caller thread of
// the benchmark's each. Measured once each plugin has told it began the
// call ("basladi"); the callers' own threads and stacks, measured while they
// wait to call, are left out. The calls are cancelled after.
void mesgulSay(benchmark::State& state, Eklentiler& hepsi, std::atomic<int>& basladi, const bench::Olcum& once,
               const bench::Olcum& bosta) {
    std::vector<std::pair<Baglam, Iptal>> iptaller;
    hepsi.HerBiri([&](Eklenti&) { iptaller.push_back(IptalIle(Baglam::Arka())); });
    std::latch basla(1);
    std::atomic<int> kusurlu{0};
    std::vector<std::thread> cagiranlar;
    std::size_t k = 0;
    hepsi.HerBiri([&](Eklenti& e) {
        cagiranlar.emplace_back([&, ctx = iptaller[k++].first] {
            basla.wait();
            auto [s, hata] = e.Cagir(ctx, "bekle", HamJSON{R"({"ms":60000})"});
            if (!Is(hata, ErrIptalEdildi)) kusurlu.fetch_add(1);
        });
    });
    const bench::Olcum parkta;
    basla.count_down();
    const auto sinir = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (basladi.load() < bin && std::chrono::steady_clock::now() < sinir)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (basladi.load() == bin) bench::eklentiBasinaYaz(state, "mesgul", once.Arti(parkta, bosta), bench::Olcum{}, bin);
    else state.SkipWithError("not every plugin began its call within 60 s");
    for (auto& [ctx, iptal] : iptaller) iptal();
    for (auto& t : cagiranlar) t.join();
    if (kusurlu.load() != 0) state.SkipWithError("a held call ended otherwise than cancelled");
}
#endif

// A thousand plugins started side by side until all are ready. The
// counters per plugin as H2's, and those of every plugin with a call in
// flight (`_mesgul`) when the fixture is there.
void H3_BinEklentiHazir(benchmark::State& state) {
    if (!tanimlayiciYeter(state) || !bellekYeter(state)) return;
    state.SetLabel(mesgul ? "test fixture plugin" : "guide plugin");
    for (auto _ : state) {
        state.PauseTiming();
        auto basladi = std::make_shared<std::atomic<int>>(0);
        auto hepsi = std::make_unique<Eklentiler>();
        for (int k = 0; k < bin; ++k) {
            EklentiAyarlari a = bench::eklentiAyarlari("e" + std::to_string(k), program);
            if (mesgul)
                a.yontemler.Bildirim("basladi", [basladi](const nlohmann::json&) { basladi->fetch_add(1); });
            hepsi->Ekle(std::move(a));
        }
        const bench::Olcum once;
        state.ResumeTiming();
        auto hatalar = hepsi->BaslatHepsi();
        state.PauseTiming();
        if (!hatalar.empty()) {
            state.SkipWithError((std::to_string(hatalar.size()) + " plugins did not start; the first: " +
                                 hatalar.begin()->second.Error())
                                    .c_str());
        } else {
            bench::eklentiBasinaYaz(state, "hazir", once, bench::Olcum{}, bin);
            const bench::Olcum bosta{bench::durulunca()};
            bench::eklentiBasinaYaz(state, "bosta", once, bosta, bin);
#ifdef BENCH_KUSURLU_EKLENTI
            if (mesgul) mesgulSay(state, *hepsi, *basladi, once, bosta);
#endif
        }
        hepsi.reset();
        if (state.error_occurred()) break;  // a skipped run's timing may not resume
        state.ResumeTiming();
    }
}
BENCHMARK(H3_BinEklentiHazir)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
