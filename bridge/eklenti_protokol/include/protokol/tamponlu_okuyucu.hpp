// A buffered reader over a byte source, with the two reads the frame
// decoder needs: a bounded line read and an exact-length read.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "protokol/akis.hpp"

namespace protokol {

// Its errors, ErrSatirSiniri and ErrIlerlemeYok, are declared in hata.hpp.

// Not thread-safe: one reader at a time. It is itself a `Kaynak`, so a
// connection given one of at least 4096 bytes reads through it directly.
class TamponluOkuyucu final : public Kaynak {
public:
    static constexpr std::size_t VarsayilanBoyut = 4096;

    explicit TamponluOkuyucu(std::shared_ptr<Kaynak> kaynak,
                             std::size_t boyut = VarsayilanBoyut);

    // `kaynak` itself when it is a buffered reader of at least
    // `VarsayilanBoyut` bytes, otherwise a new one of that size over it.
    static std::shared_ptr<TamponluOkuyucu> Uzerine(std::shared_ptr<Kaynak> kaynak);

    std::size_t Boyut() const noexcept { return boyut_; }
    // Bytes buffered and not yet consumed.
    std::size_t Tamponda() const noexcept { return son_ - bas_; }

    // The bytes up to and including the next LF. Gives up with
    // `ErrSatirSiniri` as soon as more than `sinir` bytes came without one
    // (the reader then stands inside that line). If the stream ends or fails
    // first, returns the stream's error and drops the partial line.
    // The view stays valid until the next call on this reader; `yedek` holds
    // the line when it had to be gathered over several refills.
    std::pair<std::string_view, Err> SatirOku(std::size_t sinir, std::string& yedek);

    // Fills `hedef` completely, buffered bytes first. If the stream ends
    // first: `ErrAkisSonu` when no byte came, `ErrBeklenmeyenAkisSonu` when
    // some did; any other stream error unchanged.
    Err TamOku(std::span<char> hedef);

    // Waits until at least one byte is buffered; the stream's error if none
    // can come. Lets a reader hold off allocating until a peer sends.
    Err EnAzBirBayt();

    // The next `n` bytes as a view into the buffer, consumed, when they are
    // all buffered already; otherwise nullptr and nothing consumed. Lets a
    // decoder read a small body without copying it.
    const char* HazirsaAl(std::size_t n) noexcept;

    // Kaynak: buffered bytes first, then straight from the source.
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override;

private:
    // Reads once from the source into the free tail of the buffer, moving
    // unconsumed bytes to the front first when the tail is full.
    Err doldur();

    std::shared_ptr<Kaynak> kaynak_;
    std::unique_ptr<char[]> tampon_;
    std::size_t boyut_;
    // Unconsumed bytes are tampon_[bas_, son_); 0 <= bas_ <= son_ <= boyut_.
    std::size_t bas_ = 0;
    std::size_t son_ = 0;
    // An error the source reported together with bytes; given out once the
    // bytes before it have been consumed.
    Err bekleyenHata_;
};

}  // namespace protokol
