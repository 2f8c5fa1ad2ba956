// A one-slot mailbox: holds at most one item, carries its own
// synchronisation. A put into an empty box never waits.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "bekleme.hpp"
#include "protokol/detay/kilit.hpp"

namespace protokol {

template <class T>
class PostaKutusu {
public:
    PostaKutusu() = default;
    PostaKutusu(const PostaKutusu&) = delete;
    PostaKutusu& operator=(const PostaKutusu&) = delete;

    bool DeneKoy(T x) {
        {
            detail::KilitTut kilit(m_);
            if (oge_) return false;
            oge_.emplace(std::move(x));
        }
        cv_.notify_all();
        return true;
    }
    // Waits while the box is full, or gives up as `v` says.
    Bekleme Koy(T x, const Vazgec& v = {}) {
        Bekleme b = detail::bekle(m_, cv_, v, [&]() -> std::optional<Bekleme> {
            m_.Tutuluyor();
            if (oge_) return std::nullopt;
            oge_.emplace(std::move(x));
            return Bekleme::Hazir;
        });
        if (b == Bekleme::Hazir) cv_.notify_all();
        return b;
    }
    // Waits for the item, or gives up as `v` says.
    Bekleme Al(T& disari, const Vazgec& v = {}) {
        Bekleme b = detail::bekle(m_, cv_, v, [&]() -> std::optional<Bekleme> {
            m_.Tutuluyor();
            if (!oge_) return std::nullopt;
            disari = std::move(*oge_);
            oge_.reset();
            return Bekleme::Hazir;
        });
        if (b == Bekleme::Hazir) cv_.notify_all();
        return b;
    }

private:
    detail::Kilit m_;
    std::condition_variable cv_;  // both those waiting to put and to take
    std::optional<T> oge_ PROTOKOL_KORUR(m_);
};

}  // namespace protokol
