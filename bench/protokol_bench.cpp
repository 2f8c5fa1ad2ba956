// Workloads W1 to W6 and G1 (from a peer of ours and from a foreign one) of the library beside the floors they are measured
// against, in one binary so that every ratio comes from one run.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protokol/detay/istemci_icerisi.hpp"
#include "belge.hpp"
#include "boru_es.hpp"
#include "json/sinifla.hpp"
#include "ortak_baglanti.hpp"
#include "protokol/protokol.hpp"
#include "sayac_ayirici.hpp"
#include "yabanci_es.hpp"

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

// Peak memory of one connection at its bounds: 16 calls pending, the
// outgoing queue full of near-4 MiB replies behind a write that nobody
// reads, and a 4 MiB body coming in. Reported beside the bound the README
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
BENCHMARK(Bellek_BaglantiSinirda)->Iterations(1)->UseRealTime();
BENCHMARK(W5_ArdisikCagri)->UseRealTime();
BENCHMARK(W5_Taban_BoruPingPong)->UseRealTime();
BENCHMARK(W6_OnAltiCagiran)->Threads(16)->UseRealTime();
BENCHMARK(Oran_W3W4);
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

// G1: 16 bridge callers, each request answered by a plugin handler on a
// worker that first calls the bridge back once.
void G1_GeriCagiranIstek(benchmark::State& state) {
    ortakBaglantidaCagir(state, "geri", [] { return std::make_unique<GeriCagriCifti>(); }, &GeriCagriCifti::kopru);
}
BENCHMARK(G1_GeriCagiranIstek)->Threads(16)->UseRealTime();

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

// Prints each workload's rate beside its floor's, and the ratio measured in
// turns where there is one. With --benchmark_repetitions the figures are the
// medians, which on a shared machine move far less than single runs.
class OranRaporu : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool medyan = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !medyan) continue;
            for (const auto& [ad, sayac] : r.counters) {
                const bool hiz = ad == "items_per_second" || ad == "bytes_per_second";
                if (!hiz && ad.find("_oran") == std::string::npos) continue;
                const std::string islev =
                    r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
                const std::string anahtar = hiz ? islev : ad.substr(0, ad.find('_'));
                if (medyan) {
                    degerler_[anahtar] = sayac.value;
                    medyanli_.insert(anahtar);
                } else if (medyanli_.count(anahtar) == 0) {
                    degerler_[anahtar] = sayac.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> ciftler[] = {
            {"W1_KucukIstekCercevele", "W1_Taban_Bicimleme"},
            {"W2_KucukCerceveOku", "W2_Taban_SimdjsonDOM"},
            {"W3_BuyukCevapCercevele", "W34_Taban_SimdjsonDogrulama"},
            {"W4_BuyukCevapOku", "W34_Taban_SimdjsonDogrulama"},
            {"W5_ArdisikCagri", "W5_Taban_BoruPingPong"},
            {"W6_OnAltiCagiran", "W6_Taban_YonlendirilenBoru"},
        };
        std::printf("\n%-24s %11s %-28s %11s %7s %9s\n", "workload", "rate", "floor", "rate", "ratio",
                    "in turns");
        for (auto [is, taban] : ciftler) {
            if (!degerler_.count(is) || !degerler_.count(taban)) continue;
            std::printf("%-24s %11.4g %-28s %11.4g %7.3f", is, degerler_[is], taban, degerler_[taban],
                        degerler_[is] / degerler_[taban]);
            const std::string kisa = std::string(is).substr(0, 2);
            if (degerler_.count(kisa)) std::printf(" %9.3f", degerler_[kisa]);
            std::printf("\n");
        }
        for (const auto& [ad, h] : degerler_)
            if (ad.rfind("W7_", 0) == 0 || ad.rfind("G1_", 0) == 0) std::printf("%-24s %11.4g\n", ad.c_str(), h);
        if (degerler_.count("W7_CokBaglanti/1") && degerler_.count("W7_CokBaglanti/256"))
            std::printf("W7 256 connections / 1: %.3f\n",
                        degerler_["W7_CokBaglanti/256"] / degerler_["W7_CokBaglanti/1"]);
    }

private:
    // Rates by workload, and ratios in turns by the workload's first two
    // letters (W3, W4).
    std::map<std::string, double> degerler_;
    std::set<std::string> medyanli_;  // keys whose figure is a median
};

}  // namespace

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
    OranRaporu rapor;
    benchmark::RunSpecifiedBenchmarks(&rapor);
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);  // the echo peers' threads may still be blocked on their pipes
}
