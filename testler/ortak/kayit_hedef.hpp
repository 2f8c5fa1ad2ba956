// A sink that keeps every write whole, for a test to read back. Any number
// of threads may write to it and read it at once.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protokol/akis.hpp"

namespace protokol::deneme {

class KayitHedef final : public Hedef {
public:
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        std::lock_guard<std::mutex> kilit(m_);
        yazilan_.emplace_back(bayt);
        return {bayt.size(), Err()};
    }
    std::vector<std::string> Yazilanlar() const {
        std::lock_guard<std::mutex> kilit(m_);
        return yazilan_;
    }
    // Everything written so far, in order, as one text.
    std::string Metin() const {
        std::string hepsi;
        for (const std::string& y : Yazilanlar()) hepsi += y;
        return hepsi;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> yazilan_;
};

}  // namespace protokol::deneme
