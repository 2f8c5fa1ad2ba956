// Internal to the traced streams: splits the frames out of the bytes of one
// direction by the codec's own header rules, and reports them to a tracer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "protokol/cerceve.hpp"
#include "protokol/hata.hpp"
#include "protokol/izci.hpp"

namespace protokol::detail {

class cerceveAyirici {
public:
    cerceveAyirici(std::shared_ptr<Izci> izci, IzYonu yon) : izci_(std::move(izci)), yon_(yon) {}
    void besle(std::string_view bayt);
    // The stream ended or failed; `kalan` as `IzOlayi::boy` of `Son`.
    void son(Err hata, std::size_t kalan);
    // Bytes of the frame begun and not yet whole.
    std::size_t yarim() const noexcept;

private:
    enum class durum { baslik, govde, bozuk };
    void reddet(CerceveKusuru k, std::string_view kalan);
    void kisaEkle(std::string& s, std::string_view b) const;
    void sifirla();

    const std::shared_ptr<Izci> izci_;
    const IzYonu yon_;
    // bozuk: a header was refused; every later byte is outside any frame.
    durum durum_ = durum::baslik;
    std::string satir_;       // the header line so far, at most a header line's limit
    std::string baslik_;      // the header block's first bytes
    std::size_t baslikBoyu_ = 0;
    std::int64_t uzunluk_ = -1;
    std::size_t kalan_ = 0;   // body bytes still to come
    std::string govde_;       // the body's first bytes
    std::size_t govdeBoyu_ = 0;
};

}  // namespace protokol::detail
