// A plugin's life: its runs one after another, the watching thread that
// ends a run in order once it has ended and starts the next, and the calls
// that go through whichever run is ready. The states and their moves are in hal.hpp; the
// order of `yonetim` and `mu`, with the rest of the library's, is in
// belgeler/mimari.md, "Lock order".
#include "protokol/eklenti.hpp"

#include <protokol/detay/kilit.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "calisma.hpp"
#include "kosul_uyandirici.hpp"
#include "hal.hpp"
#if !defined(_WIN32)
#include "olay_dongusu.hpp"
#endif

namespace protokol {

using namespace std::chrono_literals;
using detail::Hal;

namespace {

bool iptalEdildi(const Baglam& ctx) {
    const Sinyal* s = ctx.IptalSinyali();
    const auto son = ctx.SonAn();
    return s != nullptr && s->Kurulu() && !(son && Saat::now() >= *son);
}

// A context's end as a call's error: cancelled or past its deadline.
Err baglamHatasi(const Baglam& ctx) { return iptalEdildi(ctx) ? ErrIptalEdildi : ErrZamanAsimi; }

// `ErrKapali` for a call, with why the connection of run `c` closed:
// "eklenti: NAME closed its output: protokol: baglanti kapali". When the
// host closed it, the run had ended or was being stopped: the process's
// status tells which, if it is known yet.
Err kapanisHatasi(const std::string& ad, const detail::Calisma& c) {
    const Err neden = c.baglanti->KapanisNedeni();
    std::string ne;
    if (neden == ErrAkisSonu) {
        ne = "closed its output";
    } else if (neden == ErrCerceve) {
        ne = "sent a malformed frame (" + std::string(CerceveKusuruMetni(c.baglanti->KapanisKusuru())) + ")";
    } else if (neden) {
        ne = "failed: " + neden.Error();
    } else if (auto d = c.surec->Durum()) {
        ne = "ended (" + d->Metin() + ")";
    } else {
        ne = "was stopped or is restarting";
    }
    return Sar(ErrKapali, "eklenti: " + ad + " " + ne);
}
// Marks the calling thread, for the marker's scope, as one of a plugin's
// own: inside its `Baslat` or `Durdur` (`yonetim` held), on its watching
// thread, or delivering its state callbacks. Thread-local, so that a
// finished thread's id, which a new thread may get, marks nothing.
class KendiIpligi {
public:
    KendiIpligi(const void* sahip, bool yonetimde) noexcept : sahip_(sahip), yonetimde_(yonetimde), onceki_(ust_) {
        ust_ = this;
    }
    ~KendiIpligi() { ust_ = onceki_; }
    KendiIpligi(const KendiIpligi&) = delete;
    KendiIpligi& operator=(const KendiIpligi&) = delete;

    // Whether the calling thread is one of `sahip`'s own; with `yonetimde`,
    // one that holds its `yonetim`.
    static bool Icinde(const void* sahip, bool yonetimde = false) noexcept {
        for (const KendiIpligi* k = ust_; k != nullptr; k = k->onceki_)
            if (k->sahip_ == sahip && (k->yonetimde_ || !yonetimde)) return true;
        return false;
    }

private:
    const void* sahip_;
    bool yonetimde_;
    KendiIpligi* onceki_;
    static thread_local KendiIpligi* ust_;
};

thread_local KendiIpligi* KendiIpligi::ust_ = nullptr;

}  // namespace

// Shared by the object, the watching thread and each `Baslat` or `Durdur`
// under way: a callback that destroys the object leaves it to them.
struct Eklenti::Ic : std::enable_shared_from_this<Eklenti::Ic> {
    explicit Ic(EklentiAyarlari ayarlar) : a(std::move(ayarlar)) {
        if (!a.hataDosyasi.yol.empty())
            hataDosyasi = std::make_shared<detail::HataDosyasi>(a.hataDosyasi.yol, a.hataDosyasi.enCokBayt,
                                                                a.hataDosyasi.eskiSayisi);
    }
    // Ended by the last of its owners; the watching thread may be that one.
    const EklentiAyarlari a;
    std::shared_ptr<detail::HataDosyasi> hataDosyasi;  // with `a.hataDosyasi.yol`, shared by the runs

    // Serialises `Baslat` and `Durdur`, held for their whole run. No state
    // callback runs under it: the changes made meanwhile wait in
    // `bildirimler` until it is released.
    detail::Kilit yonetim PROTOKOL_ONCE_ALINIR(mu, gozcuMu, detail::HataSatirlari::Durum::mu);

