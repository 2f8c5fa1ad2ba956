// Workloads W1 to W6 of the library beside the floors they are measured
// against, in one binary (with the other *_bench.cpp files) so that every
// ratio comes from one run.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "istemci_icerisi.hpp"
#include "belge.hpp"
#include "boru_es.hpp"
#include "ortak_baglanti.hpp"
#include "protokol/protokol.hpp"
#include "sayac_ayirici.hpp"

using namespace protokol;

namespace {

Mesaj kucukIstek() {
    Mesaj m;
    m.Id = "12345";
    m.Method = "ping";
    return m;
}

const std::string& belge() {
    static const std::string b = bench::BuyukBelge();
    return b;
}

// W1: frame a small request.
void W1_KucukIstekCercevele(benchmark::State& state) {
    const Mesaj m = kucukIstek();
    const auto once = bench::AyirmaDurumu().adet;
    for (auto _ : state) {
        auto [c, e] = Cerceve(m);
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ayirma/cerceve"] =
        static_cast<double>(bench::AyirmaDurumu().adet - once) / static_cast<double>(state.iterations());
}

// Floor of W1: formatting the same 62 bytes into a stack buffer.
void W1_Taban_Bicimleme(benchmark::State& state) {
    char t[128];
    for (auto _ : state) {
        const int n = std::snprintf(t, sizeof t, "Content-Length: %d\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"%s\"}",
                                    44, 12345, "ping");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Many small frames back to back in memory.
std::string cokCerceve(int adet) {
    std::string s;
    Mesaj m = kucukIstek();
    for (int k = 0; k < adet; ++k) s += Cerceve(m).first;
    return s;
}

// W2: read many small frames back from memory.
void W2_KucukCerceveOku(benchmark::State& state) {
    const int adet = 10000;
    const std::string akis = cokCerceve(adet);
    std::uint64_t ayirma = 0;
    std::int64_t okunan = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(akis));
        state.ResumeTiming();
        const auto once = bench::AyirmaDurumu().adet;
        for (int k = 0; k < adet; ++k) {
            auto [m, e] = Oku(r);
            benchmark::DoNotOptimize(m.Method.data());
        }
        ayirma += bench::AyirmaDurumu().adet - once;
        okunan += adet;
    }
    state.SetItemsProcessed(okunan);
    state.counters["ayirma/cerceve"] = static_cast<double>(ayirma) / static_cast<double>(okunan);
}

// Floor of W2: a DOM parse of the same body with a SIMD JSON parser.
void W2_Taban_SimdjsonDOM(benchmark::State& state) {
    const std::string govde = R"({"jsonrpc":"2.0","id":12345,"method":"ping"})";
    simdjson::dom::parser p;
    simdjson::padded_string ps(govde);
    for (auto _ : state) {
        auto doc = p.parse(ps);
        benchmark::DoNotOptimize(doc.error());
    }
    state.SetItemsProcessed(state.iterations());
}

Mesaj buyukCevap() {
    Mesaj m;
    m.Id = "1";
    m.Result = belge();
    return m;
}

// W3: frame a reply whose result is the ~1 MiB document as raw text.
void W3_BuyukCevapCercevele(benchmark::State& state) {
    const Mesaj m = buyukCevap();
    for (auto _ : state) {
        auto [c, e] = Cerceve(m);
        benchmark::DoNotOptimize(c.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(belge().size()));
}

// W4: read that frame back, the result kept as raw text.
void W4_BuyukCevapOku(benchmark::State& state) {
    const std::string cerceve = Cerceve(buyukCevap()).first;
    for (auto _ : state) {
        state.PauseTiming();
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(cerceve));
        state.ResumeTiming();
        auto [m, e] = Oku(r);
        benchmark::DoNotOptimize(m.Result.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(belge().size()));
}

// Floors of W3 and W4: SIMD validation of the document, and memcpy of it.
void W34_Taban_SimdjsonDogrulama(benchmark::State& state) {
    simdjson::dom::parser p;
    simdjson::padded_string ps(belge());
    for (auto _ : state) {
        auto doc = p.parse(ps);
        benchmark::DoNotOptimize(doc.error());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(belge().size()));
}

void W34_Taban_Memcpy(benchmark::State& state) {
    std::string hedef(belge().size(), '\0');
    for (auto _ : state) {
        std::memcpy(hedef.data(), belge().data(), belge().size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(belge().size()));
}

// Peak extra memory while one 4 MiB frame is read, against its body.
void Bellek_4MiBCerceveOku(benchmark::State& state) {
    Mesaj m;
    m.Id = "1";
    m.Result = "\"" + std::string(MaksMesaj - 40, 'x') + "\"";
    const std::string cerceve = Cerceve(m).first;
    const std::size_t govde = cerceve.size() - cerceve.find("\r\n\r\n") - 4;
    double oran = 0;
    for (auto _ : state) {
        auto kaynak = std::make_shared<BellekKaynak>(cerceve);
        TamponluOkuyucu r(kaynak);
        bench::TepeSifirla();
        const std::size_t once = bench::AyirmaDurumu().canli;
        auto [okunan, e] = Oku(r);
        benchmark::DoNotOptimize(okunan.Result.data());
        oran = static_cast<double>(bench::AyirmaDurumu().tepe - once) / static_cast<double>(govde);
    }
    state.counters["tepe/govde"] = oran;
}

// Peak memory while a frame that announces 4 MiB is read and only its first
// 100 bytes come before the input ends: what a peer that never finishes a
// body makes the reader hold.
void Bellek_YarimGovde(benchmark::State& state) {
    const std::string cerceve = "Content-Length: " + std::to_string(MaksMesaj) + "\r\n\r\n{\"id\":1,\"result\":\"" +
                                std::string(100, 'x');
    double tepe = 0;
    for (auto _ : state) {
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(cerceve));
        bench::TepeSifirla();
        const std::size_t once = bench::AyirmaDurumu().canli;
        auto [okunan, e] = Oku(r);
        benchmark::DoNotOptimize(e);
        tepe = static_cast<double>(bench::AyirmaDurumu().tepe - once);
    }
    state.counters["tepe KiB"] = tepe / 1024;
}

// Peak memory of one connection at its bounds: 16 calls pending, the
// outgoing queue full of near-4 MiB replies behind a write that nobody
// reads, and a 4 MiB body coming in. Reported beside the bound the performance page
// states: (MaksYaziKuyrugu + 1) frames out, one body in, the reader's buffer.
void Bellek_BaglantiSinirda(benchmark::State& state) {
    const std::string buyukSonuc = "\"" + std::string(MaksMesaj - 64, 'x') + "\"";
    Mesaj gelen;
    gelen.Id = "999999";
    gelen.Result = buyukSonuc;
    const std::string gelenCerceve = Cerceve(gelen).first;
    double tepeMiB = 0;
    for (auto _ : state) {
        const std::size_t once = bench::AyirmaDurumu().canli;
        bench::TepeSifirla();
        auto [disariOku, disariYaz] = BoruYap();  // nobody reads: the writer blocks
        auto [iceriOku, iceriYaz] = BoruYap();
        auto i = Yeni(iceriOku, disariYaz);
        for (int k = 0; k < MaksBekleyen; ++k)
            std::thread([i] { i->Cagir(Baglam::Arka(), "bekle"); }).detach();
        while (detail::IstemciIcerisi::BekleyenSayisi(*i) < static_cast<std::size_t>(MaksBekleyen)) std::this_thread::yield();
        while (!i->Yanitla("1", HamJSON{buyukSonuc})) {}  // until ErrMesgul: the queue is full
        iceriYaz->Yaz(gelenCerceve);  // returns once the reader has taken all of it
        tepeMiB = static_cast<double>(bench::AyirmaDurumu().tepe - once) / (1 << 20);
        i->Kapat();
        disariOku->Kapat();  // frees the blocked writer
        iceriYaz->Kapat();   // ends the reader
    }
    state.counters["tepe_MiB"] = tepeMiB;
    state.counters["sinir_MiB"] =
        static_cast<double>((MaksYaziKuyrugu + 1) * (MaksMesaj + 64) + MaksMesaj + 4096) / (1 << 20);
}

using bench::BoruEs;

// W5: sequential calls over an OS pipe pair to an echo peer on another thread.
// The 50th and 99th percentiles of the turns' latencies, in microseconds.
void gecikmeYaz(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void W5_ArdisikCagri(benchmark::State& state) {
    BoruEs es;
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto [s, e] = es.i->Cagir(Baglam::Arka(), "ping");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (e) state.SkipWithError(e.Error().c_str());
    }
    state.SetItemsProcessed(state.iterations());
    gecikmeYaz(state, us);
}

// Floor of W5: two threads ping-ponging 2 bytes over OS pipes.
void W5_Taban_BoruPingPong(benchmark::State& state) {
    int git[2], gel[2];
    if (::pipe(git) != 0 || ::pipe(gel) != 0) std::abort();
    std::thread es([&] {
        char b[2];
        while (::read(git[0], b, 2) == 2)
            if (::write(gel[1], b, 2) != 2) return;
    });
    char b[2] = {'p', 'q'};
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (::write(git[1], b, 2) != 2 || ::read(gel[0], b, 2) != 2) state.SkipWithError("boru");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    gecikmeYaz(state, us);
    ::close(git[1]);
    es.join();
    ::close(git[0]);
    ::close(gel[0]);
    ::close(gel[1]);
    state.SetItemsProcessed(state.iterations());
}

// W3 and W4's ratios to their floor, measured in turns: every iteration
// times both workloads and the floor back to back, so that the ratios hold
// on a shared machine whose speed changes from one second to the next. The
// ratios are of the medians, which a turn cut short by another process does
// not move.
using Sure = std::chrono::duration<double>;

double ortanca(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void Oran_W3W4(benchmark::State& state) {
    const Mesaj m = buyukCevap();
    const std::string cerceve = Cerceve(m).first;
    simdjson::dom::parser p;
    simdjson::padded_string ps(belge());
    std::vector<double> w3, w4, taban;
    for (auto _ : state) {
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(cerceve));
        const auto t0 = std::chrono::steady_clock::now();
        auto [c, e] = Cerceve(m);
        benchmark::DoNotOptimize(c.data());
        const auto t1 = std::chrono::steady_clock::now();
        auto [okunan, oe] = Oku(r);
        benchmark::DoNotOptimize(okunan.Result.data());
        const auto t2 = std::chrono::steady_clock::now();
        auto doc = p.parse(ps);
        benchmark::DoNotOptimize(doc.error());
        const auto t3 = std::chrono::steady_clock::now();
        w3.push_back(Sure(t1 - t0).count());
        w4.push_back(Sure(t2 - t1).count());
        taban.push_back(Sure(t3 - t2).count());
    }
    const double t = ortanca(taban);
    state.counters["W3_oran"] = t / ortanca(w3);
    state.counters["W4_oran"] = t / ortanca(w4);
}

// W6: 16 callers sharing one connection to the same kind of peer.
void W6_OnAltiCagiran(benchmark::State& state) {
    ortakBaglantidaCagir(
        state, "ping", [] { return std::make_unique<BoruEs>(); }, &BoruEs::i,
        [](benchmark::State& s, BoruEs& es) {
            // Writes per call: 1 when every frame had a write of its own.
            s.counters["yazma_cagri_basina"] =
                benchmark::Counter(static_cast<double>(es.cikis->Yazma()), benchmark::Counter::kAvgIterations);
        });
}

BENCHMARK(W1_KucukIstekCercevele);
BENCHMARK(W1_Taban_Bicimleme);
BENCHMARK(W2_KucukCerceveOku);
BENCHMARK(W2_Taban_SimdjsonDOM);
BENCHMARK(W3_BuyukCevapCercevele);
BENCHMARK(W4_BuyukCevapOku);
BENCHMARK(W34_Taban_SimdjsonDogrulama);
BENCHMARK(W34_Taban_Memcpy);
BENCHMARK(Bellek_4MiBCerceveOku)->Iterations(3);
BENCHMARK(Bellek_YarimGovde)->Iterations(3);
BENCHMARK(Bellek_BaglantiSinirda)->Iterations(1)->UseRealTime();
BENCHMARK(W5_ArdisikCagri)->UseRealTime();
BENCHMARK(W5_Taban_BoruPingPong)->UseRealTime();
BENCHMARK(W6_OnAltiCagiran)->Threads(16)->UseRealTime();
BENCHMARK(Oran_W3W4);
}  // namespace
