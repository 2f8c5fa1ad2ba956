// The frame decoder: `Oku` reads one frame and decodes its body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "baslik.hpp"
#include "govde.hpp"
#include "protokol/cerceve.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

namespace {

// Bodies from this size on are cut before their large value when read; a
// smaller one costs little to move.
constexpr std::size_t bolmeEsigi = 64 * 1024;
// A body's buffer is at first at most this large, and takes the body's
// whole length only once that much of it has come: a peer that announces
// 4 MiB and sends a few bytes holds this much, not 4 MiB. The growth costs
// one move of this many bytes.
constexpr std::size_t ilkGovdeTamponu = 256 * 1024;

}  // namespace

std::pair<Mesaj, Err> Oku(TamponluOkuyucu& r) {
    CerceveKusuru kusur;
    return Oku(r, kusur);
}

std::pair<Mesaj, Err> Oku(TamponluOkuyucu& r, CerceveKusuru& kusur) {
    // Only the refusals below set a fault, so a frame read whole costs one store.
    kusur = CerceveKusuru::Yok;
    auto reddet = [&kusur](CerceveKusuru k) {
        kusur = k;
        return std::pair<Mesaj, Err>{Mesaj{}, ErrCerceve};
    };
    std::int64_t uzunluk = -1;  // -1: no Content-Length line yet
    std::string yedek;          // holds a line only when the buffer is too small for it
    for (;;) {
        auto [satir, hata] = r.SatirOku(static_cast<std::size_t>(MaksBaslikSatiri), yedek);
        if (hata == ErrSatirSiniri) return reddet(CerceveKusuru::SatirCokUzun);
        if (hata) return {Mesaj{}, hata};
        const baslikTuru tur = baslikSatiri(satir, uzunluk);
        if (tur == baslikTuru::bos) break;  // the empty line ends the header block
        if (tur == baslikTuru::gecersiz) return reddet(CerceveKusuru::UzunlukGecersiz);
    }
    if (uzunluk < 0) return reddet(CerceveKusuru::UzunlukYok);
    if (uzunluk > MaksMesaj) return reddet(CerceveKusuru::UzunlukSiniriAsiyor);

    const auto n = static_cast<std::size_t>(uzunluk);
    // Nothing is allocated for the body before its first byte has come: a
    // peer that announces a length and sends nothing costs nothing.
    if (n > 0) {
        if (Err hata = r.EnAzBirBayt()) return {Mesaj{}, hata};
    }
    Mesaj m;
    if (const char* hazir = r.HazirsaAl(n)) {
        // Already buffered: decoded in place, without a body buffer.
        if (!govdeCoz(std::string_view(hazir, n), m)) return reddet(CerceveKusuru::GovdeGecersiz);
    } else {
        // The body's first bytes are buffered. A large body is cut before the
        // value that starts past them (see bolmeNoktasi), so that this
        // value, most often the result or the params, starts a buffer that
        // it then takes over as it is, without being moved to its front.
        const std::size_t k = r.Tamponda();
        const char* onEk = r.HazirsaAl(k);
        const std::size_t bol = n >= bolmeEsigi ? bolmeNoktasi(std::string_view(onEk, k)) : 0;
        const std::string bas(onEk, bol);
        const std::size_t boy = n - bol;
        std::string govde(std::min(boy, std::max(k - bol, ilkGovdeTamponu)), '\0');
        std::memcpy(govde.data(), onEk + bol, k - bol);
        for (std::size_t dolu = k - bol; dolu < boy; dolu = govde.size()) {
            if (dolu == govde.size()) govde.resize(boy);
            if (Err hata = r.TamOku(std::span<char>(govde.data() + dolu, govde.size() - dolu)))
                return {Mesaj{}, hata == ErrAkisSonu ? ErrBeklenmeyenAkisSonu : hata};  // the body had begun
        }
        if (!govdeCoz(bas, govde, m, &govde)) return reddet(CerceveKusuru::GovdeGecersiz);
    }
    return {std::move(m), Err()};
}

}  // namespace protokol
