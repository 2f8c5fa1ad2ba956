#include "isci_havuzu.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "protokol/sabitler.hpp"

namespace protokol {

namespace {
// How long a worker beyond `isci` stays idle before it ends.
constexpr std::chrono::milliseconds fazlaBeklemesi{500};
}  // namespace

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
        detail::KilitTut kilit(m_);
        // kullanilan_ may exceed butce_ only through a message that came alone.
        while (kullanilan_ != 0 && (kullanilan_ >= butce_ || maliyet > butce_ - kullanilan_)) {
            // Lock order: m_, then the connection's mu inside cagriBekliyor
            // (belgeler/mimari.md, "Lock order").
            // A call that entered the pending table before this store is seen
            // there; one that enters after it sees the flag in CagriBasladi,
            // which takes m_ before it wakes us, so the wake-up comes after
            // the wait has begun.
            okuyucuBekliyor_.store(true);
            if (istek && cagriBekliyor()) {
                okuyucuBekliyor_.store(false);
                return Teslim::Dolu;
            }
            kilit.Bekle(odaCv_);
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
    if (kuyruk_.empty() || iplik_ != mesgul_ || !kosuYeri() || !baslatici_) return false;
    if (iplik_ >= isci_ + static_cast<std::size_t>(MaksBekleyen)) return false;
    ++iplik_;
    return true;
}

void IsciHavuzu::iplikBaslat() {
    try {
        baslatici_();
    } catch (...) {
        // No thread to be had: the workers there are will take the message later.
        detail::KilitTut kilit(m_);
        --iplik_;
    }
}

void IsciHavuzu::BeklemeyeGir() {
    bool yeni, uyandir;
    {
        detail::KilitTut kilit(m_);
        --calisan_;
        uyandir = !kuyruk_.empty();  // only then has an idle worker something to take
        yeni = iplikGerekli();
    }
    if (uyandir) isCv_.notify_one();
    if (yeni) iplikBaslat();
}

void IsciHavuzu::BeklemedenCik() {
    detail::KilitTut kilit(m_);
    ++calisan_;
}

void IsciHavuzu::CagriBasladi() {
    if (!okuyucuBekliyor_.load()) return;
    { detail::KilitTut kilit(m_); }
    odaCv_.notify_all();
}

void IsciHavuzu::Bitir() {
    {
        detail::KilitTut kilit(m_);
        bitti_ = true;
    }
    isCv_.notify_all();
}

std::size_t IsciHavuzu::KuyrukUzunlugu() const {
    detail::KilitTut kilit(m_);
    return kuyruk_.size();
}

std::size_t IsciHavuzu::EnCokBayt() const {
    detail::KilitTut kilit(m_);
    return enCok_;
}

void IsciHavuzu::siraBekle(std::uint64_t sira) {
    bool yeni;
    {
        detail::KilitTut kilit(m_);
        // The one before was taken from the queue first, so a worker has it: no
        // notification waits for one that waits behind it.
        if (biten_ + 1 == sira) return;
        // Waiting for another run is no run of its own: that one may be waiting
        // for the peer, whose callbacks then need a worker.
        --calisan_;
        yeni = iplikGerekli();
    }
    if (yeni) iplikBaslat();
    isCv_.notify_one();
    detail::KilitTut kilit(m_);
    while (biten_ + 1 != sira) kilit.Bekle(siraCv_);
    ++calisan_;
}

void IsciHavuzu::siraBitti(std::uint64_t sira) {
    {
        detail::KilitTut kilit(m_);
        biten_ = sira;
    }
    siraCv_.notify_all();
}

void IsciHavuzu::birak(std::size_t maliyet) {
    bool okuyucu, isci;
    {
        detail::KilitTut kilit(m_);
        kullanilan_ -= maliyet;
        --calisan_;
        --mesgul_;
        okuyucu = okuyucuBekliyor_.load(std::memory_order_relaxed);  // set and cleared under m_
        isci = !kuyruk_.empty();  // a run slot is free: an idle worker may take the next message
    }
    if (okuyucu) odaCv_.notify_all();
    if (isci) isCv_.notify_one();
}

void IsciHavuzu::Calis(const Isleyici& isleyici) {
    for (;;) {
        Is is;
        {
            detail::KilitTut kilit(m_);
            // A worker beyond isci_ stays for the next wait while it is busy,
            // and ends once it has had nothing to do for a while: under a
            // steady load of callbacks no thread is started per message.
            bool fazla = false;
            while (!(kuyruk_.empty() ? bitti_ : kosuYeri())) {
                if (iplik_ <= isci_) {
                    kilit.Bekle(isCv_);
                } else if (kilit.BekleSure(isCv_, fazlaBeklemesi) == std::cv_status::timeout && kuyruk_.empty() &&
                           !bitti_ && iplik_ > isci_) {
                    fazla = true;
                    break;
                }
            }
            if (fazla || kuyruk_.empty()) {  // one worker too many, or the end
                --iplik_;
                if (!fazla) isCv_.notify_all();  // the others see the end too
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
        birak(is.maliyet);
    }
}

}  // namespace protokol
