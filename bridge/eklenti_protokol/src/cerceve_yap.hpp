// Framing for the library's own senders.
#pragma once

#include <string>
#include <utility>

#include "protokol/mesaj.hpp"

namespace protokol {

// `Cerceve`, and with `hamlarHazir` for a record whose Params and Result
// the JSON writer has just made (see govdeYaz): Cagir, Yanitla and Bildir
// frame those without scanning them again.
std::pair<std::string, Err> cerceveYap(const Mesaj& m, bool hamlarHazir);

}  // namespace protokol
