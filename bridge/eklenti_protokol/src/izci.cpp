// The tracer's clock and report point.
#include <chrono>
#include <memory>
#include <utility>

#include "protokol/izci.hpp"

namespace protokol {

Izci::Izci(Dinleyici dinleyici, std::size_t sinir)
    : dinleyici_(std::move(dinleyici)), sinir_(sinir), baslangic_(std::chrono::steady_clock::now()) {}

void Izci::bildir(IzOlayi& o) {
    KilitTut k(mu_);
    // Stamped under the lock, so that times grow in the order of the reports.
    o.zaman = std::chrono::steady_clock::now() - baslangic_;
    try {
        if (dinleyici_) dinleyici_(o);
    } catch (...) {
    }
}

Izci::Dinleyici IzYazici(std::shared_ptr<Hedef> cikti) {
    return [cikti = std::move(cikti)](const IzOlayi& o) { cikti->Yaz(IzSatiri(o)); };
}

}  // namespace protokol
