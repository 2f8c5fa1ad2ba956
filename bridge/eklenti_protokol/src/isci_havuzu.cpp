#include "isci_havuzu.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "protokol/sabitler.hpp"

namespace protokol {

namespace {
// How long a worker stays idle before it ends.
constexpr std::chrono::milliseconds bosBeklemesi{500};
constexpr std::size_t maksFazla = static_cast<std::size_t>(MaksBekleyen);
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
    std::size_t yeni;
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
        yeni = cagir();
    }
    if (iplikBaslat(yeni) || !istek) return Teslim::Verildi;
    detail::KilitTut kilit(m_);
    // Only the reader adds to the queue and only a worker takes from it:
    // with no worker, the message is still the last.
    if (iplik_ != 0) return Teslim::Verildi;
    m = std::move(kuyruk_.back().m);
    kuyruk_.pop_back();
    kullanilan_ -= maliyet;
    return Teslim::IplikYok;
}

std::size_t IsciHavuzu::cagir() {
    std::size_t yeni = 0;
    // A coming worker takes a message and holds it as a run not waiting.
    while (gelen_ < kuyruk_.size() && (mesgul_ + gelen_ < isci_ || calisan_ + gelen_ == 0)) {
        if (Bos* bos = ustBos_) {
            // Under m_: the worker cannot see the call, take a message and end
            // (its Bos gone) before this wake-up.
            bosCikar(*bos);
            bos->cagrildi = true;
            bos->cv.notify_one();
        } else if (baslatici_ && iplik_ < isci_ + maksFazla) {
            ++iplik_;
            ++baslatilan_;
            ++yeni;
        } else {
            break;
        }
        ++gelen_;
    }
    return yeni;
}

bool IsciHavuzu::iplikBaslat(std::size_t adet) {
    bool hepsi = true;
    for (; adet != 0; --adet) {
        try {
            baslatici_();
        } catch (...) {
            // No thread to be had: the message waits for a worker that ends a
            // run, or for the next hand-over or wait to try again.
            detail::KilitTut kilit(m_);
            --iplik_;
            --baslatilan_;
            --gelen_;
            hepsi = false;
        }
    }
    return hepsi;
}

void IsciHavuzu::BeklemeyeGir() {
    std::size_t yeni;
    {
        detail::KilitTut kilit(m_);
        --calisan_;
        yeni = cagir();
    }
    iplikBaslat(yeni);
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
    std::size_t yeni;
    {
        detail::KilitTut kilit(m_);
        bitti_ = true;
        yeni = cagir();
        // The other idle workers come to see the end.
        while (Bos* bos = ustBos_) {
            bosCikar(*bos);
            bos->cagrildi = true;
            bos->cv.notify_one();
            ++gelen_;
        }
    }
    iplikBaslat(yeni);
}

std::size_t IsciHavuzu::KuyrukUzunlugu() const {
    detail::KilitTut kilit(m_);
    return kuyruk_.size();
}

std::size_t IsciHavuzu::EnCokBayt() const {
    detail::KilitTut kilit(m_);
    return enCok_;
}

std::size_t IsciHavuzu::IsciSayisi() const {
    detail::KilitTut kilit(m_);
    return iplik_;
}

std::size_t IsciHavuzu::BaslatilanIsci() const {
    detail::KilitTut kilit(m_);
    return baslatilan_;
}

void IsciHavuzu::siraBekle(std::uint64_t sira) {
    std::size_t yeni;
    {
        detail::KilitTut kilit(m_);
        // The one before was taken from the queue first, so a worker has it: no
        // notification waits for one that waits behind it.
        if (biten_ + 1 == sira) return;
        // Waiting for another run is no run of its own: that one may be waiting
        // for the peer, whose callbacks then need a worker.
        --calisan_;
        yeni = cagir();
    }
    iplikBaslat(yeni);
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

void IsciHavuzu::bosEkle(Bos& bos) {
    bos.alt = ustBos_;
    bos.ust = nullptr;
    if (ustBos_ != nullptr) ustBos_->ust = &bos;
    ustBos_ = &bos;
}

void IsciHavuzu::bosCikar(Bos& bos) {
    if (bos.ust != nullptr) bos.ust->alt = bos.alt;
    else ustBos_ = bos.alt;
    if (bos.alt != nullptr) bos.alt->ust = bos.ust;
}

bool IsciHavuzu::bosBekle(detail::KilitTut& kilit, Bos& bos) {
    bos.cagrildi = false;
    bosEkle(bos);
    const Zaman son = Saat::now() + bosBeklemesi;
    while (!bos.cagrildi) {
        if (kilit.BekleKadar(bos.cv, son) == std::cv_status::timeout && !bos.cagrildi) {
            // Uncalled, so no queued message that may start a run is left
            // without a worker by this one's end.
            bosCikar(bos);
            --iplik_;
            return false;
        }
    }
    --gelen_;
    return true;
}

void IsciHavuzu::Calis(const Isleyici& isleyici) {
    Bos bos;
    bool ilk = true;
    std::size_t biten = 0;  // the cost of the run just over
    for (;;) {
        Is is;
        bool okuyucu = false;
        {
            detail::KilitTut kilit(m_);
            if (ilk) {
                --gelen_;  // started as a coming worker
                ilk = false;
            } else {
                // The run is over: its message's cost leaves the budget, and
                // its slot is this worker's to fill first.
                kullanilan_ -= biten;
                --calisan_;
                --mesgul_;
                okuyucu = okuyucuBekliyor_.load(std::memory_order_relaxed);  // set and cleared under m_
            }
            while (kuyruk_.empty() || !kosuYeri()) {
                if (okuyucu) {  // told before this worker waits
                    odaCv_.notify_all();
                    okuyucu = false;
                }
                if (kuyruk_.empty() && bitti_) {
                    --iplik_;
                    return;
                }
                if (!bosBekle(kilit, bos)) return;
            }
            is = std::move(kuyruk_.front());
            kuyruk_.pop_front();
            ++calisan_;
            ++mesgul_;
        }
        if (okuyucu) odaCv_.notify_all();
        if (is.sira != 0) siraBekle(is.sira);
        try {
            isleyici(std::move(is.m));
        } catch (...) {
            // As on the reader thread: the message counts as handled.
        }
        if (is.sira != 0) siraBitti(is.sira);
        biten = is.maliyet;
    }
}

}  // namespace protokol
