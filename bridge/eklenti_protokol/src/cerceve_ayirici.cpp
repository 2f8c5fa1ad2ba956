// Frames split out of the bytes of one traced direction, by the codec's own
// header rules.
#include "protokol/detay/cerceve_ayirici.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "baslik.hpp"
#include "protokol/sabitler.hpp"

namespace protokol::detail {

void cerceveAyirici::kisaEkle(std::string& s, std::string_view b) const {
    // Copies only what still fits under the trace limit: with a limit of 8 and 6 bytes held, 5
    // more add 2. The size test keeps the unsigned subtraction from wrapping.
    if (s.size() < izci_->Sinir()) s.append(b.substr(0, izci_->Sinir() - s.size()));
}

void cerceveAyirici::sifirla() {
    durum_ = durum::baslik;
    satir_.clear();
    baslik_.clear();
    baslikBoyu_ = 0;
    // -1 marks that no length line has come, which keeps an announced length of 0 distinct.
    uzunluk_ = -1;
    kalan_ = 0;
    govde_.clear();
    govdeBoyu_ = 0;
}

std::size_t cerceveAyirici::yarim() const noexcept {
    // Counts the bytes of a frame begun but not yet reported, by true size and not by the
    // shortened copies: a 21-byte header and 2 body bytes give 23. After a refusal the bytes were
    // already reported, hence 0.
    return durum_ == durum::bozuk ? 0 : baslikBoyu_ + govdeBoyu_;
}

// The header seen so far and `kalan` are bytes no frame holds; so is
// everything after them.
void cerceveAyirici::reddet(CerceveKusuru k, std::string_view kalan) {
    std::string bayt = std::move(baslik_);
    kisaEkle(bayt, kalan);
    IzOlayi o;
    o.tur = IzOlayi::Tur::CerceveDisi;
    o.yon = yon_;
    o.boy = baslikBoyu_ + kalan.size();
    o.bayt = bayt;
    o.kusur = k;
    sifirla();
    // Must follow `sifirla`, which goes back to `baslik`; from here on `besle` reports each piece
    // as outside a frame and looks for no new header.
    durum_ = durum::bozuk;
    izci_->bildir(o);
}

void cerceveAyirici::besle(std::string_view b) {
    while (!b.empty()) {
        if (durum_ == durum::bozuk) {
            IzOlayi o;
            o.tur = IzOlayi::Tur::CerceveDisi;
            o.yon = yon_;
            o.boy = b.size();
            o.bayt = b.substr(0, izci_->Sinir());
            izci_->bildir(o);
            return;
        }
        if (durum_ == durum::baslik) {
            const std::size_t lf = b.find('\n');
            const std::size_t al = lf == std::string_view::npos ? b.size() : lf + 1;
            // The codec refuses a line once more than its limit came without an LF.
            if (satir_.size() + al > static_cast<std::size_t>(MaksBaslikSatiri)) {
                // `b` goes in whole because this piece is not yet counted in `baslikBoyu_`; the
                // refusals below pass only what follows the counted line.
                return reddet(CerceveKusuru::SatirCokUzun, b);
            }
            // `satir_` gathers a line split over several calls in full, since it gets parsed;
            // `baslik_` is only the shortened copy for the trace.
            satir_.append(b.substr(0, al));
            kisaEkle(baslik_, b.substr(0, al));
            baslikBoyu_ += al;
            b.remove_prefix(al);
            if (lf == std::string_view::npos) return;
            const baslikTuru tur = baslikSatiri(satir_, uzunluk_);
            satir_.clear();
            if (tur == baslikTuru::gecersiz) return reddet(CerceveKusuru::UzunlukGecersiz, b);
            if (tur != baslikTuru::bos) continue;
            if (uzunluk_ < 0) return reddet(CerceveKusuru::UzunlukYok, b);
            if (uzunluk_ > MaksMesaj) return reddet(CerceveKusuru::UzunlukSiniriAsiyor, b);
            durum_ = durum::govde;
            kalan_ = static_cast<std::size_t>(uzunluk_);
        } else {
            const std::size_t al = std::min(kalan_, b.size());
            kisaEkle(govde_, b.substr(0, al));
            govdeBoyu_ += al;
            kalan_ -= al;
            b.remove_prefix(al);
        }
        // Tested after both branches, so that a frame of length 0 is reported with its empty line
        // even when `b` has run out.
        if (durum_ == durum::govde && kalan_ == 0) {
            IzOlayi o;
            o.tur = IzOlayi::Tur::Cerceve;
            o.yon = yon_;
            o.boy = govdeBoyu_;
            o.bayt = govde_;
            o.baslik = baslik_;
            o.baslikBoyu = baslikBoyu_;
            izci_->bildir(o);
            sifirla();
        }
    }
}

void cerceveAyirici::son(Err hata, std::size_t kalan) {
    IzOlayi o;
    o.tur = IzOlayi::Tur::Son;
    o.yon = yon_;
    o.boy = kalan;
    o.hata = std::move(hata);
    izci_->bildir(o);
}

}  // namespace protokol::detail
