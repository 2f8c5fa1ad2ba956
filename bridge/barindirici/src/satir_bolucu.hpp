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
// the line follows it. The line ending never counts against the bound: a
// line of exactly k pieces is k pieces, whether it ends in LF or CR LF.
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
            if (!sonu) {
                kes(ver, true);
                continue;
            }
            if (!satir_.empty() && satir_.back() == '\r') satir_.pop_back();
            kes(ver, false);
            ver(std::exchange(satir_, std::string()));
        }
    }
    // The stream's end: the unfinished line, if any.
    template <class F>
    void Bitir(F&& ver) {
        kes(ver, false);
        if (!satir_.empty()) ver(std::exchange(satir_, std::string()));
    }

private:
    // Hands on the full pieces of the unfinished line. With `crTut`, a CR
    // one past the bound is kept back: the LF of its line ending may come next.
    template <class F>
    void kes(F& ver, bool crTut) {
        while (satir_.size() > sinir_ && !(crTut && satir_.size() == sinir_ + 1 && satir_.back() == '\r')) {
            ver(satir_.substr(0, sinir_));
            satir_.erase(0, sinir_);
        }
    }

    const std::size_t sinir_;
    std::string satir_;  // between calls at most `sinir_` bytes, or one more when that one is a CR
};

}  // namespace protokol::detail
