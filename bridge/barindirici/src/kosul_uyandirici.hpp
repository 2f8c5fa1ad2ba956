// A signal's listener that wakes the waits on a condition variable, for
// waits that also end when a context is cancelled or a run ends. It takes
// the waiters' lock under the signal's lock: the lock order of the whole
// library is in belgeler/mimari.md, "Lock order".
#pragma once

#include <protokol/baglam.hpp>
#include <protokol/detay/kilit.hpp>
#include <protokol/sinyal.hpp>

#include <condition_variable>

namespace protokol::detail {

class KosulUyandirici final : public Dinleyici {
public:
    KosulUyandirici(Kilit& mu, std::condition_variable& cv) noexcept : mu_(mu), cv_(cv) {}
    void Uyan() noexcept override {
        { KilitTut k(mu_); }  // the waiter is inside its wait, or has not checked yet
        cv_.notify_all();
    }

private:
    Kilit& mu_;
    std::condition_variable& cv_;
};

// Wakes the waits on `cv` under `mu` when `ctx` ends, for as long as it
// lives. Made and destroyed without `mu`, which its listener takes under
// the context's lock: declared before the scope that holds `mu`.
class BaglamUyandirici {
public:
    BaglamUyandirici(const Baglam& ctx, Kilit& mu, std::condition_variable& cv) PROTOKOL_TUTMADAN(mu)
        : u_(mu, cv), s_(ctx.IptalSinyali()), dinliyor_(s_ != nullptr && s_->Dinle(u_)) {}
    ~BaglamUyandirici() {
        if (dinliyor_) s_->Birak(u_);
    }
    BaglamUyandirici(const BaglamUyandirici&) = delete;
    BaglamUyandirici& operator=(const BaglamUyandirici&) = delete;

private:
    KosulUyandirici u_;
    const Sinyal* const s_;
    const bool dinliyor_;
};

}  // namespace protokol::detail
