/*
 * Copies bytes held in memory out to a reader, each read resuming where the last stopped.
 */
#include "protokol/bellek_akis.hpp"

#include <algorithm>
#include <cstring>

namespace protokol {

std::pair<std::size_t, Err> BellekKaynak::Oku(std::span<char> tampon) {
    // Comes before the end test, so an empty buffer never gets `ErrAkisSonu`.
    if (tampon.empty()) return {0, Err()};
    if (konum_ == bayt_.size()) return {0, ErrAkisSonu};
    const std::size_t n = std::min(tampon.size(), bayt_.size() - konum_);
    std::memcpy(tampon.data(), bayt_.data() + konum_, n);
    konum_ += n;
    return {n, Err()};
}

}  // namespace protokol
