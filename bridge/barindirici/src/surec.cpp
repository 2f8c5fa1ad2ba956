// What both platforms' processes share: the wait for the end.
#include "protokol/surec.hpp"

namespace protokol {

const char* KapsamaAdi(Kapsama k) noexcept {
    switch (k) {
        case Kapsama::SurecAgaci: return "process tree";
        case Kapsama::IsNesnesi: return "job object";
        case Kapsama::SurecGrubu: break;
    }
    return "process group";
}

std::optional<CikisDurumu> Surec::Durum() const {
    detail::KilitTut k(mu_);
    return durum_;
}

std::optional<CikisDurumu> Surec::Bekle(std::chrono::milliseconds sure) const {
    if (!bitti_->BekleKadar(Saat::now() + sure)) return std::nullopt;
    return Durum();
}

}  // namespace protokol
