// W7's floor: what a bridge would get from one event-driven reader over all
// its connections instead of threads per connection. One thread waits with
// epoll on every connection's responses, splits the frames, decodes each
// with the library's frame reader and hands it to its caller by id; the
// callers frame and write their requests themselves. The peers are W7's
// echo peers over OS pipes. A measured floor, not a second connection.
#if defined(__linux__)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boru_es.hpp"
#include "protokol/protokol.hpp"
#include "yanki_es.hpp"

namespace {

using namespace protokol;

// The bytes of one connection that have come and are not yet read by its
// frame reader. The loop calls the reader only once a whole frame is here
// or in the reader's buffer, so a read never waits.
class BirikenKaynak final : public Kaynak {
public:
    void Ekle(std::string_view b) {
        if (verilen_ == veri_.size()) {
            veri_.clear();
            verilen_ = 0;
        }
        veri_.append(b);
    }
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        const std::size_t n = std::min(tampon.size(), veri_.size() - verilen_);
        if (n == 0) return {0, ErrAkisSonu};
        std::memcpy(tampon.data(), veri_.data() + verilen_, n);
        verilen_ += n;
        return {n, nullptr};
    }

private:
    std::string veri_;
    std::size_t verilen_ = 0;  // veri_[0, verilen_) is with the reader
};

// Counts the frames the bytes of a stream complete, by their
// Content-Length; no more of the codec than that.
class CerceveSayaci {
public:
    int Besle(std::string_view b) {
        int tam = 0;
        while (!b.empty()) {
            if (govdede_) {
                const std::size_t al = std::min(kalan_, b.size());
                kalan_ -= al;
                b.remove_prefix(al);
            } else {
                baslik_.push_back(b.front());
                b.remove_prefix(1);
                if (!baslik_.ends_with("\r\n\r\n")) continue;
                const std::size_t yer = baslik_.find("Content-Length:");
                if (yer == std::string::npos) std::abort();  // the echo peer frames as the library does
                const char* bas = baslik_.data() + yer + 15;
                while (*bas == ' ') ++bas;
                std::from_chars(bas, baslik_.data() + baslik_.size(), kalan_);
                baslik_.clear();
                govdede_ = true;
            }
            if (govdede_ && kalan_ == 0) {
                govdede_ = false;
                ++tam;
            }
        }
        return tam;
    }

private:
    std::string baslik_;  // the header block so far
    bool govdede_ = false;
    std::size_t kalan_ = 0;  // body bytes still to come
};

class OlayDongusu {
public:
    static constexpr std::size_t enCokCagiran = 256;

    explicit OlayDongusu(std::size_t n) : ep_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (ep_ < 0) std::abort();
        for (std::size_t k = 0; k < n; ++k) baglantilar_.push_back(std::make_unique<Baglanti>(ep_, k));
        acik_ = n;
        dongu_ = std::thread([this] { don(); });
    }
    ~OlayDongusu() {
        for (auto& b : baglantilar_) ::close(b->istek[1]);  // each peer ends and closes its end
        dongu_.join();
        ::close(ep_);
    }
    OlayDongusu(const OlayDongusu&) = delete;
    OlayDongusu& operator=(const OlayDongusu&) = delete;

    // One call of "ping" by caller `cagiran` over connection `k`.
    bool Cagir(std::size_t k, std::size_t cagiran) {
        Yuva& y = yuvalar_[cagiran];
        const std::uint32_t once = y.geldi.load(std::memory_order_acquire);
        const std::uint64_t id = (static_cast<std::uint64_t>(once) * enCokCagiran) + cagiran;
        Mesaj m;
        m.Id = std::to_string(id);
        m.Method = "ping";
        auto [cerceve, hata] = Cerceve(m);
        if (hata || !baglantilar_[k]->Gonder(std::move(cerceve))) return false;
        for (std::uint32_t s = once; s == once; s = y.geldi.load(std::memory_order_acquire)) y.geldi.wait(s);
        return y.iyi;
    }

