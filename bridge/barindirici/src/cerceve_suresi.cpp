/*
 * Times an unfinished frame by comparing two byte totals. A counting source adds each read to one,
 * and a tracer wrapped around it adds each completed frame to the other, so bytes are counted
 * before the frame they finish. The start time they maintain under one lock gives the waiting
 * thread its deadline.
 */
#include "cerceve_suresi.hpp"

#include <protokol/izci.hpp>

#include "kosul_uyandirici.hpp"

namespace protokol::detail {

namespace {

// Counts what the plugin's output gives, below the frame splitter.
class Sayan final : public Kaynak {
public:
    Sayan(std::shared_ptr<Kaynak> ic, std::weak_ptr<CerceveSuresi> s) : ic_(std::move(ic)), s_(std::move(s)) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        auto sonuc = ic_->Oku(tampon);
        if (sonuc.first > 0) {
            // Once the timer is gone, reads still pass through, uncounted.
            if (auto s = s_.lock()) s->okundu(sonuc.first);
        }
        return sonuc;
    }

private:
    const std::shared_ptr<Kaynak> ic_;
    const std::weak_ptr<CerceveSuresi> s_;
};

}  // namespace

std::pair<std::shared_ptr<CerceveSuresi>, std::shared_ptr<Kaynak>> CerceveSuresi::Sar(std::shared_ptr<Kaynak> ic) {
    auto s = std::make_shared<CerceveSuresi>();
    auto izci = std::make_shared<Izci>([z = std::weak_ptr<CerceveSuresi>(s)](const IzOlayi& o) {
        if (o.yon != IzYonu::Gelen || o.tur != IzOlayi::Tur::Cerceve) return;
        if (auto s = z.lock()) s->cerceveBitti(o.baslikBoyu + o.boy);
    }, 0);
    return {s, std::make_shared<IzliKaynak>(std::make_shared<Sayan>(std::move(ic), s), std::move(izci))};
}

void CerceveSuresi::okundu(std::size_t n) {
    bool yeni;
    {
        KilitTut k(mu_);
        // Only a read that finds no unfinished frame starts the clock; later pieces don't extend
        // it.
        yeni = okunan_ == tamam_;
        okunan_ += n;
        if (yeni) basladi_ = Saat::now();
    }
    if (yeni) cv_.notify_all();
}

void CerceveSuresi::cerceveBitti(std::size_t n) {
    KilitTut k(mu_);
    tamam_ += n;
    // The bytes after it, read with it, begin the next frame now.
    if (tamam_ >= okunan_) basladi_.reset();
    else basladi_ = Saat::now();
}

bool CerceveSuresi::Bekle(const Sinyal& son, std::chrono::milliseconds sure) {
    KosulUyandirici u(mu_, cv_);
    if (!son.Dinle(u)) return true;
    bool bitti;
    {
        KilitTut k(mu_);
        for (;;) {
            // Checked first, so a set signal wins over an expired limit.
            if ((bitti = son.Kurulu())) break;
            if (!basladi_) {
                k.Bekle(cv_);
                continue;
            }
            // Recomputed on each wake, since the frame may have changed.
            const Zaman sinir = *basladi_ + sure;
            if (Saat::now() >= sinir) break;
            k.BekleKadar(cv_, sinir);
        }
    }
    son.Birak(u);
    return bitti;
}

}  // namespace protokol::detail
