// A plugin's life: its runs one after another, the watching thread that
// notices a run's end and starts the next, and the calls that go through
// whichever run is ready.
#include "protokol/eklenti.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "calisma.hpp"

namespace protokol {

using namespace std::chrono_literals;

namespace {

// When a call finds every pending place taken by calls made outside the
// host (through `Baglanti`), whose ends it is not told of, it looks again
// after this long.
constexpr auto yerYoklama = 20ms;

bool iptalEdildi(const Baglam& ctx) {
    const Sinyal* s = ctx.IptalSinyali();
    const auto son = ctx.SonAn();
    return s != nullptr && s->Kurulu() && !(son && Saat::now() >= *son);
}

// A context's end as a call's error: cancelled or past its deadline.
Err baglamHatasi(const Baglam& ctx) { return iptalEdildi(ctx) ? ErrIptalEdildi : ErrZamanAsimi; }

}  // namespace

struct Eklenti::Ic {
    explicit Ic(EklentiAyarlari ayarlar) : a(std::move(ayarlar)) {}

    const EklentiAyarlari a;

    // Serialises `Baslat` and `Durdur`, held for their whole run.
    std::mutex yonetim;

    mutable std::mutex mu;
    // Told of every change below and of every call's end (a pending place
    // may have come free).
    std::condition_variable cv;
    EklentiDurumu durum = EklentiDurumu::Durgun;
    // The ready run; null between runs. Whoever takes it out ends it: the
    // watching thread or `Durdur`, never both.
    std::shared_ptr<detail::Calisma> calisma;
    bool durdur = false;  // a stop was asked: no start or restart from now
    // A run has ended and the policy may start another: from the watching
    // thread's taking it out until a run is ready or none will be.
    bool yenilemede = false;
    std::optional<BitisNedeni> sonBitis;
    std::string eklentiAdi;
    int yenidenBaslama = 0;
    std::deque<Zaman> bitisler;  // the ends within the policy's window, oldest first
    std::optional<Kapsama> kapsama;  // the last run's
    std::thread gozcu;           // watches the ready run; started by `Baslat`

