#include "isci_havuzu.hpp"

#include <utility>

namespace protokol {

void IsciHavuzu::Ver(Mesaj m) {
    Is is{std::move(m), 0};
    if (is.m.Id.empty()) is.sira = ++sonSira_;
    kuyruk_.Koy(is);
}

void IsciHavuzu::siraBekle(std::uint64_t sira) {
    std::unique_lock<std::mutex> kilit(m_);
    // The one before was taken from the queue first, so a worker has it: no
    // notification waits for one that waits behind it.
    cv_.wait(kilit, [&] { return biten_ + 1 == sira; });
}

void IsciHavuzu::siraBitti(std::uint64_t sira) {
    {
        std::lock_guard<std::mutex> kilit(m_);
        biten_ = sira;
    }
    cv_.notify_all();
}

void IsciHavuzu::Calis(const Isleyici& isleyici) {
    Is is;
    while (kuyruk_.Al(is) == Bekleme::Hazir) {
        if (is.sira != 0) siraBekle(is.sira);
        try {
            isleyici(std::move(is.m));
        } catch (...) {
            // As on the reader thread: the message counts as handled.
        }
        if (is.sira != 0) siraBitti(is.sira);
        is = Is();
    }
}

}  // namespace protokol
