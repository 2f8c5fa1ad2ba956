// A plugin's state record (`Eklenti::Ic`), shared by the object, its
// watching thread and every call under way, with the one function through
// which its state changes (`gec`) and the telling of those changes to the
// state callback (`bildir`). The life cycle is in eklenti.cpp, the calls
// and the accessors in eklenti_cagri.cpp.
#pragma once

#include "protokol/eklenti.hpp"

#include <protokol/detay/kilit.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "calisma.hpp"
#include "hal.hpp"
#include "kosul_uyandirici.hpp"

namespace protokol {

namespace detail {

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
    static thread_local KendiIpligi* ust_;  // defined in eklenti.cpp
};

}  // namespace detail

using detail::Hal;
using detail::KendiIpligi;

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

}  // namespace protokol
