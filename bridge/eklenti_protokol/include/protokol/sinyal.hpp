// A one-shot signal: set once, never reset; any number of threads may wait
// for it, and other waits may be told when it is set (see bekleme.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>

#include "protokol/detay/kilit.hpp"

namespace protokol {

using Saat = std::chrono::steady_clock;
using Zaman = Saat::time_point;

class Sinyal;

// Told once when the signal it is registered with gets set. `Uyan` runs on
// the thread that sets the signal, while that signal's lock is held: it must
// be short, must not wait, and must not touch that signal.
class Dinleyici {
public:
    virtual void Uyan() noexcept = 0;

protected:
    ~Dinleyici() = default;

private:
    friend class Sinyal;
    // Links of the signal's listener list, guarded by that signal's lock.
    Dinleyici* onceki_ = nullptr;
    Dinleyici* sonraki_ = nullptr;
};

// Like any object, a signal must outlive the calls made on it: one thread
// may see `Kurulu()` turn true while `Kur` is still waking others.
class Sinyal {
public:
    Sinyal() = default;
    Sinyal(const Sinyal&) = delete;
    Sinyal& operator=(const Sinyal&) = delete;

    // Sets the signal and wakes its waiters and listeners. True for the one
    // call that set it; later calls change nothing.
    bool Kur() noexcept;
    bool Kurulu() const noexcept { return kurulu_.load(std::memory_order_acquire); }

    void Bekle() const;
    // True if the signal was set before `sonAn`.
    bool BekleKadar(Zaman sonAn) const;

    // Registers `d` to be told when the signal is set. False, and nothing
    // registered, if it is set already.
    bool Dinle(Dinleyici& d) const noexcept;
    // Unregisters `d` if still registered. Once this returns, `Uyan` of `d`
    // is not running and will not run, so `d` may be destroyed.
    void Birak(Dinleyici& d) const noexcept;

private:
    mutable detail::Kilit mu_;
    mutable std::condition_variable cv_;
    // Written only under mu_; read without it by `Kurulu`.
    std::atomic<bool> kurulu_{false};
    // Listeners still to be told, linked through their own fields (also
    // under mu_); emptied by `Kur`.
    mutable Dinleyici* ilk_ PROTOKOL_KORUR(mu_) = nullptr;
};

// A handle through which one can wait for a signal but not set it.
class BeklemeTutamagi {
public:
    explicit BeklemeTutamagi(std::shared_ptr<const Sinyal> s) noexcept : s_(std::move(s)) {}
    bool Kurulu() const noexcept { return s_->Kurulu(); }
    void Bekle() const { s_->Bekle(); }
    bool BekleKadar(Zaman sonAn) const { return s_->BekleKadar(sonAn); }
    template <class Rep, class Per>
    bool BekleSure(std::chrono::duration<Rep, Per> sure) const {
        return s_->BekleKadar(Saat::now() + sure);
    }
    // As `Sinyal::Dinle` and `Sinyal::Birak`: to be told when it is set.
    bool Dinle(Dinleyici& d) const noexcept { return s_->Dinle(d); }
    void Birak(Dinleyici& d) const noexcept { s_->Birak(d); }

private:
    std::shared_ptr<const Sinyal> s_;
};

}  // namespace protokol
