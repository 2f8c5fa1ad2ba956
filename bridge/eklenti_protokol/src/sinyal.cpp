// A signal runs its listeners under its own lock: the lock order of the
// whole library is in belgeler/mimari.md, "Lock order".
#include "protokol/sinyal.hpp"

namespace protokol {

bool Sinyal::Kur() noexcept {
    {
        detail::KilitTut kilit(mu_);
        if (kurulu_.load(std::memory_order_relaxed)) return false;
        kurulu_.store(true, std::memory_order_release);
        // Told under mu_, so that `Birak` can promise that no call is running.
        for (Dinleyici* d = ilk_; d != nullptr;) {
            Dinleyici* sonraki = d->sonraki_;
            d->onceki_ = d->sonraki_ = nullptr;
            d->Uyan();
            d = sonraki;
        }
        ilk_ = nullptr;
    }
    cv_.notify_all();
    return true;
}

void Sinyal::Bekle() const {
    detail::KilitTut kilit(mu_);
    while (!Kurulu()) kilit.Bekle(cv_);
}

bool Sinyal::BekleKadar(Zaman sonAn) const {
    detail::KilitTut kilit(mu_);
    while (!Kurulu())
        if (kilit.BekleKadar(cv_, sonAn) == std::cv_status::timeout) return Kurulu();
    return true;
}

bool Sinyal::Dinle(Dinleyici& d) const noexcept {
    detail::KilitTut kilit(mu_);
    if (Kurulu()) return false;
    d.onceki_ = nullptr;
    d.sonraki_ = ilk_;
    if (ilk_ != nullptr) ilk_->onceki_ = &d;
    ilk_ = &d;
    return true;
}

void Sinyal::Birak(Dinleyici& d) const noexcept {
    detail::KilitTut kilit(mu_);
    if (ilk_ != &d && d.onceki_ == nullptr) return;  // not registered (any more)
    if (d.onceki_ != nullptr)
        d.onceki_->sonraki_ = d.sonraki_;
    else
        ilk_ = d.sonraki_;
    if (d.sonraki_ != nullptr) d.sonraki_->onceki_ = d.onceki_;
    d.onceki_ = d.sonraki_ = nullptr;
}

}  // namespace protokol
