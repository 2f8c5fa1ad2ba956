#include "isci_havuzu.hpp"

#include <algorithm>
#include <utility>

#include "protokol/sabitler.hpp"

namespace protokol {

std::size_t IsciHavuzu::Maliyet(const Mesaj& m) noexcept {
    std::size_t n = sizeof(Is) + m.JSONRPC.capacity() + m.Id.capacity() + m.Method.capacity() +
                    m.Params.capacity() + m.Result.capacity();
    if (m.Error) n += sizeof(Hata) + m.Error->Mesaj.capacity();
    return n;
}

IsciHavuzu::Teslim IsciHavuzu::Ver(Mesaj& m, const std::function<bool()>& cagriBekliyor) {
    const std::size_t maliyet = Maliyet(m);
    const bool istek = !m.Id.empty();
    bool yeni;
    {
        std::unique_lock<std::mutex> kilit(m_);
        // kullanilan_ may exceed butce_ only through a message that came alone.
        while (kullanilan_ != 0 && (kullanilan_ >= butce_ || maliyet > butce_ - kullanilan_)) {
            // Lock order: m_, then the connection's mu inside cagriBekliyor.
            // A call that entered the pending table before this store is seen
            // there; one that enters after it sees the flag in CagriBasladi,
            // which takes m_ before it wakes us, so the wake-up comes after
            // the wait has begun.
            okuyucuBekliyor_.store(true);
            if (istek && cagriBekliyor()) {
                okuyucuBekliyor_.store(false);
                return Teslim::Dolu;
            }
            odaCv_.wait(kilit);
            okuyucuBekliyor_.store(false);
        }
        kullanilan_ += maliyet;
        enCok_ = std::max(enCok_, kullanilan_);
        kuyruk_.push_back(Is{std::move(m), maliyet, istek ? 0 : ++sonSira_});
        yeni = iplikGerekli();
    }
    isCv_.notify_one();
    if (yeni) iplikBaslat();
    return Teslim::Verildi;
}

bool IsciHavuzu::iplikGerekli() {
    // A worker that holds no message (idle, or still starting) will take it.
    if (kuyruk_.empty() || iplik_ != mesgul_ || calisan_ >= isci_ || !baslatici_) return false;
    if (iplik_ >= isci_ + static_cast<std::size_t>(MaksBekleyen)) return false;
    ++iplik_;
    return true;
}

void IsciHavuzu::iplikBaslat() {
    try {
        baslatici_();
    } catch (...) {
        // No thread to be had: the workers there are take the message later.
        std::lock_guard<std::mutex> kilit(m_);
        --iplik_;
    }
}

void IsciHavuzu::BeklemeyeGir() {
    bool yeni;
    {
        std::lock_guard<std::mutex> kilit(m_);
        --calisan_;
        yeni = iplikGerekli();
    }
    isCv_.notify_one();
    if (yeni) iplikBaslat();
}

void IsciHavuzu::BeklemedenCik() {
    std::lock_guard<std::mutex> kilit(m_);
    ++calisan_;
}

void IsciHavuzu::CagriBasladi() {
    if (!okuyucuBekliyor_.load()) return;
    { std::lock_guard<std::mutex> kilit(m_); }
    odaCv_.notify_all();
}

void IsciHavuzu::Bitir() {
    {
        std::lock_guard<std::mutex> kilit(m_);
        bitti_ = true;
    }
    isCv_.notify_all();
}

std::size_t IsciHavuzu::Bekleyen() const {
    std::lock_guard<std::mutex> kilit(m_);
    return kuyruk_.size();
}

std::size_t IsciHavuzu::EnCokBayt() const {
    std::lock_guard<std::mutex> kilit(m_);
    return enCok_;
}

void IsciHavuzu::siraBekle(std::uint64_t sira) {
    std::unique_lock<std::mutex> kilit(m_);
    // The one before was taken from the queue first, so a worker has it: no
    // notification waits for one that waits behind it.
    siraCv_.wait(kilit, [&] { return biten_ + 1 == sira; });
}

void IsciHavuzu::siraBitti(std::uint64_t sira) {
    {
        std::lock_guard<std::mutex> kilit(m_);
        biten_ = sira;
    }
    siraCv_.notify_all();
}

bool IsciHavuzu::birak(std::size_t maliyet) {
    bool uyandir, cik;
    {
        std::lock_guard<std::mutex> kilit(m_);
        kullanilan_ -= maliyet;
        --calisan_;
        --mesgul_;
        uyandir = okuyucuBekliyor_.load(std::memory_order_relaxed);  // set and cleared under m_
        // One started for a wait ends, unless a message waits for it.
        cik = iplik_ > isci_ && (kuyruk_.empty() || calisan_ >= isci_);
        if (cik) --iplik_;
    }
    if (uyandir) odaCv_.notify_all();
    isCv_.notify_one();  // a run slot is free: an idle worker may take the next message
    return cik;
}

void IsciHavuzu::Calis(const Isleyici& isleyici) {
    for (;;) {
        Is is;
        {
            std::unique_lock<std::mutex> kilit(m_);
            isCv_.wait(kilit, [&] {
                return (!kuyruk_.empty() && calisan_ < isci_) || (kuyruk_.empty() && (bitti_ || iplik_ > isci_));
            });
            if (kuyruk_.empty()) {  // the end, or one worker too many
                --iplik_;
                isCv_.notify_all();  // the others see the end too
                return;
            }
            is = std::move(kuyruk_.front());
            kuyruk_.pop_front();
            ++calisan_;
            ++mesgul_;
        }
        if (is.sira != 0) siraBekle(is.sira);
        try {
            isleyici(std::move(is.m));
        } catch (...) {
            // As on the reader thread: the message counts as handled.
        }
        if (is.sira != 0) siraBitti(is.sira);
        if (birak(is.maliyet)) return;
    }
}

}  // namespace protokol
