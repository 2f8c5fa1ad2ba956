// What a start reports of its child's isolation, made into the public
// record (`YalitimDurumu`).
#pragma once

#include <protokol/surec.hpp>

namespace protokol::detail {

// The layers `y` asks of a child's own process (as the bits of
// `istenenKatmanlar`, on every platform).
unsigned istenenKatmanlar(const Yalitim& y) noexcept;

// `istenen`: the layers asked (`istenenKatmanlar`, with the watcher's when
// there is one); `rapor`: what the start told (`yalitimRaporu`).
YalitimDurumu yalitimDurumu(unsigned istenen, unsigned rapor);

// The layers that do not hold, by name, for an error or a note: "signals
// (Landlock ABI 2, 6 needed), ..."; "" when every one asked holds.
std::string eksikKatmanlar(const YalitimDurumu& d);

}  // namespace protokol::detail