    void bildir(EklentiDurumu d, const BitisNedeni* n) const {
        if (a.durumDegisti) a.durumDegisti(a.ad, d, n);
    }
    void gecis(EklentiDurumu d, const BitisNedeni* n = nullptr) {
        {
            std::lock_guard<std::mutex> k(mu);
            durum = d;
        }
        cv.notify_all();
        bildir(d, n);
    }
    // The watching thread's body, from the ready run `c` on.
    void gozle(std::shared_ptr<detail::Calisma> c);
    // Within the lock: records an end and tells what comes next.
    EklentiDurumu sonraki(const BitisNedeni& n, std::chrono::milliseconds& bekleme);
    // Waits until `hazir()` or `ctx` ends; false in the latter case.
    template <class F>
    bool bekle(std::unique_lock<std::mutex>& k, const Baglam& ctx, F hazir);
    // Starts a run, noting its containment.
    std::pair<std::unique_ptr<detail::Calisma>, Err> baslat() {
        return detail::calismaBaslat(a, [this](Kapsama k) {
            std::lock_guard<std::mutex> kilit(mu);
            kapsama = k;
        });
    }
    void gozcuyuBekle() {
        if (gozcu.joinable() && gozcu.get_id() != std::this_thread::get_id()) gozcu.join();
    }
};

// Wakes the waits of `bekle` when the caller's context is cancelled.
namespace {
class CvUyandirici final : public Dinleyici {
public:
    CvUyandirici(std::mutex& mu, std::condition_variable& cv) noexcept : mu_(mu), cv_(cv) {}
    void Uyan() noexcept override {
        { std::lock_guard<std::mutex> k(mu_); }  // the waiter is inside its wait, or has not checked yet
        cv_.notify_all();
    }

private:
    std::mutex& mu_;
    std::condition_variable& cv_;
};
}  // namespace

template <class F>
bool Eklenti::Ic::bekle(std::unique_lock<std::mutex>& k, const Baglam& ctx, F hazir) {
    // The listener is registered and removed outside the lock: its `Uyan`
    // takes the lock under the context's own.
    CvUyandirici u(mu, cv);
    const Sinyal* s = ctx.IptalSinyali();
    k.unlock();
    const bool dinliyor = s != nullptr && s->Dinle(u);
    k.lock();
    const auto son = ctx.SonAn();
    bool oldu;
    for (;;) {
        if ((oldu = hazir()) || ctx.Bitti()) break;
        if (son) cv.wait_until(k, *son);
        else cv.wait(k);
    }
    if (dinliyor) {
        k.unlock();
        s->Birak(u);
        k.lock();
    }
    return oldu;
}

Eklenti::Eklenti(EklentiAyarlari a) : ic_(std::make_unique<Ic>(std::move(a))) {}

Eklenti::~Eklenti() {
    Durdur();
    if (ic_->gozcu.joinable()) ic_->gozcu.detach();  // stopped from its own callback: it returns at once
}

Err Eklenti::Baslat() {
    Ic& ic = *ic_;
    std::lock_guard<std::mutex> y(ic.yonetim);
    {
        std::lock_guard<std::mutex> k(ic.mu);
        if (ic.durum != EklentiDurumu::Durgun && ic.durum != EklentiDurumu::Durduruldu &&
            ic.durum != EklentiDurumu::Vazgecildi)
            return Err();
        ic.durdur = false;
        ic.bitisler.clear();
    }
    ic.gozcuyuBekle();  // a previous life's, which has returned
    ic.gecis(EklentiDurumu::Basliyor);
    auto [c, hata] = ic.baslat();
    if (hata) {
        BitisNedeni n = detail::baslamaBitisi(hata);
        {
            std::lock_guard<std::mutex> k(ic.mu);
            ic.sonBitis = n;
        }
        ic.gecis(EklentiDurumu::Durduruldu, &n);
        return hata;
    }
    std::shared_ptr<detail::Calisma> calisma = std::move(c);
    {
        std::lock_guard<std::mutex> k(ic.mu);
        ic.eklentiAdi = calisma->eklentiAdi;
        ic.calisma = calisma;
    }
    ic.gecis(EklentiDurumu::Hazir);
    ic.gozcu = std::thread([&ic, calisma] { ic.gozle(calisma); });
    return Err();
}

EklentiDurumu Eklenti::Ic::sonraki(const BitisNedeni& n, std::chrono::milliseconds& bekleme) {
    const YenidenBaslatma& p = a.yenidenBaslatma;
    if (durdur) return EklentiDurumu::Durduruldu;
    const bool yeniden = p.kip == YenidenBaslatma::Kip::Daima || (p.kip == YenidenBaslatma::Kip::HataHalinde && n.Hata());
    if (!yeniden) return EklentiDurumu::Durduruldu;
    const Zaman simdi = Saat::now();
    while (!bitisler.empty() && simdi - bitisler.front() >= p.pencere) bitisler.pop_front();
    bitisler.push_back(simdi);
    if (static_cast<int>(bitisler.size()) >= p.enCokBitis) return EklentiDurumu::Vazgecildi;
    bekleme = p.Bekleme(static_cast<int>(bitisler.size()));
    return EklentiDurumu::YenidenBasliyor;
}

void Eklenti::Ic::gozle(std::shared_ptr<detail::Calisma> c) {
    for (;;) {
        c->son.Bekle();
        {
            std::lock_guard<std::mutex> k(mu);
            if (durdur || calisma != c) return;  // `Durdur` ends the run
            calisma = nullptr;
            durum = EklentiDurumu::Bitti;
            yenilemede = a.yenidenBaslatma.kip != YenidenBaslatma::Kip::Kapali;
        }
        cv.notify_all();
        BitisNedeni n = detail::calismaBitir(*c, a, false);
        c.reset();
        bildir(EklentiDurumu::Bitti, &n);
        // Start again, as the policy says, until a run is ready.
        for (;;) {
            std::chrono::milliseconds bekleme{};
            EklentiDurumu d;
            {
                std::lock_guard<std::mutex> k(mu);
                sonBitis = n;
                d = sonraki(n, bekleme);
                yenilemede = d == EklentiDurumu::YenidenBasliyor;
            }
            gecis(d, &n);
            if (d != EklentiDurumu::YenidenBasliyor) return;
            {
                std::unique_lock<std::mutex> k(mu);
                if (cv.wait_for(k, bekleme, [&] { return durdur; })) return;
                durum = EklentiDurumu::Basliyor;
            }
            cv.notify_all();
            bildir(EklentiDurumu::Basliyor, nullptr);
            auto [yeni, hata] = baslat();
            if (!hata) {
                {
                    std::lock_guard<std::mutex> k(mu);
                    if (!durdur) {
                        c = std::move(yeni);
                        calisma = c;
                        eklentiAdi = c->eklentiAdi;
                        ++yenidenBaslama;
                        yenilemede = false;
                        durum = EklentiDurumu::Hazir;
                    }
                }
                if (yeni) {  // a stop came during the start
                    detail::calismaBitir(*yeni, a, true);
                    return;
                }
                cv.notify_all();
                bildir(EklentiDurumu::Hazir, nullptr);
                break;
            }
            n = detail::baslamaBitisi(hata);
            {
                std::lock_guard<std::mutex> k(mu);
                if (durdur) return;
                durum = EklentiDurumu::Bitti;
            }
            cv.notify_all();
            bildir(EklentiDurumu::Bitti, &n);
        }
    }
}

std::pair<std::string, Err> Eklenti::Cagir(const Baglam& ctx, std::string_view metot, const Deger& params) {
    Ic& ic = *ic_;
    for (;;) {
        std::shared_ptr<Istemci> i;
        {
            std::unique_lock<std::mutex> k(ic.mu);
            // A run whose connection has closed is over, though the watching
            // thread may not have taken it out yet: a call sent there would
            // only get `ErrKapali`.
            auto hazir = [&] { return ic.calisma != nullptr && !ic.calisma->baglanti->Bitti().Kurulu(); };
            auto yenileniyor = [&] {
                const bool bitiyor = ic.calisma != nullptr && ic.a.yenidenBaslatma.kip != YenidenBaslatma::Kip::Kapali;
                return (ic.yenilemede || bitiyor) && !ic.durdur;
            };
            if (!hazir()) {
                if (!yenileniyor()) return {std::string(), ErrCalismiyor};
                if (!ic.a.yenidenBaslarkenBekle) return {std::string(), ErrYenidenBasliyor};
                if (!ic.bekle(k, ctx, [&] { return hazir() || !yenileniyor(); })) {
                    if (ctx.Bitti()) return {std::string(), baglamHatasi(ctx)};
                    return {std::string(), ErrCalismiyor};
                }
            }
            i = ic.calisma->baglanti;
        }
        auto cevap = i->Cagir(ctx, metot, params);
        if (cevap.second != ErrMesgul) {
            ic.cv.notify_all();  // a place came free
            if (cevap.second == ErrZamanAsimi) cevap.second = baglamHatasi(ctx);
            return cevap;
        }
        // Every place is taken: wait for one of our calls to end, or look
        // again after a while for those made around the host.
        std::unique_lock<std::mutex> k(ic.mu);
        const auto son = ctx.SonAn();
        ic.cv.wait_until(k, son ? std::min(*son, Saat::now() + yerYoklama) : Saat::now() + yerYoklama);
        if (ctx.Bitti()) return {std::string(), baglamHatasi(ctx)};
    }
}

Err Eklenti::Bildir(std::string_view metot, const Deger& params) {
    std::shared_ptr<Istemci> i = Baglanti();
    if (i) return i->Bildir(metot, params);
    std::lock_guard<std::mutex> k(ic_->mu);
    return ic_->yenilemede && !ic_->durdur ? ErrYenidenBasliyor : ErrCalismiyor;
}

std::optional<BitisNedeni> Eklenti::Durdur() {
    Ic& ic = *ic_;
    std::lock_guard<std::mutex> y(ic.yonetim);
    std::shared_ptr<detail::Calisma> c;
    {
        std::lock_guard<std::mutex> k(ic.mu);
        if (ic.durum == EklentiDurumu::Durgun) return std::nullopt;
        ic.durdur = true;
        ic.yenilemede = false;
        c = std::move(ic.calisma);
    }
    ic.cv.notify_all();
    if (c) c->son.Kur();  // the watching thread returns
    ic.gozcuyuBekle();
    if (c) {
        BitisNedeni n = detail::calismaBitir(*c, ic.a, true);
        {
            std::lock_guard<std::mutex> k(ic.mu);
            ic.sonBitis = n;
        }
        ic.gecis(EklentiDurumu::Durduruldu, &n);
    } else {
        bool degisti;
        {
            std::lock_guard<std::mutex> k(ic.mu);
            degisti = ic.durum != EklentiDurumu::Durduruldu && ic.durum != EklentiDurumu::Vazgecildi;
        }
        if (degisti) ic.gecis(EklentiDurumu::Durduruldu, nullptr);
    }
    std::lock_guard<std::mutex> k(ic.mu);
    return ic.sonBitis;
}

const std::string& Eklenti::Ad() const noexcept { return ic_->a.ad; }

EklentiDurumu Eklenti::Durum() const {
    std::lock_guard<std::mutex> k(ic_->mu);
    return ic_->durum;
}

std::string Eklenti::EklentiAdi() const {
    std::lock_guard<std::mutex> k(ic_->mu);
    return ic_->eklentiAdi;
}

std::optional<BitisNedeni> Eklenti::SonBitis() const {
    std::lock_guard<std::mutex> k(ic_->mu);
    return ic_->sonBitis;
}

int Eklenti::YenidenBaslamaSayisi() const {
    std::lock_guard<std::mutex> k(ic_->mu);
    return ic_->yenidenBaslama;
}

std::optional<Kapsama> Eklenti::Kapsami() const {
    std::lock_guard<std::mutex> k(ic_->mu);
    return ic_->kapsama;
}

std::shared_ptr<Istemci> Eklenti::Baglanti() const {
    std::lock_guard<std::mutex> k(ic_->mu);
    return ic_->calisma ? ic_->calisma->baglanti : nullptr;
}

}  // namespace protokol
