#include "protokol/bellek_boru.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace protokol {

namespace detail {

// One write is on offer at a time: the writer holding `yazma` lends its
// bytes (veri, kalan) and waits until readers have taken them all.
struct BoruDurumu {
    std::mutex yazma;  // serialises writers; held for a whole write
    std::mutex mu;     // guards everything below
    std::condition_variable cv;
    const char* veri = nullptr;  // next byte of the write on offer
    std::size_t kalan = 0;       // bytes of it not yet taken; 0 when none is on offer
    bool yazanKapali = false;
    Err yazanHatasi;  // what reads report after the writing end closed
    bool okuyanKapali = false;
};

}  // namespace detail

std::pair<std::size_t, Err> BoruOkuyan::Oku(std::span<char> tampon) {
    if (tampon.empty()) return {0, Err()};
    std::unique_lock<std::mutex> kilit(d_->mu);
    d_->cv.wait(kilit, [&] { return d_->kalan > 0 || d_->yazanKapali || d_->okuyanKapali; });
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
        std::lock_guard<std::mutex> kilit(d_->mu);
        d_->okuyanKapali = true;
    }
    d_->cv.notify_all();
}

std::pair<std::size_t, Err> BoruYazan::Yaz(std::string_view bayt) {
    std::lock_guard<std::mutex> sira(d_->yazma);
    std::unique_lock<std::mutex> kilit(d_->mu);
    if (d_->okuyanKapali || d_->yazanKapali) return {0, ErrKapaliBoru};
    if (bayt.empty()) return {0, Err()};
    d_->veri = bayt.data();
    d_->kalan = bayt.size();
    d_->cv.notify_all();
    d_->cv.wait(kilit, [&] { return d_->kalan == 0 || d_->okuyanKapali || d_->yazanKapali; });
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
        std::lock_guard<std::mutex> kilit(d_->mu);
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
