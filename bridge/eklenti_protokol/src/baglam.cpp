#include "protokol/baglam.hpp"

namespace protokol {

namespace detail {

// A derived context. Its signal is set by its own cancel or, through the
// listener, by its parent's; its deadline already includes the parent's.
struct BaglamDurumu final : Dinleyici {
    Sinyal iptal;
    std::optional<Zaman> sonAn;
    std::shared_ptr<BaglamDurumu> ust;  // keeps the parent alive while registered with it
    bool ustDinleniyor = false;         // registered with ust->iptal; fixed after construction

    void Uyan() noexcept override { iptal.Kur(); }

    ~BaglamDurumu() {
        if (ustDinleniyor) ust->iptal.Birak(*this);
    }
};

}  // namespace detail

bool Baglam::Bitti() const noexcept {
    if (!d_) return false;
    return d_->iptal.Kurulu() || (d_->sonAn && Saat::now() >= *d_->sonAn);
}

std::optional<Zaman> Baglam::SonAn() const noexcept { return d_ ? d_->sonAn : std::nullopt; }

const Sinyal* Baglam::IptalSinyali() const noexcept { return d_ ? &d_->iptal : nullptr; }

void Baglam::Bekle() const {
    if (!d_) {
        Sinyal hic;  // the background context never ends
        hic.Bekle();
    }
    if (d_->sonAn)
        d_->iptal.BekleKadar(*d_->sonAn);
    else
        d_->iptal.Bekle();
}

void Iptal::operator()() const noexcept {
    if (d_) d_->iptal.Kur();
}

namespace {

std::shared_ptr<detail::BaglamDurumu> turet(const std::shared_ptr<detail::BaglamDurumu>& ust,
                                            std::optional<Zaman> sonAn) {
    auto d = std::make_shared<detail::BaglamDurumu>();
    d->sonAn = sonAn;
    if (ust) {
        if (ust->sonAn && (!d->sonAn || *ust->sonAn < *d->sonAn)) d->sonAn = ust->sonAn;
        d->ust = ust;
        d->ustDinleniyor = ust->iptal.Dinle(*d);
        if (!d->ustDinleniyor) d->iptal.Kur();  // the parent was cancelled already
    }
    return d;
}

}  // namespace

std::pair<Baglam, Iptal> IptalIle(const Baglam& ust) {
    auto d = turet(ust.d_, std::nullopt);
    return {Baglam(d), Iptal(d)};
}

std::pair<Baglam, Iptal> SonAnIle(const Baglam& ust, Zaman sonAn) {
    auto d = turet(ust.d_, sonAn);
    return {Baglam(d), Iptal(d)};
}

}  // namespace protokol
