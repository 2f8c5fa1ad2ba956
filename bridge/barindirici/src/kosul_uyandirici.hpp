// A signal's listener that wakes the waits on a condition variable, for
// waits that also end when a context is cancelled or a run ends. It takes
// the waiters' mutex under the signal's lock: the lock order of the whole
// library is in belgeler/mimari.md, "Lock order".
#pragma once

#include <protokol/sinyal.hpp>

#include <condition_variable>
#include <mutex>

namespace protokol::detail {

class KosulUyandirici final : public Dinleyici {
public:
    KosulUyandirici(std::mutex& mu, std::condition_variable& cv) noexcept : mu_(mu), cv_(cv) {}
    void Uyan() noexcept override {
        { std::lock_guard<std::mutex> k(mu_); }  // the waiter is inside its wait, or has not checked yet
        cv_.notify_all();
    }

private:
    std::mutex& mu_;
    std::condition_variable& cv_;
};

}  // namespace protokol::detail
