// Traced streams: the bytes pass through whole, and each direction's frames
// are reported beside them.
#include "protokol/izli_akis.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace protokol {

IzliKaynak::IzliKaynak(std::shared_ptr<Kaynak> ic, std::shared_ptr<Izci> izci)
    : ic_(std::move(ic)), ayirici_(std::move(izci), IzYonu::Gelen) {}

std::pair<std::size_t, Err> IzliKaynak::Oku(std::span<char> tampon) {
    auto [n, hata] = ic_->Oku(tampon);
    ayirici_.besle(std::string_view(tampon.data(), n));
    if (hata) ayirici_.son(hata, ayirici_.yarim());
    return {n, hata};
}

IzliHedef::IzliHedef(std::shared_ptr<Hedef> ic, std::shared_ptr<Izci> izci)
    : ic_(std::move(ic)), ayirici_(std::move(izci), IzYonu::Giden) {}

std::pair<std::size_t, Err> IzliHedef::Yaz(std::string_view bayt) {
    // Reported before the write: the peer cannot answer a frame before it is
    // written, so a frame's report always comes before its answer's.
    ayirici_.besle(bayt);
    auto [n, hata] = ic_->Yaz(bayt);
    if (hata) ayirici_.son(hata, bayt.size() - std::min(n, bayt.size()));
    return {n, hata};
}

}  // namespace protokol
