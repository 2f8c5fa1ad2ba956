// What both platforms' processes share: the wait for the end.
#include "protokol/surec.hpp"

namespace protokol {

std::optional<CikisDurumu> Surec::Durum() const {
    std::lock_guard<std::mutex> k(mu_);
    return durum_;
}

std::optional<CikisDurumu> Surec::Bekle(std::chrono::milliseconds sure) const {
    if (!bitti_->BekleKadar(Saat::now() + sure)) return std::nullopt;
    return Durum();
}

}  // namespace protokol
