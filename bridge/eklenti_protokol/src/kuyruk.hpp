// A bounded FIFO queue with waiting and non-waiting puts and takes. Any
// number of producers and consumers; it carries its own synchronisation.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "bekleme.hpp"
#include "protokol/detay/kilit.hpp"

namespace protokol {

template <class T>
class Kuyruk {
public:
    explicit Kuyruk(std::size_t kapasite)
        : kapasite_(kapasite), halka_(std::make_unique<std::optional<T>[]>(kapasite)) {}
    Kuyruk(const Kuyruk&) = delete;
    Kuyruk& operator=(const Kuyruk&) = delete;

    std::size_t Kapasite() const noexcept { return kapasite_; }
    std::size_t Uzunluk() const {
        detail::KilitTut kilit(m_);
        return adet_;
    }

    // Puts `x` if there is room; moves from `x` only then.
    bool DeneKoy(T& x) {
        {
            detail::KilitTut kilit(m_);
            if (adet_ == kapasite_) return false;
            koy(x);
        }
        ogeCv_.notify_all();
        return true;
    }
    // Waits for room, or gives up as `v` says (then `x` is left as it was).
    Bekleme Koy(T& x, const Vazgec& v = {}) {
        Bekleme b = detail::bekle(m_, odaCv_, v, [&]() -> std::optional<Bekleme> {
            m_.Tutuluyor();
            if (adet_ == kapasite_) return std::nullopt;
            koy(x);
            return Bekleme::Hazir;
        });
        if (b == Bekleme::Hazir) ogeCv_.notify_all();
        return b;
    }

    bool DeneAl(T& disari) {
        {
            detail::KilitTut kilit(m_);
            if (adet_ == 0) return false;
            al(disari);
        }
        odaCv_.notify_all();
        return true;
    }
    // Waits for an item, or gives up as `v` says; `Bekleme::Bitti` once the
    // queue is finished and empty.
    Bekleme Al(T& disari, const Vazgec& v = {}) {
        Bekleme b = detail::bekle(m_, ogeCv_, v, [&]() -> std::optional<Bekleme> {
            m_.Tutuluyor();
            if (adet_ == 0) {
                if (bitti_) return Bekleme::Bitti;
                return std::nullopt;
            }
            al(disari);
            return Bekleme::Hazir;
        });
        if (b == Bekleme::Hazir) odaCv_.notify_all();
        return b;
    }

    // No more puts will come: takes end with `Bekleme::Bitti` once it is empty.
    void Bitir() {
        {
            detail::KilitTut kilit(m_);
            bitti_ = true;
        }
        ogeCv_.notify_all();
    }

private:
    void koy(T& x) PROTOKOL_GEREKTIRIR(m_) {
        halka_[(bas_ + adet_) % kapasite_].emplace(std::move(x));
        ++adet_;
    }
    void al(T& disari) PROTOKOL_GEREKTIRIR(m_) {
        disari = std::move(*halka_[bas_]);
        halka_[bas_].reset();
        bas_ = (bas_ + 1) % kapasite_;
        --adet_;
    }

    const std::size_t kapasite_;
    mutable detail::Kilit m_;
    std::condition_variable odaCv_;  // producers waiting for room
    std::condition_variable ogeCv_;  // consumers waiting for an item
    // Items are halka_[(bas_ + k) % kapasite_] for k < adet_; adet_ <= kapasite_.
    // The array's elements are guarded with the pointer.
    const std::unique_ptr<std::optional<T>[]> halka_ PROTOKOL_KORUR(m_);
    std::size_t bas_ PROTOKOL_KORUR(m_) = 0;
    std::size_t adet_ PROTOKOL_KORUR(m_) = 0;
    bool bitti_ PROTOKOL_KORUR(m_) = false;
};

}  // namespace protokol
