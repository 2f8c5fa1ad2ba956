// Traced streams: a source and a sink that pass every byte through to the
// streams they wrap and report, beside it, each whole frame that passes,
// with the time since tracing began, its direction, its body length and its
// body. Give a connection one of each to see its traffic:
//
//   auto izci = std::make_shared<Izci>(IzYazici(std::make_shared<FdHedef>(2)));
//   auto i = Yeni(std::make_shared<IzliKaynak>(kaynak, izci),
//                 std::make_shared<IzliHedef>(hedef, izci));
//
// Frames are split out of the bytes by the codec's own header rules. Bytes
// that no frame can hold (a header the codec refuses, and everything after
// it in that direction) are reported as such, with the rule they broke.
// Whatever the bytes, a tracer keeps at most a header line and twice its
// limit of them.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "protokol/akis.hpp"
#include "protokol/detay/cerceve_ayirici.hpp"
#include "protokol/izci.hpp"

namespace protokol {

// Reads from `ic` and reports what it read. One reader at a time, as for
// any source; no lock is held while `ic` is read.
class IzliKaynak final : public Kaynak {
public:
    IzliKaynak(std::shared_ptr<Kaynak> ic, std::shared_ptr<Izci> izci);
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override;

private:
    const std::shared_ptr<Kaynak> ic_;
    detail::cerceveAyirici ayirici_;
};

// Reports what it is given, then writes it to `ic` in one write, so a frame
// still reaches `ic` whole and is reported before its answer can be. One
// writer at a time (a connection's writer thread); no lock is held while
// `ic` is written.
class IzliHedef final : public Hedef {
public:
    IzliHedef(std::shared_ptr<Hedef> ic, std::shared_ptr<Izci> izci);
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override;

private:
    const std::shared_ptr<Hedef> ic_;
    detail::cerceveAyirici ayirici_;
};

}  // namespace protokol
