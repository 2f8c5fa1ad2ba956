// The tracer's clock and report point. Its receiver runs under its lock:
// the lock order of the whole library is in belgeler/mimari.md, "Lock order".
#include <chrono>
#include <memory>
#include <utility>

#include "protokol/izci.hpp"

namespace protokol {

Izci::Izci(Alici alici, std::size_t sinir)
    : alici_(std::move(alici)), sinir_(sinir), baslangic_(std::chrono::steady_clock::now()) {}

void Izci::bildir(IzOlayi& o) {
    detail::KilitTut k(mu_);
    // Stamped under the lock, so that times grow in the order of the reports.
    o.zaman = std::chrono::steady_clock::now() - baslangic_;
    try {
        if (alici_) alici_(o);
    } catch (...) {
    }
}

Izci::Alici IzYazici(std::shared_ptr<Hedef> cikti) {
    return [cikti = std::move(cikti)](const IzOlayi& o) { cikti->Yaz(IzSatiri(o)); };
}

}  // namespace protokol
