// "A place in the pending table has come free": what a handler's call waits
// for at the pending-call limit. Whoever removes an entry tells it, at the
// cost of one atomic load while nobody waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "bekleme.hpp"
#include "protokol/detay/kilit.hpp"

namespace protokol {

class BosYer {
public:
    // A waiter, registered while it lives. No wake-up is lost: it registers
    // and notes the generation before it looks at the table, and a removal
    // made after that look sees it registered and moves the generation on.
    class Bekleyici {
    public:
        explicit Bekleyici(BosYer& b) : b_(b) {
            b_.bekleyen_.fetch_add(1);
            detail::KilitTut kilit(b_.m_);
            nesil_ = b_.nesil_;
        }
        ~Bekleyici() { b_.bekleyen_.fetch_sub(1); }
        Bekleyici(const Bekleyici&) = delete;
        Bekleyici& operator=(const Bekleyici&) = delete;

        // Waits for a removal since the last look, or gives up as `v` says;
        // on `Hazir` the next look counts from now. A waiter that gives up
        // may have been the one woken for a removal: it wakes another.
        Bekleme Bekle(const Vazgec& v) {
            const Bekleme b = detail::bekle(b_.m_, b_.cv_, v, [&]() -> std::optional<Bekleme> {
                b_.m_.Tutuluyor();
                if (b_.nesil_ == nesil_) return std::nullopt;
                nesil_ = b_.nesil_;
                return Bekleme::Hazir;
            });
            if (b != Bekleme::Hazir) b_.cv_.notify_one();
            return b;
        }

    private:
        BosYer& b_;
        std::uint64_t nesil_;
    };

    // After an entry left the table (its lock released). One place came
    // free: one waiter is woken for it, not every one (hundreds of callers
    // may wait on a connection).
    void Bosaldi() {
        if (bekleyen_.load() == 0) return;
        {
            detail::KilitTut kilit(m_);
            ++nesil_;
        }
        cv_.notify_one();
    }

private:
    std::atomic<int> bekleyen_{0};
    detail::Kilit m_;
    std::condition_variable cv_;
    std::uint64_t nesil_ PROTOKOL_KORUR(m_) = 0;  // removals seen while someone waited
};

}  // namespace protokol
