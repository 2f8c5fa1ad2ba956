// A plugin's calls, which go through whichever run is ready, and what the
// object tells of its state.
#include "eklenti_ici.hpp"

#include <algorithm>

namespace protokol {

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
}  // namespace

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
