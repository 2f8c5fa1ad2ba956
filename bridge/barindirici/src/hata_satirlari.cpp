#include "hata_satirlari.hpp"

#include <thread>
#include <utility>

#include "protokol/fd_akis.hpp"
#include "sahip_akis.hpp"
#include "satir_bolucu.hpp"
#if !defined(_WIN32)
#include "olay_dongusu.hpp"
#endif

namespace protokol::detail {

namespace {

// The one thread that hands every plugin's lines to its receiver, in the
// order each plugin wrote them: the bridge's or the user's receiver, or the
// plugin's own file, none of which runs on the host's loop. No lock is held
// while a receiver runs, so a receiver that blocks (a full pipe as the
// bridge's standard error, a file on a stalled disk) holds up only the
// lines behind it, which then drop.
class Dagitici {
public:
    // Made at the first use and never destroyed: its thread may be inside
    // a receiver when the bridge exits.
    static Dagitici& Tek() {
        static Dagitici* d = new Dagitici();
        return *d;
    }

    void Ekle(std::shared_ptr<HataSatirlari::Durum> d, std::string satir) PROTOKOL_TUTMADAN(mu_) {
        {
            KilitTut k(mu_);
            kuyruk_.emplace_back(std::move(d), std::move(satir));
        }
        cv_.notify_one();
    }

private:
    Dagitici() { std::thread([this] { calis(); }).detach(); }

    void calis() PROTOKOL_TUTMADAN(mu_) {
        for (;;) {
            std::pair<std::shared_ptr<HataSatirlari::Durum>, std::string> is;
            {
                KilitTut k(mu_);
                while (kuyruk_.empty()) k.Bekle(cv_);
                is = std::move(kuyruk_.front());
                kuyruk_.pop_front();
            }
            teslim(*is.first, is.second);
        }
    }

    static void teslim(HataSatirlari::Durum& d, const std::string& satir) PROTOKOL_TUTMADAN(d.mu) {
        bool ver;
        {
            KilitTut k(d.mu);
            ver = d.teslimde = !d.kapali;
        }
        if (ver) {
            try {
                d.alici(satir);
            } catch (...) {  // a receiver's failure never stops the others
            }
        }
        {
            KilitTut k(d.mu);
            d.teslimde = false;
            --d.bekleyen;
            d.bekleyenBayt -= satir.size();
        }
        d.cv.notify_all();
    }

    Kilit mu_;
    std::condition_variable cv_;
    std::deque<std::pair<std::shared_ptr<HataSatirlari::Durum>, std::string>> kuyruk_ PROTOKOL_KORUR(mu_);
};

std::string atlananlar(std::size_t n) { return std::to_string(n) + " lines dropped: the receiver was slow"; }

}  // namespace

// On the reader's thread (the host's loop, on POSIX): only kept and
// queued here, never handed to a receiver.
void HataSatirlari::Durum::ver(std::string satir) {
    std::string bildirim;
    {
        KilitTut k(mu);
        if (saklanan > 0) {
            if (son.size() == saklanan) son.pop_front();
            son.push_back(satir);
        }
        if (!alici || kapali) return;
        if (bekleyenBayt + satir.size() > BekleyenSiniri) {
            ++atlanan;
            return;
        }
        if (atlanan > 0) {
            bildirim = atlananlar(std::exchange(atlanan, 0));
            ++bekleyen;
            bekleyenBayt += bildirim.size();
        }
        ++bekleyen;
        bekleyenBayt += satir.size();
    }
    if (!bildirim.empty()) Dagitici::Tek().Ekle(shared_from_this(), std::move(bildirim));
    Dagitici::Tek().Ekle(shared_from_this(), std::move(satir));
}

void HataSatirlari::Durum::sonlandi() {
    std::string bildirim;
    {
        KilitTut k(mu);
        bitti = true;
        if (atlanan > 0 && alici && !kapali) {  // told even past the bound: it is the last line
            bildirim = atlananlar(std::exchange(atlanan, 0));
            ++bekleyen;
            bekleyenBayt += bildirim.size();
        }
    }
    cv.notify_all();
    if (!bildirim.empty()) Dagitici::Tek().Ekle(shared_from_this(), std::move(bildirim));
}

HataSatirlari::HataSatirlari(int fd, std::size_t sinir, Alici alici, std::size_t saklanan, Alici dogrudan)
    : d_(std::make_shared<Durum>(dogrudan ? std::move(dogrudan) : std::move(alici), saklanan)) {
    try {
        Dagitici::Tek();
#if defined(_WIN32)
        std::thread([d = d_, fd, sinir] {
            FdKaynak kaynak(fd);
            SatirBolucu bolucu(sinir);
            auto ver = [&d](std::string satir) { d->ver(std::move(satir)); };
            char tampon[4096];
            for (;;) {
                auto [n, hata] = kaynak.Oku(tampon);
                bolucu.Ekle(std::string_view(tampon, n), ver);
                if (hata) break;
            }
            bolucu.Bitir(ver);
            fdKapat(fd);
            d->sonlandi();
        }).detach();
#else
        // The lines are cut on the host's loop, which reads every plugin's
        // standard error, and queued for the delivering thread.
        auto bolucu = std::make_shared<SatirBolucu>(sinir);
        auto ver = [d = d_.get()](std::string satir) { d->ver(std::move(satir)); };
        OlayDongusu::Tek().Oku(
            fd, [bolucu, ver](std::string_view parca) { bolucu->Ekle(parca, ver); },
            [d = d_, bolucu, ver] {
                bolucu->Bitir(ver);
                d->sonlandi();
            });
#endif
    } catch (...) {
        fdKapat(fd);
        throw;
    }
}

HataSatirlari::~HataSatirlari() {
    KilitTut k(d_->mu);
    d_->kapali = true;
    const auto sonAn = std::chrono::steady_clock::now() + teslimSiniri;
    while (d_->teslimde)
        if (k.BekleKadar(d_->cv, sonAn) == std::cv_status::timeout) break;
}

std::vector<std::string> HataSatirlari::Son() const {
    KilitTut k(d_->mu);
    return {d_->son.begin(), d_->son.end()};
}

bool HataSatirlari::SonunuBekle(std::chrono::milliseconds sure) const {
    KilitTut k(d_->mu);
    const auto sonAn = std::chrono::steady_clock::now() + sure;
    while (!d_->sonunda())
        if (k.BekleKadar(d_->cv, sonAn) == std::cv_status::timeout) return d_->sonunda();
    return true;
}

}  // namespace protokol::detail
