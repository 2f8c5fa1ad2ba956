// A plugin's life: its runs one after another, the watching thread that
// ends a run in order once it has ended and starts the next, the start and
// the stop. The state record is in eklenti_ici.hpp, its moves in hal.hpp;
// the order of `yonetim` and `mu`, with the rest of the library's, is in
// belgeler/mimari.md, "Lock order".
#include "eklenti_ici.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#if !defined(_WIN32)
#include "olay_dongusu.hpp"
#endif

namespace protokol {

using namespace std::chrono_literals;

thread_local detail::KendiIpligi* detail::KendiIpligi::ust_ = nullptr;

Eklenti::Eklenti(EklentiAyarlari a) : ic_(std::make_shared<Ic>(std::move(a))) {}

Eklenti& Eklenti::operator=(Eklenti&& o) noexcept {
    if (this != &o) {
        { Eklenti eski(std::move(*this)); }  // stopped, as by its destructor
        ic_ = std::move(o.ic_);
    }
    return *this;
}

Eklenti::~Eklenti() {
    if (!ic_) return;  // moved from
    const std::shared_ptr<Ic> ic = ic_;
    Durdur();
    // Destroyed from a state callback: the thread it runs on returns once
    // the callback does, and the shared state lives until then.
    if (!ic->kendiIpligi()) {
        {
            detail::KilitTut y(ic->yonetim);
            ic->gozcuyuBekle();
        }
        ic->bildirimleriBekle();
    }
}

Err Eklenti::Baslat() {
    const std::shared_ptr<Ic> ic = ic_;  // this object may be destroyed by a callback below
    if (ic->kendiIpligi()) return ErrKendiCagrisinda;
    Err hata;
    {
        detail::KilitTut y(ic->yonetim);
        const KendiIpligi isaret(ic.get(), true);
        hata = ic->baslatYonetimde();
    }
    ic->bildir();  // the changes the start made, now that `yonetim` is free
    return hata;
}

Err Eklenti::Ic::baslatYonetimde() {
    Ic* ic = this;
    Baglam durdurma;
    if (!ic->gec(Hal::IlkBaslangic, nullptr, [&] {
            ic->mu.Tutuluyor();
            ic->bitisler.clear();
            ic->durdurma = IptalIle(Baglam::Arka());
            durdurma = ic->durdurma.first;
        }))
        return Err();  // it runs, or waits to restart: left as it is
    ic->gozcuyuBekle();  // a previous life's, which has returned
    auto [c, hata] = ic->baslat(durdurma);
    if (hata) {
        BitisNedeni n = detail::baslamaBitisi(hata);
        const bool yeniden = ic->a.ilkHatadaYenidenBaslat && ic->a.yenidenBaslatma.kip != YenidenBaslatma::Kip::Kapali;
        if (ic->bitisleGec(yeniden ? Hal::Bitti : Hal::Durduruldu, n) && yeniden && !ic->gozcuBaslat(nullptr, n))
            ic->gec(Hal::Durduruldu, &n);
        return hata;
    }
    std::shared_ptr<detail::Calisma> calisma = std::move(c);
    if (!ic->gec(Hal::Hazir, nullptr, [&] {
            ic->mu.Tutuluyor();
            ic->eklentiAdi = calisma->eklentiAdi;
            ic->calisma = calisma;
        })) {
        // A stop came meanwhile, from a state callback on another thread.
        detail::calismaBitir(*calisma, ic->a, true);
        return Err();
    }
    const bool hemen = ic->a.cerceveSuresi.count() > 0 || !ic->sondaIzle(calisma);
    if (hemen && !ic->gozcuBaslat(calisma, BitisNedeni{})) {
        // Nothing could watch the run: it ends here, and the start fails.
        std::shared_ptr<detail::Calisma> bizim;
        {
            detail::KilitTut k(ic->mu);
            if (ic->calisma == calisma) bizim = std::move(ic->calisma);
        }
        hata = Sar(SistemHatasi(static_cast<int>(std::errc::resource_unavailable_try_again)),
                   "eklenti: " + ic->a.ad + " baslatilamadi");
        if (bizim) {
            BitisNedeni n = detail::calismaBitir(*bizim, ic->a, true);
            ic->gec(Hal::Duruyor);
            ic->bitisleGec(Hal::Durduruldu, n);
        }
        return hata;
    }
    return Err();
}

bool Eklenti::Ic::gozcuBaslat(std::shared_ptr<detail::Calisma> c, BitisNedeni n) {
    auto bitti = [this] {
        {
            detail::KilitTut k(gozcuMu);
            --gozcular;
        }
        gozcuCv.notify_all();
    };
    {
        detail::KilitTut k(gozcuMu);
        ++gozcular;
    }
    try {
        std::thread([ben = shared_from_this(), c = std::move(c), n = std::move(n), bitti]() mutable {
            ben->gozle(std::move(c), std::move(n));
            bitti();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        bitti();
        return false;
    }
}

// A run that ends while no thread can be had stays as it is, its calls
// failing, until `Durdur` ends it. The listener runs under the signal's
// lock: on POSIX it hands the thread's start to the host's loop; on
// Windows, which has no loop, it starts the thread there.
bool Eklenti::Ic::sondaIzle(const std::shared_ptr<detail::Calisma>& c) {
    c->sonda.f = [w = weak_from_this(), wc = std::weak_ptr<detail::Calisma>(c)] {
        auto baslat = [w, wc] {
            auto ic = w.lock();
            auto c = wc.lock();
            if (ic && c) ic->gozcuBaslat(std::move(c), BitisNedeni{});
        };
#if defined(_WIN32)
        baslat();
#else
        detail::OlayDongusu::Tek().Sonra(std::move(baslat));
#endif
    };
    return c->son.Dinle(c->sonda);
}

Hal Eklenti::Ic::karar(const BitisNedeni& n, std::chrono::milliseconds& bekleme) {
    const YenidenBaslatma& p = a.yenidenBaslatma;
    const bool yeniden = p.kip == YenidenBaslatma::Kip::Daima || (p.kip == YenidenBaslatma::Kip::HataHalinde && n.Hata());
    if (!yeniden) return Hal::Durduruldu;
    const Zaman simdi = Saat::now();
    while (!bitisler.empty() && simdi - bitisler.front() >= p.pencere) bitisler.pop_front();
    bitisler.push_back(simdi);
    if (static_cast<int>(bitisler.size()) >= p.enCokBitis) return Hal::Vazgecildi;
    bekleme = p.Bekleme(static_cast<int>(bitisler.size()));
    return Hal::Bekliyor;
}

void Eklenti::Ic::gozle(std::shared_ptr<detail::Calisma> c, BitisNedeni n) {
    const KendiIpligi isaret(this, false);
    for (;;) {
        if (c) {
            detail::calismayiBekle(*c, a);
            {
                detail::KilitTut k(mu);
                if (calisma != c) return;  // `Durdur` took it, and ends it
                calisma = nullptr;
            }
            n = detail::calismaBitir(*c, a, false);
            c.reset();
            {
                detail::KilitTut k(mu);
                sonBitis = n;
            }
            if (!gec(Hal::Bitti, &n)) return;
        }
        // The policy decides in the hold that makes its move: a stop that
        // came meanwhile leaves the ends it counts as they were.
        std::chrono::milliseconds bekleme{};
        Hal sonraki = Hal::Durduruldu;
        if (!gecBul(
                [&]() -> std::optional<Hal> {
                    mu.Tutuluyor();
                    if (hal != Hal::Bitti) return std::nullopt;
                    return sonraki = karar(n, bekleme);
                },
                &n) ||
            sonraki != Hal::Bekliyor)
            return;
        Baglam durdurmaBaglami;
        {
            detail::KilitTut k(mu);
            const Zaman sonAn = Saat::now() + bekleme;
            while (hal == Hal::Bekliyor)
                if (k.BekleKadar(cv, sonAn) == std::cv_status::timeout) break;
            durdurmaBaglami = durdurma.first;
        }
        if (!gec(Hal::Yeniden)) return;
        auto [yeni, hata] = baslat(durdurmaBaglami);
        if (hata) {
            n = detail::baslamaBitisi(hata);
            {
                detail::KilitTut k(mu);
                sonBitis = n;
            }
            if (!gec(Hal::Bitti, &n)) return;
            continue;
        }
        std::shared_ptr<detail::Calisma> y = std::move(yeni);
        if (!gec(Hal::Hazir, nullptr, [&] {
                mu.Tutuluyor();
                calisma = y;
                eklentiAdi = y->eklentiAdi;
                ++yenidenBaslama;
            })) {
            detail::calismaBitir(*y, a, true);  // a stop came during the start
            return;
        }
        // The run is watched from its end on by a thread started then.
        if (a.cerceveSuresi.count() == 0 && sondaIzle(y)) return;
        c = std::move(y);
    }
}

bool Eklenti::Ic::durdurmayiIste(std::shared_ptr<detail::Calisma>& c) {
    std::optional<Iptal> durdur;
    if (!gec(Hal::Duruyor, nullptr, [&] {
            mu.Tutuluyor();
            c = std::move(calisma);
            durdur = durdurma.second;
        }))
        return false;  // never started, stopped already, given up on, or being stopped
    (*durdur)();  // outside the lock, as every signal is set
    if (c) c->son.Kur();  // the watching thread returns
    return true;
}

void Eklenti::Ic::durdurmayiBitir(const std::shared_ptr<detail::Calisma>& c) {
    if (c) bitisleGec(Hal::Durduruldu, detail::calismaBitir(*c, a, true));
    else gec(Hal::Durduruldu);
}

std::optional<BitisNedeni> Eklenti::Durdur() {
    const std::shared_ptr<Ic> ic = ic_;  // this object may be destroyed by a callback below
    std::shared_ptr<detail::Calisma> c;
    // From a state callback: the stop is asked and the run taken is ended
    // here, but nothing waits for the thread the callback runs on (or the
    // lock a `Baslat` or `Durdur` under way there holds); that call or
    // thread sees the stop when the callback returns.
    if (ic->kendiIpligi()) {
        if (ic->durdurmayiIste(c)) ic->durdurmayiBitir(c);
        return ic->sonBitisi();
    }
    {
        detail::KilitTut y(ic->yonetim);
        const KendiIpligi isaret(ic.get(), true);
        if (ic->durdurmayiIste(c)) {
            ic->gozcuyuBekle();
            ic->durdurmayiBitir(c);
        }
    }
    ic->bildir();  // the changes the stop made, now that `yonetim` is free
    return ic->sonBitisi();
}

}  // namespace protokol
