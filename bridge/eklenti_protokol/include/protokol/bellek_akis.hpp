// In-memory streams: a source over fixed bytes and a sink that discards
// (the in-memory pipe is in bellek_boru.hpp).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "protokol/akis.hpp"

namespace protokol {

// Yields its bytes in order, then `ErrAkisSonu`.
class BellekKaynak final : public Kaynak {
public:
    explicit BellekKaynak(std::string bayt) : bayt_(std::move(bayt)) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override;

private:
    std::string bayt_;
    std::size_t konum_ = 0;  // next byte to give; konum_ <= bayt_.size()
};

// Takes every write at once, keeps nothing.
class AtikHedef final : public Hedef {
public:
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override { return {bayt.size(), Err()}; }
};

}  // namespace protokol
