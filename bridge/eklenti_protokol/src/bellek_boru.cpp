#include "protokol/bellek_boru.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "protokol/detay/kilit.hpp"

namespace protokol {

namespace detail {

// One write is on offer at a time: the writer holding `yazma` lends its
// bytes (veri, kalan) and waits until readers have taken them all.
struct BoruDurumu {
    // Serialises writers; held for a whole write, the wait for readers
    // included: a synchronous pipe has no room for a second write.
    detail::Kilit yazma;
    detail::Kilit mu;
    std::condition_variable cv;
    const char* veri PROTOKOL_KORUR(mu) = nullptr;  // next byte of the write on offer
    std::size_t kalan PROTOKOL_KORUR(mu) = 0;       // bytes of it not yet taken; 0 when none is on offer
    bool yazanKapali PROTOKOL_KORUR(mu) = false;
    Err yazanHatasi PROTOKOL_KORUR(mu);  // what reads report after the writing end closed
    bool okuyanKapali PROTOKOL_KORUR(mu) = false;
};

}  // namespace detail

std::pair<std::size_t, Err> BoruOkuyan::Oku(std::span<char> tampon) {
    if (tampon.empty()) return {0, Err()};
    detail::KilitTut kilit(d_->mu);
    while (d_->kalan == 0 && !d_->yazanKapali && !d_->okuyanKapali) kilit.Bekle(d_->cv);
    if (d_->okuyanKapali) return {0, ErrKapaliBoru};
    if (d_->kalan == 0) return {0, d_->yazanHatasi ? d_->yazanHatasi : ErrAkisSonu};
    const std::size_t n = std::min(tampon.size(), d_->kalan);
    std::memcpy(tampon.data(), d_->veri, n);
    d_->veri += n;
    d_->kalan -= n;
    if (d_->kalan == 0) d_->cv.notify_all();
    return {n, Err()};
}

void BoruOkuyan::Kapat() {
    {
        detail::KilitTut kilit(d_->mu);
        d_->okuyanKapali = true;
    }
    d_->cv.notify_all();
}

std::pair<std::size_t, Err> BoruYazan::Yaz(std::string_view bayt) {
    detail::KilitTut sira(d_->yazma);
    detail::KilitTut kilit(d_->mu);
    if (d_->okuyanKapali || d_->yazanKapali) return {0, ErrKapaliBoru};
    if (bayt.empty()) return {0, Err()};
    d_->veri = bayt.data();
    d_->kalan = bayt.size();
    d_->cv.notify_all();
    while (d_->kalan != 0 && !d_->okuyanKapali && !d_->yazanKapali) kilit.Bekle(d_->cv);
    const std::size_t n = bayt.size() - d_->kalan;
    if (d_->kalan != 0) {
        d_->veri = nullptr;
        d_->kalan = 0;
        return {n, ErrKapaliBoru};
    }
    return {n, Err()};
}

void BoruYazan::Kapat(Err hata) {
    {
        detail::KilitTut kilit(d_->mu);
        if (!d_->yazanKapali) d_->yazanHatasi = std::move(hata);
        d_->yazanKapali = true;
    }
    d_->cv.notify_all();
}

std::pair<std::shared_ptr<BoruOkuyan>, std::shared_ptr<BoruYazan>> BoruYap() {
    auto d = std::make_shared<detail::BoruDurumu>();
    return {std::make_shared<BoruOkuyan>(d), std::make_shared<BoruYazan>(d)};
}

}  // namespace protokol
