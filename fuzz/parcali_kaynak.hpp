// A byte source that hands out its bytes in pieces whose sizes come from
// the fuzzer's input, so that every split of a frame across reads is tried.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protokol/akis.hpp"

namespace fuzz {

class ParcaliKaynak final : public protokol::Kaynak {
public:
    ParcaliKaynak(std::string bayt, std::vector<std::uint8_t> boylar)
        : bayt_(std::move(bayt)), boylar_(std::move(boylar)) {}

    std::pair<std::size_t, protokol::Err> Oku(std::span<char> tampon) override {
        if (tampon.empty()) return {0, protokol::Err()};
        if (konum_ == bayt_.size()) return {0, protokol::ErrAkisSonu};
        std::size_t n = boylar_.empty() ? 4096 : boylar_[sira_++ % boylar_.size()] + 1;
        n = std::min({n, tampon.size(), bayt_.size() - konum_});
        std::memcpy(tampon.data(), bayt_.data() + konum_, n);
        konum_ += n;
        return {n, protokol::Err()};
    }

private:
    std::string bayt_;
    std::vector<std::uint8_t> boylar_;  // read sizes, minus one, used in turn
    std::size_t sira_ = 0;
    std::size_t konum_ = 0;
};

}  // namespace fuzz
