// "Wait for the first of": a wait on one primitive's condition that also
// gives up when one of up to two signals is set or a deadline passes.
// Built once here and used by the queue and the mailbox, so that the writer
// loop and `Cagir` never poll, sleep or spin.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "protokol/baglam.hpp"
#include "protokol/detay/kilit.hpp"
#include "protokol/sinyal.hpp"

namespace protokol {

// What ends a wait besides the awaited condition.
struct Vazgec {
    const Sinyal* birinci = nullptr;
    const Sinyal* ikinci = nullptr;
    std::optional<Zaman> sonAn;
};

// Gives up on `ctx` (its cancellation or its deadline) and on `ek`, if any.
inline Vazgec BaglamlaVazgec(const Baglam& ctx, const Sinyal* ek = nullptr) {
    return Vazgec{ek, ctx.IptalSinyali(), ctx.SonAn()};
}

enum class Bekleme : std::uint8_t {
    Hazir,          // the awaited condition came (and its action ran)
    BirinciSinyal,  // Vazgec::birinci was set
    IkinciSinyal,   // Vazgec::ikinci was set
    SureDoldu,      // Vazgec::sonAn passed
    Bitti,          // the primitive was finished and has nothing more
};

namespace detail {

// Wakes a primitive's waiters when a signal is set. Lock order: a signal's
// lock, then the primitive's mutex; a waiter holding the primitive's mutex
// only reads signals' atomic flags. The lock order of the whole library:
// belgeler/mimari.md, "Lock order".
class CvUyandirici final : public Dinleyici {
public:
    CvUyandirici(detail::Kilit& m, std::condition_variable& cv) noexcept : m_(m), cv_(cv) {}
    void Uyan() noexcept override {
        detail::KilitTut kilit(m_);
        cv_.notify_all();
    }

private:
    detail::Kilit& m_;
    std::condition_variable& cv_;
};

// `dene` runs under `m` and returns a Bekleme other than SureDoldu when the
// wait is over (Hazir or Bitti); std::nullopt to keep waiting. Tried once
// before any registration, so an uncontended wait costs one lock. The
// analysis cannot follow `m` into `dene`: it begins with `m.Tutuluyor()`.
template <class Dene>
Bekleme bekle(detail::Kilit& m, std::condition_variable& cv, const Vazgec& v, Dene&& dene) PROTOKOL_TUTMADAN(m) {
    {
        detail::KilitTut kilit(m);
        if (std::optional<Bekleme> b = dene()) return *b;
    }
    CvUyandirici u1(m, cv), u2(m, cv);
    const bool d1 = v.birinci != nullptr && v.birinci->Dinle(u1);
    const bool d2 = v.ikinci != nullptr && v.ikinci->Dinle(u2);
    Bekleme sonuc;
    {
        detail::KilitTut kilit(m);
        for (;;) {
            if (std::optional<Bekleme> b = dene()) {
                sonuc = *b;
                break;
            }
            if (v.birinci != nullptr && v.birinci->Kurulu()) {
                sonuc = Bekleme::BirinciSinyal;
                break;
            }
            if (v.ikinci != nullptr && v.ikinci->Kurulu()) {
                sonuc = Bekleme::IkinciSinyal;
                break;
            }
            if (v.sonAn) {
                if (Saat::now() >= *v.sonAn) {
                    sonuc = Bekleme::SureDoldu;
                    break;
                }
                kilit.BekleKadar(cv, *v.sonAn);
            } else {
                kilit.Bekle(cv);
            }
        }
    }
    // Unregister without holding `m`: a signal calls Uyan (which takes `m`)
    // while holding its own lock, which Birak takes.
    if (d1) v.birinci->Birak(u1);
    if (d2) v.ikinci->Birak(u2);
    return sonuc;
}

}  // namespace detail
}  // namespace protokol