    mutable detail::Kilit mu;
    // Told of every change below and of every call's end (a pending place
    // may have come free).
    std::condition_variable cv;
    Hal hal PROTOKOL_KORUR(mu) = Hal::Durgun;
    // The ready run, set only while `hal` is `Hazir` (or a stop or the
    // watching thread has yet to take it out). Whoever takes it out ends
    // it: the watching thread or `Durdur`, never both.
    std::shared_ptr<detail::Calisma> calisma PROTOKOL_KORUR(mu);
    // Done when a stop is asked: ends a start's handshake under way.
    std::pair<Baglam, Iptal> durdurma PROTOKOL_KORUR(mu) = IptalIle(Baglam::Arka());
    std::optional<BitisNedeni> sonBitis PROTOKOL_KORUR(mu);
    std::string eklentiAdi PROTOKOL_KORUR(mu);
    int yenidenBaslama PROTOKOL_KORUR(mu) = 0;
    std::deque<Zaman> bitisler PROTOKOL_KORUR(mu);  // the ends within the policy's window, oldest first
    std::optional<Kapsama> kapsama PROTOKOL_KORUR(mu);  // the last run's
    std::optional<YalitimDurumu> yalitim PROTOKOL_KORUR(mu);  // the last run's
    std::size_t cagrilar PROTOKOL_KORUR(mu) = 0;  // the host's calls under way, at most `a.enCokCagri`
    // The state changes not yet told to `durumDegisti`, in the order made,
    // and whether a thread is telling them (one at a time, so that the
    // order holds). Whoever makes a change tells them, once it holds
    // neither lock; a change made under `yonetim` is told when it is
    // released.
    struct Bildirim {
        EklentiDurumu durum;
        std::optional<BitisNedeni> neden;
    };
    std::deque<Bildirim> bildirimler PROTOKOL_KORUR(mu);
    bool bildiriliyor PROTOKOL_KORUR(mu) = false;
    // The watching threads under way, each detached. A ready run has none
    // (unless `cerceveSuresi` times its frames): one is started when the
    // run's end signal is set, and it is done with the run before it counts
    // itself out. Taken inside a run's end signal, never around another lock.
    detail::Kilit gozcuMu;
    std::condition_variable gozcuCv;
    int gozcular PROTOKOL_KORUR(gozcuMu) = 0;

    // The one way the state changes: to `hedef` if `izinli` allows it from
    // the state now, running `ek` under the lock with the change; then the
    // state callback, outside every lock of the object's (`bildir`). False,
    // and nothing done, otherwise. The analysis cannot follow the lock into
    // `ek`: it begins with `mu.Tutuluyor()`.
    bool gec(Hal hedef, const BitisNedeni* n = nullptr, const std::function<void()>& ek = {}) PROTOKOL_TUTMADAN(mu) {
        return gecBul([hedef] { return std::optional<Hal>(hedef); }, n, ek);
    }
    // `gec` to the state `hedefBul` names, asked in the same lock hold as
    // the move (it begins with `mu.Tutuluyor()`); nullopt: no move.
    bool gecBul(const std::function<std::optional<Hal>()>& hedefBul, const BitisNedeni* n = nullptr,
                const std::function<void()>& ek = {}) PROTOKOL_TUTMADAN(mu) {
        {
            detail::KilitTut k(mu);
            const std::optional<Hal> hedef = hedefBul();
            if (!hedef || !detail::izinli(hal, *hedef)) return false;
            hal = *hedef;
            if (ek) ek();
            if (a.durumDegisti)
                bildirimler.push_back({detail::gorunen(*hedef), n != nullptr ? std::optional(*n) : std::nullopt});
        }
        cv.notify_all();
        if (!KendiIpligi::Icinde(this, true)) bildir();
        return true;
    }
    // Tells the changes waiting, in order, unless another thread is telling
    // them (it tells these too). A callback may destroy the object.
    void bildir() PROTOKOL_TUTMADAN(mu) {
        const std::shared_ptr<Ic> ben = shared_from_this();
        const KendiIpligi isaret(this, false);
        {
            detail::KilitTut k(mu);
            if (bildiriliyor || bildirimler.empty()) return;
            bildiriliyor = true;
        }
        for (;;) {
            Bildirim b;
            {
                detail::KilitTut k(mu);
                if (bildirimler.empty()) {
                    bildiriliyor = false;
                    break;
                }
                b = std::move(bildirimler.front());
                bildirimler.pop_front();
            }
            try {
                a.durumDegisti(a.ad, b.durum, b.neden ? &*b.neden : nullptr);
            } catch (...) {  // the thread that made the change is not the callback's to fail
            }
        }
        cv.notify_all();
    }
    // Until no thread but this one tells state changes.
    void bildirimleriBekle() PROTOKOL_TUTMADAN(mu) {
        if (KendiIpligi::Icinde(this)) return;
        detail::KilitTut k(mu);
        while (bildiriliyor) k.Bekle(cv);
    }
    // `gec`, with `n` becoming the last end along with the change.
    bool bitisleGec(Hal hedef, const BitisNedeni& n) PROTOKOL_TUTMADAN(mu) {
        return gec(hedef, &n, [&] {
            mu.Tutuluyor();
            sonBitis = n;
        });
    }

