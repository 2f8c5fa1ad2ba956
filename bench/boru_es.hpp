// A connection over two OS pipes to the echo peer, which answers each
// request with its params. Shared by the benchmarks.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "protokol/protokol.hpp"
#include "yanki_es.hpp"

namespace bench {

// Counts the writes the connection's writer thread makes.
class SayanHedef final : public protokol::Hedef {
public:
    explicit SayanHedef(int fd) : fd_(fd) {}
    std::pair<std::size_t, protokol::Err> Yaz(std::string_view bayt) override {
        yazma_.fetch_add(1, std::memory_order_relaxed);
        return fd_.Yaz(bayt);
    }
    std::uint64_t Yazma() const { return yazma_.load(std::memory_order_relaxed); }

private:
    protokol::FdHedef fd_;
    std::atomic<std::uint64_t> yazma_{0};
};

// A stream over `fd` that closes it once its last holder lets go: the echo
// peer's ends close when it ends, and the connection's reader sees the end
// of its input.
template <class Akis>
std::shared_ptr<Akis> kapatanAkis(int fd) {
    return std::shared_ptr<Akis>(new Akis(fd), [fd](Akis* a) {
        delete a;
        ::close(fd);
    });
}

struct BoruEs {
    int istekBoru[2];
    int cevapBoru[2];
    std::shared_ptr<protokol::Istemci> i;
    std::shared_ptr<SayanHedef> cikis;  // the connection's output, counted

    BoruEs() {
        using namespace protokol;
        if (::pipe(istekBoru) != 0 || ::pipe(cevapBoru) != 0) std::abort();
        deneme::yankiBaslat(kapatanAkis<FdKaynak>(istekBoru[0]), kapatanAkis<FdHedef>(cevapBoru[1]));
        cikis = std::make_shared<SayanHedef>(istekBoru[1]);
        i = Yeni(std::make_shared<FdKaynak>(cevapBoru[0]), cikis);
    }
    ~BoruEs() {
        std::weak_ptr<protokol::Istemci> z = i;
        i->Kapat();
        i.reset();
        ::close(istekBoru[1]);  // the peer reads EOF, ends and closes its ends
        // The connection's threads let go once its reader has read the end.
        for (int k = 0; k < 5000 && !z.expired(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(cevapBoru[0]);
    }
    BoruEs(const BoruEs&) = delete;
    BoruEs& operator=(const BoruEs&) = delete;
};

}  // namespace bench
