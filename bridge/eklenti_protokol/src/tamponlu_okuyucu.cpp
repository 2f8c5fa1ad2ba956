#include "protokol/tamponlu_okuyucu.hpp"

#include <algorithm>
#include <cstring>

namespace protokol {

namespace {
// A source that keeps answering with neither bytes nor an error would make a
// reader spin; after this many such answers in a row it is an error.
constexpr int bosOkumaSiniri = 100;
}  // namespace

TamponluOkuyucu::TamponluOkuyucu(std::shared_ptr<Kaynak> kaynak, std::size_t boyut)
    : kaynak_(std::move(kaynak)),
      tampon_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(boyut, 16))),
      boyut_(std::max<std::size_t>(boyut, 16)) {}

std::shared_ptr<TamponluOkuyucu> TamponluOkuyucu::Uzerine(std::shared_ptr<Kaynak> kaynak) {
    auto r = std::dynamic_pointer_cast<TamponluOkuyucu>(kaynak);
    if (r && r->Boyut() >= VarsayilanBoyut) return r;
    return std::make_shared<TamponluOkuyucu>(std::move(kaynak));
}

Err TamponluOkuyucu::doldur() {
    if (bekleyenHata_) return std::exchange(bekleyenHata_, Err{});
    if (son_ == boyut_ && bas_ > 0) {
        std::memmove(tampon_.get(), tampon_.get() + bas_, son_ - bas_);
        son_ -= bas_;
        bas_ = 0;
    }
    for (int bos = 0; bos < bosOkumaSiniri; ++bos) {
        auto [n, hata] = kaynak_->Oku(std::span<char>(tampon_.get() + son_, boyut_ - son_));
        son_ += n;
        if (hata) {
            if (n == 0) return hata;
            bekleyenHata_ = hata;
            return {};
        }
        if (n > 0) return {};
    }
    return ErrIlerlemeYok;
}

std::pair<std::string_view, Err> TamponluOkuyucu::SatirOku(std::size_t sinir, std::string& yedek) {
    yedek.clear();
    bool yedekte = false;  // the line's first bytes are in `yedek`
    for (;;) {
        const std::size_t mevcut = son_ - bas_;
        const std::size_t pay = sinir - yedek.size();  // bytes the line may still take
        const char* bas = tampon_.get() + bas_;
        if (const void* lf = std::memchr(bas, '\n', std::min(mevcut, pay))) {
            const auto n = static_cast<std::size_t>(static_cast<const char*>(lf) - bas) + 1;
            bas_ += n;
            if (!yedekte) return {std::string_view(bas, n), Err()};
            yedek.append(bas, n);
            return {yedek, Err()};
        }
        if (mevcut > pay) {  // more than `sinir` bytes and no LF among them
            bas_ += pay;
            return {std::string_view(), ErrSatirSiniri};
        }
        if (mevcut == boyut_) {
            // A full buffer smaller than the limit: gather the line aside.
            yedek.append(bas, mevcut);
            yedekte = true;
            bas_ = son_ = 0;
        }
        if (Err hata = doldur()) {
            bas_ = son_;  // the partial line is dropped
            return {std::string_view(), hata};
        }
    }
}

Err TamponluOkuyucu::TamOku(std::span<char> hedef) {
    std::size_t alinan = std::min(son_ - bas_, hedef.size());
    std::memcpy(hedef.data(), tampon_.get() + bas_, alinan);
    bas_ += alinan;
    int bos = 0;  // direct reads in a row that brought nothing
    while (alinan < hedef.size()) {
        Err hata;
        const std::size_t kalan = hedef.size() - alinan;
        if (kalan >= boyut_ && !bekleyenHata_) {
            // Large reads go straight into the destination, not via the buffer.
            auto [n, h] = kaynak_->Oku(hedef.subspan(alinan));
            alinan += n;
            hata = h;
            if (!hata && n == 0) {
                if (++bos < bosOkumaSiniri) continue;
                hata = ErrIlerlemeYok;
            } else {
                bos = 0;
            }
        } else {
            bas_ = son_ = 0;
            hata = doldur();
            const std::size_t n = std::min(son_, kalan);
            std::memcpy(hedef.data() + alinan, tampon_.get(), n);
            bas_ = n;
            alinan += n;
        }
        if (hata && alinan < hedef.size()) {
            if (hata == ErrAkisSonu && alinan > 0) return ErrBeklenmeyenAkisSonu;
            return hata;
        }
        // A direct read that finished the job may have brought an error
        // with its bytes: keep it for the next read, as `doldur` does.
        if (hata && !bekleyenHata_) bekleyenHata_ = hata;
    }
    return {};
}

Err TamponluOkuyucu::EnAzBirBayt() {
    if (son_ > bas_) return {};
    bas_ = son_ = 0;
    return doldur();
}

const char* TamponluOkuyucu::HazirsaAl(std::size_t n) noexcept {
    if (son_ - bas_ < n) return nullptr;
    const char* p = tampon_.get() + bas_;
    bas_ += n;
    return p;
}

std::pair<std::size_t, Err> TamponluOkuyucu::Oku(std::span<char> tampon) {
    if (tampon.empty()) return {0, Err()};
    if (bas_ == son_) {
        if (bekleyenHata_) return {0, std::exchange(bekleyenHata_, Err{})};
        if (tampon.size() >= boyut_) return kaynak_->Oku(tampon);
        bas_ = son_ = 0;
        if (Err hata = doldur()) return {0, hata};
    }
    const std::size_t n = std::min(son_ - bas_, tampon.size());
    std::memcpy(tampon.data(), tampon_.get() + bas_, n);
    bas_ += n;
    return {n, Err()};
}

}  // namespace protokol
