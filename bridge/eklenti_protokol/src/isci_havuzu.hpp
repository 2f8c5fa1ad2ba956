// Handling incoming messages off the reader thread: the reader hands each
// request and notification over through a bounded queue, and a fixed number
// of worker threads run the handler on them. Requests run side by side;
// notifications run one after another in the order they arrived.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "protokol/istemci.hpp"
#include "protokol/kuyruk.hpp"

namespace protokol {

class IsciHavuzu {
public:
    explicit IsciHavuzu(std::size_t kuyruk) : kuyruk_(kuyruk) {}

    // The reader thread only: hands `m` over, waiting while the queue is
    // full (the backpressure that stops reading).
    void Ver(Mesaj m);
    // The reader thread only, once it has read its last frame: the workers
    // finish what is queued and end.
    void Bitir() { kuyruk_.Bitir(); }
    // A worker thread's body: runs `isleyici` on each message handed over
    // until the queue is finished and empty.
    void Calis(const Isleyici& isleyici);

    // The number of messages waiting for a worker.
    std::size_t Bekleyen() const { return kuyruk_.Uzunluk(); }

private:
    struct Is {
        Mesaj m;
        std::uint64_t sira = 0;  // a notification's place in line from 1 on; 0 for a request
    };

    // Waits until every notification before `sira` has been handled.
    void siraBekle(std::uint64_t sira);
    void siraBitti(std::uint64_t sira);

    Kuyruk<Is> kuyruk_;
    std::uint64_t sonSira_ = 0;  // the reader thread's only
    std::mutex m_;
    std::condition_variable cv_;
    // Notifications 1..biten_ have been handled; under m_.
    std::uint64_t biten_ = 0;
};

}  // namespace protokol