    // A call may expect a run soon: one has ended or is being started again.
    bool yenileniyor() const PROTOKOL_GEREKTIRIR(mu) {
        if (a.yenidenBaslatma.kip == YenidenBaslatma::Kip::Kapali) return false;
        return hal == Hal::Bitti || hal == Hal::Bekliyor || hal == Hal::Yeniden ||
               (hal == Hal::Hazir && !hazir());
    }
    // A run takes calls: ready, and its connection still open.
    bool hazir() const PROTOKOL_GEREKTIRIR(mu) {
        return hal == Hal::Hazir && calisma && !calisma->baglanti->Bitti().Kurulu();
    }

    // Starts a run, noting its containment; a stop ends its handshake.
    std::pair<std::unique_ptr<detail::Calisma>, Err> baslat(const Baglam& durdurmaBaglami) PROTOKOL_TUTMADAN(mu) {
        return detail::calismaBaslat(
            a, durdurmaBaglami,
            [this](const Surec& s) {
                detail::KilitTut kilit(mu);
                kapsama = s.Kapsami();
                yalitim = s.Yalitimi();
            },
            hataDosyasi);
    }
    // `Baslat`'s work, with `yonetim` held.
    Err baslatYonetimde() PROTOKOL_TUTMADAN(mu);
    // The policy's word on an end: the next state, and the back-off.
    Hal karar(const BitisNedeni& n, std::chrono::milliseconds& bekleme) PROTOKOL_GEREKTIRIR(mu);
    // The watching thread's body: the ready run `c`, or none after the end `n`.
    void gozle(std::shared_ptr<detail::Calisma> c, BitisNedeni n) PROTOKOL_TUTMADAN(mu);
    // Starts a watching thread; false when no thread can be had.
    bool gozcuBaslat(std::shared_ptr<detail::Calisma> c, BitisNedeni n) PROTOKOL_TUTMADAN(gozcuMu);
    // Has a watching thread started for ready run `c` when its end signal
    // is set. False when it is set already: the caller watches it.
    bool sondaIzle(const std::shared_ptr<detail::Calisma>& c);
    // One wait on `cv`, with `mu` held by `k`: until a change is told or
    // `ctx` ends (its cancellation wakes it through a `BaglamUyandirici`
    // the caller holds). False, without waiting, once `ctx` has ended.
    bool degisimBekle(detail::KilitTut& k, const Baglam& ctx) PROTOKOL_GEREKTIRIR(mu) {
        if (ctx.Bitti()) return false;
        if (const auto son = ctx.SonAn()) k.BekleKadar(cv, *son);
        else k.Bekle(cv);
        return true;
    }
    // A stop's first half: the state becomes `Duruyor`, the ready run is
    // taken out into `c` and told to end, and a start's handshake under way
    // ends. False, and nothing done, when there is nothing to stop.
    bool durdurmayiIste(std::shared_ptr<detail::Calisma>& c) PROTOKOL_TUTMADAN(mu);
    // Its second half: ends the run taken out, if any; `Durduruldu`.
    void durdurmayiBitir(const std::shared_ptr<detail::Calisma>& c) PROTOKOL_TUTMADAN(mu);
    std::optional<BitisNedeni> sonBitisi() const PROTOKOL_TUTMADAN(mu) {
        detail::KilitTut k(mu);
        return sonBitis;
    }
    // The caller is inside this plugin's `Baslat` or `Durdur`, on its
    // watching thread, or in one of its state callbacks.
    bool kendiIpligi() const { return KendiIpligi::Icinde(this); }
    // Waits until no watching thread is under way. Never on one of them
    // (a state callback there): the callers check `kendiIpligi` first.
    void gozcuyuBekle() PROTOKOL_TUTMADAN(gozcuMu) {
        detail::KilitTut k(gozcuMu);
        while (gozcular > 0) k.Bekle(gozcuCv);
    }
};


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

std::pair<std::string, Err> Eklenti::Cagir(const Baglam& ctx, std::string_view metot, const Deger& params) {
    const std::shared_ptr<Ic> ic = ic_;
    // One of the `enCokCagri` places of the host's calls, held until the
    // call returns: what waits to be written to the plugin is bounded by
    // them. The place is taken under the lock the free one was seen under.
    {
        detail::BaglamUyandirici u(ctx, ic->mu, ic->cv);
        detail::KilitTut k(ic->mu);
        const std::size_t sinir = std::max<std::size_t>(ic->a.enCokCagri, 1);
        while (ic->cagrilar >= sinir)
            if (!ic->degisimBekle(k, ctx)) return {std::string(), baglamHatasi(ctx)};
        ++ic->cagrilar;
    }
    struct Yer {
        Ic& ic;
        ~Yer() {
            {
                detail::KilitTut k(ic.mu);
                --ic.cagrilar;
            }
            ic.cv.notify_all();
        }
    } yer{*ic};
    std::shared_ptr<detail::Calisma> c;  // the run the call goes to
    {
        detail::KilitTut k(ic->mu);
        if (ic->hazir()) c = ic->calisma;
        else if (!ic->yenileniyor()) return {std::string(), ErrCalismiyor};
        else if (!ic->a.yenidenBaslarkenBekle) return {std::string(), ErrYenidenBasliyor};
    }
    if (!c) {
        detail::BaglamUyandirici u(ctx, ic->mu, ic->cv);
        detail::KilitTut k(ic->mu);
        while (!ic->hazir() && ic->yenileniyor())
            if (!ic->degisimBekle(k, ctx)) return {std::string(), baglamHatasi(ctx)};
        if (!ic->hazir()) return {std::string(), ErrCalismiyor};
        c = ic->calisma;
    }
    // Pending places held by calls made around the host (through
    // `Baglanti`) are waited for within the context, woken as they end.
    auto cevap = c->baglanti->CagirYerBekle(ctx, metot, params);
    if (cevap.second == ErrZamanAsimi) cevap.second = baglamHatasi(ctx);
    if (cevap.second == ErrKapali) cevap.second = kapanisHatasi(ic->a.ad, *c);
    return cevap;
}

Err Eklenti::Bildir(std::string_view metot, const Deger& params) {
    std::shared_ptr<Istemci> i = Baglanti();
    if (i) return i->Bildir(metot, params);
    detail::KilitTut k(ic_->mu);
    return ic_->yenileniyor() ? ErrYenidenBasliyor : ErrCalismiyor;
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

const std::string& Eklenti::Ad() const noexcept { return ic_->a.ad; }

EklentiDurumu Eklenti::Durum() const {
    detail::KilitTut k(ic_->mu);
    return detail::gorunen(ic_->hal);
}

std::string Eklenti::EklentiAdi() const {
    detail::KilitTut k(ic_->mu);
    return ic_->eklentiAdi;
}

std::optional<BitisNedeni> Eklenti::SonBitis() const {
    detail::KilitTut k(ic_->mu);
    return ic_->sonBitis;
}

int Eklenti::YenidenBaslamaSayisi() const {
    detail::KilitTut k(ic_->mu);
    return ic_->yenidenBaslama;
}

std::optional<Kapsama> Eklenti::Kapsami() const {
    detail::KilitTut k(ic_->mu);
    return ic_->kapsama;
}

std::optional<long> Eklenti::Kimlik() const {
    detail::KilitTut k(ic_->mu);
    if (!ic_->hazir()) return std::nullopt;
    return ic_->calisma->surec->Kimlik();
}

std::optional<YalitimDurumu> Eklenti::Yalitimi() const {
    detail::KilitTut k(ic_->mu);
    return ic_->yalitim;
}

std::shared_ptr<Istemci> Eklenti::Baglanti() const {
    detail::KilitTut k(ic_->mu);
    return ic_->calisma ? ic_->calisma->baglanti : nullptr;
}

}  // namespace protokol
