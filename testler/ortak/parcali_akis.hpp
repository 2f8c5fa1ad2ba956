// Streams that cut what passes through them at random places: a source whose
// reads return at most a random number of bytes, and a sink that hands each
// write on in random pieces. Each is used by one thread at a time (a
// connection's reader, its writer), as streams are, and draws from its own
// seeded generator, so that a run can be repeated.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string_view>
#include <utility>

#include "protokol/akis.hpp"

namespace protokol::deneme {

class ParcaliKaynak final : public Kaynak {
public:
    ParcaliKaynak(std::shared_ptr<Kaynak> ic, std::uint64_t tohum, std::size_t enCok = 4096)
        : ic_(std::move(ic)), rng_(tohum), boy_(1, enCok) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        return ic_->Oku(tampon.first(std::min(tampon.size(), boy_(rng_))));
    }

private:
    std::shared_ptr<Kaynak> ic_;
    std::mt19937_64 rng_;
    std::uniform_int_distribution<std::size_t> boy_;
};

class ParcaliHedef final : public Hedef {
public:
    ParcaliHedef(std::shared_ptr<Hedef> ic, std::uint64_t tohum, std::size_t enCok = 4096)
        : ic_(std::move(ic)), rng_(tohum), boy_(1, enCok) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        std::size_t yazilan = 0;
        while (yazilan < bayt.size()) {
            auto [n, hata] = ic_->Yaz(bayt.substr(yazilan, boy_(rng_)));
            yazilan += n;
            if (hata) return {yazilan, hata};
        }
        return {yazilan, Err()};
    }

private:
    std::shared_ptr<Hedef> ic_;
    std::mt19937_64 rng_;
    std::uniform_int_distribution<std::size_t> boy_;
};

}  // namespace protokol::deneme
