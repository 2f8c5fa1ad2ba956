// What both platforms' processes share: the accessors and the wait for
// the end.
#include "protokol/surec.hpp"

#include <utility>

#include "surec_ici.hpp"

namespace protokol {

// Reads a child's state, which is shared with whatever waits for its end: the exit status under
// `mu`, because the waiter writes it from another thread, the rest without a lock.
const char* KapsamaAdi(Kapsama k) noexcept {
    switch (k) {
        case Kapsama::SurecAgaci: return "process tree";
        case Kapsama::IsNesnesi: return "job object";
        // Leaves the switch, so a value outside the enum gets this name too.
        case Kapsama::SurecGrubu: break;
    }
    return "process group";
}

Surec::Surec(std::shared_ptr<Ic> ic) noexcept : ic_(std::move(ic)) {}

int Surec::Girdi() const noexcept { return ic_->girdi; }
int Surec::Cikti() const noexcept { return ic_->cikti; }
int Surec::HataCiktisi() const noexcept { return ic_->hataCiktisi; }
// Leaves -1 behind, so the destructor won't close what the caller now owns; a second call returns
// -1.
int Surec::GirdiyiAl() noexcept { return std::exchange(ic_->girdi, -1); }
int Surec::CiktiyiAl() noexcept { return std::exchange(ic_->cikti, -1); }
int Surec::HataCiktisiniAl() noexcept { return std::exchange(ic_->hataCiktisi, -1); }
long Surec::Kimlik() const noexcept { return ic_->kimlik; }
Kapsama Surec::Kapsami() const noexcept { return ic_->kapsama; }
const YalitimDurumu& Surec::Yalitimi() const noexcept { return ic_->yalitim; }
BeklemeTutamagi Surec::Bitti() const { return BeklemeTutamagi(ic_->bitti); }

std::optional<CikisDurumu> Surec::Durum() const {
    detail::KilitTut k(ic_->mu);
    return ic_->durum;
}

std::optional<CikisDurumu> Surec::Bekle(std::chrono::milliseconds sure) const {
    // `durum` is stored before `bitti` is set, so a wait that succeeds finds a status.
    if (!ic_->bitti->BekleKadar(Saat::now() + sure)) return std::nullopt;
    return Durum();
}

}  // namespace protokol
