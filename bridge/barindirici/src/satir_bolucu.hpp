// A plugin's standard error cut into lines as it arrives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace protokol::detail {

// Each line without its LF (nor a CR before it); a line longer than
// `sinir` bytes in pieces of `sinir` bytes, each handed on once more of
// the line follows it. Holds at most `sinir` bytes of an unfinished line.
class SatirBolucu {
public:
    explicit SatirBolucu(std::size_t sinir) noexcept : sinir_(std::max<std::size_t>(sinir, 1)) {}

    // The bytes read next; `ver` gets each line or piece finished by them.
    template <class F>
    void Ekle(std::string_view parca, F&& ver) {
        while (!parca.empty()) {
            const std::size_t lf = parca.find('\n');
            const bool sonu = lf != std::string_view::npos;
            satir_.append(parca.substr(0, lf));
            parca.remove_prefix(sonu ? lf + 1 : parca.size());
            while (satir_.size() > sinir_) {
                ver(satir_.substr(0, sinir_));
                satir_.erase(0, sinir_);
            }
            if (!sonu) continue;
            if (!satir_.empty() && satir_.back() == '\r') satir_.pop_back();
            ver(std::exchange(satir_, std::string()));
        }
    }
    // The stream's end: the unfinished line, if any.
    template <class F>
    void Bitir(F&& ver) {
        if (!satir_.empty()) ver(std::exchange(satir_, std::string()));
    }

private:
    const std::size_t sinir_;
    std::string satir_;  // at most `sinir_` bytes between calls
};

}  // namespace protokol::detail