private:
    struct Baglanti {
        int istek[2], cevap[2];
        CerceveSayaci sayac;
        std::shared_ptr<BirikenKaynak> gelen = std::make_shared<BirikenKaynak>();
        TamponluOkuyucu okuyucu{gelen};
        int bekleyen = 0;  // whole frames not yet read; the loop's alone
        std::mutex mu;
        std::vector<std::string> giden;  // guarded by mu: frames waiting for the caller who writes
        bool yaziliyor = false;          // guarded by mu: a caller is writing `giden`'s frames

        Baglanti(int ep, std::size_t k) {
            if (::pipe(istek) != 0 || ::pipe2(cevap, O_NONBLOCK) != 0) std::abort();
            deneme::yankiBaslat(bench::kapatanAkis<FdKaynak>(istek[0]), bench::kapatanAkis<FdHedef>(cevap[1]));
            epoll_event o{};
            o.events = EPOLLIN;
            o.data.u64 = k;
            if (::epoll_ctl(ep, EPOLL_CTL_ADD, cevap[0], &o) != 0) std::abort();
        }
        ~Baglanti() { ::close(cevap[0]); }

        // The caller who finds nobody writing writes, outside the lock, what
        // has gathered meanwhile, and again until nothing is left.
        bool Gonder(std::string cerceve) {
            std::vector<std::string> yazilacak;
            {
                std::lock_guard<std::mutex> k(mu);
                giden.push_back(std::move(cerceve));
                if (yaziliyor) return true;
                yaziliyor = true;
                yazilacak.swap(giden);
            }
            for (;;) {
                std::string toplu;
                for (auto& c : yazilacak) toplu += c;
                if (!tamYaz(toplu)) return false;
                yazilacak.clear();
                std::lock_guard<std::mutex> k(mu);
                if (giden.empty()) {
                    yaziliyor = false;
                    return true;
                }
                yazilacak.swap(giden);
            }
        }
        bool tamYaz(std::string_view b) const {
            while (!b.empty()) {
                const ssize_t r = ::write(istek[1], b.data(), b.size());
                if (r <= 0) return false;
                b.remove_prefix(static_cast<std::size_t>(r));
            }
            return true;
        }
    };

    // A caller's turn: `geldi` moves once its response is in.
    struct Yuva {
        std::atomic<std::uint32_t> geldi{0};
        bool iyi = false;  // written before `geldi` moves
    };

    void don() {
        std::array<epoll_event, 64> olaylar;
        char tampon[16384];
        while (acik_ > 0) {
            const int n = ::epoll_wait(ep_, olaylar.data(), static_cast<int>(olaylar.size()), -1);
            for (int e = 0; e < n; ++e) {
                Baglanti& b = *baglantilar_[olaylar[static_cast<std::size_t>(e)].data.u64];
                for (;;) {
                    const ssize_t r = ::read(b.cevap[0], tampon, sizeof tampon);
                    if (r <= 0) {
                        if (r == 0) {  // the peer has ended
                            ::epoll_ctl(ep_, EPOLL_CTL_DEL, b.cevap[0], nullptr);
                            --acik_;
                        }
                        break;
                    }
                    const std::string_view gelen(tampon, static_cast<std::size_t>(r));
                    b.gelen->Ekle(gelen);
                    b.bekleyen += b.sayac.Besle(gelen);
                }
                for (; b.bekleyen > 0; --b.bekleyen) teslimEt(Oku(b.okuyucu).first);
            }
        }
    }

    void teslimEt(const Mesaj& m) {
        std::uint64_t id = 0;
        std::from_chars(m.Id.data(), m.Id.data() + m.Id.size(), id);
        Yuva& y = yuvalar_[id % enCokCagiran];
        y.iyi = !m.Error && !m.Result.empty();
        y.geldi.fetch_add(1, std::memory_order_release);
        y.geldi.notify_one();
    }

    const int ep_;
    std::vector<std::unique_ptr<Baglanti>> baglantilar_;  // fixed once made
    std::array<Yuva, enCokCagiran> yuvalar_{};
    std::size_t acik_ = 0;  // connections whose peer has not ended; the loop's alone
    std::thread dongu_;
};

// With one caller, the latency of each call too, as W5's.
void W7_Taban_OlayDongusu(benchmark::State& state) {
    static std::unique_ptr<OlayDongusu> d;
    static std::atomic<std::size_t> sira{0};
    const auto n = static_cast<std::size_t>(state.range(0));
    if (state.thread_index() == 0) d = std::make_unique<OlayDongusu>(n);
    const auto cagiran = static_cast<std::size_t>(state.thread_index());
    std::vector<double> us;
    for (auto _ : state) {
        const std::size_t k = sira.fetch_add(1, std::memory_order_relaxed) % n;
        const auto t0 = std::chrono::steady_clock::now();
        if (!d->Cagir(k, cagiran)) state.SkipWithError("a call failed");
        if (state.threads() == 1)
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations());
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
    if (state.thread_index() == 0) d.reset();
}
BENCHMARK(W7_Taban_OlayDongusu)->Arg(1)->Arg(16)->Arg(256)->Threads(16)->UseRealTime();
BENCHMARK(W7_Taban_OlayDongusu)->Arg(1)->Threads(1)->UseRealTime();

}  // namespace
#endif
