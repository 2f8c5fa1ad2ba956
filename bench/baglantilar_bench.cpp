// Many calls and many connections: W6's floor (the same traffic shape with
// no library), and W7, a bridge with 1, 16 or 256 plugin connections.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "boru_es.hpp"
#include "protokol/protokol.hpp"
#include "sayac_ayirici.hpp"
#include "surec_kaynaklari.hpp"

namespace {

using namespace protokol;

// W6's floor: 16 threads send 64-byte messages down one OS pipe to a peer
// that echoes them up another; a router thread hands each echo to the
// thread waiting for it, by the id in its first bytes. That is W6's shape
// (callers, one pipe each way, a peer, responses routed by id) with nothing
// of the library: no framing, no JSON, no queue.
struct YonlendirilenBoru {
    static constexpr int iplik = 16;
    static constexpr std::size_t boy = 64;
    int git[2], gel[2];
    std::array<std::atomic<std::uint32_t>, iplik> geldi{};  // a turn counter per caller
    std::thread es, yonlendirici;

    YonlendirilenBoru() {
        if (::pipe(git) != 0 || ::pipe(gel) != 0) std::abort();
        es = std::thread([this] {
            char b[boy];
            while (tamOku(git[0], b) && ::write(gel[1], b, boy) == static_cast<ssize_t>(boy)) {}
            ::close(gel[1]);
        });
        yonlendirici = std::thread([this] {
            char b[boy];
            while (tamOku(gel[0], b)) {
                std::uint32_t id;
                std::memcpy(&id, b, sizeof id);
                geldi[id].fetch_add(1, std::memory_order_release);
                geldi[id].notify_one();
            }
        });
    }
    ~YonlendirilenBoru() {
        ::close(git[1]);
        es.join();
        yonlendirici.join();
        ::close(git[0]);
        ::close(gel[0]);
    }
    static bool tamOku(int fd, char* b) {
        std::size_t n = 0;
        while (n < boy) {
            const ssize_t r = ::read(fd, b + n, boy - n);
            if (r <= 0) return false;
            n += static_cast<std::size_t>(r);
        }
        return true;
    }
    // One round trip for caller `id`. A 64-byte write to a pipe is atomic.
    bool Cagir(std::uint32_t id) {
        char b[boy] = {};
        std::memcpy(b, &id, sizeof id);
        const std::uint32_t once = geldi[id].load(std::memory_order_acquire);
        if (::write(git[1], b, boy) != static_cast<ssize_t>(boy)) return false;
        for (std::uint32_t s = once; s == once; s = geldi[id].load(std::memory_order_acquire)) geldi[id].wait(s);
        return true;
    }
};

void W6_Taban_YonlendirilenBoru(benchmark::State& state) {
    static std::unique_ptr<YonlendirilenBoru> b;
    if (state.thread_index() == 0) b = std::make_unique<YonlendirilenBoru>();
    const auto id = static_cast<std::uint32_t>(state.thread_index());
    for (auto _ : state)
        if (!b->Cagir(id)) state.SkipWithError("boru");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) b.reset();
}
BENCHMARK(W6_Taban_YonlendirilenBoru)->Threads(YonlendirilenBoru::iplik)->UseRealTime();

double islemciSaniyesi() {
    rusage k{};
    ::getrusage(RUSAGE_SELF, &k);
    return static_cast<double>(k.ru_utime.tv_sec + k.ru_stime.tv_sec) +
           static_cast<double>(k.ru_utime.tv_usec + k.ru_stime.tv_usec) / 1e6;
}

// W7: a bridge with N plugin connections (each to an echo peer over OS
// pipes), 16 callers spreading their calls over them. Beside calls/s, for
// the connections alone: memory per idle connection (live heap bytes, as
// counted by the benchmark's allocator, and resident bytes, stacks
// included; both count the echo peer's side too), threads per connection, and the
// CPU the process uses while all of them sit idle for half a second.
void W7_CokBaglanti(benchmark::State& state) {
    static std::vector<std::unique_ptr<bench::BoruEs>> esler;
    static std::atomic<std::size_t> sira{0};
    const auto n = static_cast<std::size_t>(state.range(0));
    if (state.thread_index() == 0) {
        const std::size_t bellekOnce = bench::AyirmaDurumu().canli;
        const std::size_t iplikOnce = bench::iplikSayisi();
        const std::size_t rssOnce = bench::yerlesik();
        for (std::size_t k = 0; k < n; ++k) esler.push_back(std::make_unique<bench::BoruEs>());
        // The peers' own threads are not the connections': one each.
        const double iplik = static_cast<double>(bench::iplikSayisi() - iplikOnce - n) / static_cast<double>(n);
        const double bellek = static_cast<double>(bench::AyirmaDurumu().canli - bellekOnce) / static_cast<double>(n);
        const double rss = static_cast<double>(bench::yerlesik() - rssOnce) / static_cast<double>(n);
        const double cpuOnce = islemciSaniyesi();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        state.counters["bosta_CPU_ms"] = (islemciSaniyesi() - cpuOnce) * 1000;
        state.counters["iplik_baglanti_basina"] = iplik;
        state.counters["KiB_yigin_baglanti_basina"] = bellek / 1024;
        state.counters["KiB_RSS_baglanti_basina"] = rss / 1024;
    }
    for (auto _ : state) {
        const std::size_t k = sira.fetch_add(1, std::memory_order_relaxed) % n;
        auto [s, e] = esler[k]->i->Cagir(Baglam::Arka(), "ping");
        if (e) state.SkipWithError(e.Error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) esler.clear();
}
BENCHMARK(W7_CokBaglanti)->Arg(1)->Arg(16)->Arg(256)->Threads(16)->UseRealTime();

}  // namespace
