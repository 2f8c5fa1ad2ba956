/*
 * Moves frames through a fixed ring under one mutex, with one condition variable for each
 * direction of waiting. DeneKoy and Koy test yerVar and call koy under the same lock, so no other
 * producer can take the room in between. HepsiniAl drains through al, then announces the freed
 * slots. koy and al check nothing themselves: their callers must have made sure of room or of a
 * frame.
 */
#include "giden_kuyruk.hpp"

#include <optional>
#include <utility>

namespace protokol {

void GidenKuyruk::koy(std::string& cerceve, Tur tur) {
    // Wraps past the end: with kapasite 8, bas_ 6 and adet_ 3, the frame goes to slot 1.
    const std::size_t yer = (bas_ + adet_) % kapasite;
    halka_[yer] = std::move(cerceve);
    turler_[yer] = tur;
    ++adet_;
    if (tur == Tur::Diger) ++digerAdet_;
}

bool GidenKuyruk::DeneKoy(std::string& cerceve, Tur tur) {
    {
        detail::KilitTut kilit(m_);
        if (!yerVar(tur)) return false;
        koy(cerceve, tur);
    }
    ogeCv_.notify_one();
    return true;
}

Bekleme GidenKuyruk::Koy(std::string& cerceve, Tur tur, const Vazgec& v) {
    Bekleme b = detail::bekle(m_, odaCv_, v, [&]() -> std::optional<Bekleme> {
        m_.Tutuluyor();
        if (!yerVar(tur)) return std::nullopt;
        koy(cerceve, tur);
        return Bekleme::Hazir;
    });
    if (b == Bekleme::Hazir) ogeCv_.notify_one();
    return b;
}

void GidenKuyruk::al(std::string& disari) {
    disari = std::move(halka_[bas_]);
    halka_[bas_] = std::string();  // the slot keeps no buffer of its own
    if (turler_[bas_] == Tur::Diger) --digerAdet_;
    bas_ = (bas_ + 1) % kapasite;
    --adet_;
}

Bekleme GidenKuyruk::HepsiniAl(std::vector<std::string>& disari, std::size_t maksBayt, const Vazgec& v) {
    Bekleme b = detail::bekle(m_, ogeCv_, v, [&]() -> std::optional<Bekleme> {
        m_.Tutuluyor();
        if (adet_ == 0) return std::nullopt;
        std::size_t toplam = halka_[bas_].size();
        disari.emplace_back();
        al(disari.back());
        // With maksBayt 100 and frames of 60, 30 and 20 bytes, two leave now and the third stays,
        // as 110 is too much.
        while (adet_ > 0 && toplam + halka_[bas_].size() <= maksBayt) {
            toplam += halka_[bas_].size();
            disari.emplace_back();
            al(disari.back());
        }
        return Bekleme::Hazir;
    });
    // Freed slots may suit waiting replies and waiting requests: wake all.
    if (b == Bekleme::Hazir) odaCv_.notify_all();
    return b;
}

std::size_t GidenKuyruk::Uzunluk() const {
    detail::KilitTut kilit(m_);
    return adet_;
}

}  // namespace protokol
