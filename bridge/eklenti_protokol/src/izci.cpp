// The tracer's clock and report point. The receiver runs outside the
// tracer's lock; reports that come while it runs wait in a queue, handed
// over in order by the thread that is handing them over already. The lock
// order of the whole library is in belgeler/mimari.md, "Lock order".
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "protokol/izci.hpp"

namespace protokol {

Izci::Izci(Alici alici, std::size_t sinir)
    : alici_(std::move(alici)), sinir_(sinir), baslangic_(std::chrono::steady_clock::now()) {}

void Izci::ver(const IzOlayi& o) const noexcept {
    try {
        if (alici_) alici_(o);
    } catch (...) {
    }
}

void Izci::bildir(IzOlayi& o) {
    const std::thread::id ben = std::this_thread::get_id();
    {
        detail::KilitTut k(mu_);
        while (veriliyor_ && veren_ != ben && kuyruk_.size() >= BekleyenSiniri) k.Bekle(yer_);
        // Stamped under the lock, so that times grow in the order of the reports.
        o.zaman = std::chrono::steady_clock::now() - baslangic_;
        if (veriliyor_) {
            try {
                kuyruk_.emplace_back(o);
            } catch (...) {  // no memory for the copy: this report is lost, the connection goes on
            }
            return;
        }
        // None waits: this thread hands its own report over, uncopied, and
        // then those that come meanwhile.
        veriliyor_ = true;
        veren_ = ben;
    }
    ver(o);
    for (;;) {
        std::optional<bekleyen> b;
        bool doluydu;
        {
            detail::KilitTut k(mu_);
            if (kuyruk_.empty()) {
                veriliyor_ = false;
                veren_ = {};
                break;
            }
            doluydu = kuyruk_.size() >= BekleyenSiniri;
            b.emplace(std::move(kuyruk_.front()));
            kuyruk_.pop_front();
        }
        if (doluydu) yer_.notify_all();
        b->olay.bayt = b->bayt;
        b->olay.baslik = b->baslik;
        ver(b->olay);
    }
}

Izci::Alici IzYazici(std::shared_ptr<Hedef> cikti) {
    return [cikti = std::move(cikti)](const IzOlayi& o) { cikti->Yaz(IzSatiri(o)); };
}

}  // namespace protokol
