// The frame encoder: `Cerceve`, and `cerceveYap` for the library's own
// senders. The body is written once, in place behind room left for the
// header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "cerceve_yap.hpp"
#include "govde.hpp"
#include "protokol/cerceve.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

namespace {

constexpr std::string_view baslikOnu = "Content-Length: ";
constexpr std::string_view baslikSonu = "\r\n\r\n";

std::size_t basamak(std::uint64_t n) noexcept {
    std::size_t b = 1;
    while (n >= 10) {
        n /= 10;
        ++b;
    }
    return b;
}

// The body's length as `govdeYaz` will make it when the raw texts are
// already compact and nothing needs escaping; used to place the header so
// that the body is written once, in place.
std::size_t govdeTahmini(const Mesaj& m) noexcept {
    std::size_t n = 17;  // {"jsonrpc":"2.0"}
    if (!m.Id.empty()) n += 6 + m.Id.size();
    if (!m.Method.empty()) n += 12 + m.Method.size();
    if (!m.Params.empty()) n += 10 + m.Params.size();
    if (!m.Result.empty()) n += 10 + m.Result.size();
    if (m.Error) n += 33 + 20 + m.Error->Mesaj.size();
    return n;
}

}  // namespace

std::pair<std::string, Err> Cerceve(const Mesaj& m) { return cerceveYap(m, false); }

std::pair<std::string, Err> cerceveYap(const Mesaj& m, bool hamlarHazir) {
    const std::size_t tahmin = govdeTahmini(m);
    std::size_t baslikBoyu =
        baslikOnu.size() + basamak(std::min<std::size_t>(tahmin, MaksMesaj)) + baslikSonu.size();
    // Room for a few escapes beyond the guess, so that one allocation holds
    // the frame; the rare body that needs more grows the buffer.
    std::string c;
    c.reserve(baslikBoyu + tahmin + tahmin / 16 + 32);
    c.resize(baslikBoyu);
    if (Err e = govdeYaz(c, m, hamlarHazir)) return {std::string(), e};
    const std::size_t govdeBoyu = c.size() - baslikBoyu;
    if (govdeBoyu > static_cast<std::size_t>(MaksMesaj)) return {std::string(), ErrCerceve};

    // Escapes or white space made the body longer or shorter than guessed:
    // make room for the header's true number of digits.
    const std::size_t gercek = baslikOnu.size() + basamak(govdeBoyu) + baslikSonu.size();
    if (gercek > baslikBoyu)
        c.insert(0, gercek - baslikBoyu, ' ');
    else if (gercek < baslikBoyu)
        c.erase(0, baslikBoyu - gercek);
    baslikBoyu = gercek;

    char* p = c.data();
    std::memcpy(p, baslikOnu.data(), baslikOnu.size());
    char* rakam = p + baslikBoyu - baslikSonu.size();
    std::memcpy(rakam, baslikSonu.data(), baslikSonu.size());
    std::size_t n = govdeBoyu;
    do {
        *--rakam = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return {std::move(c), Err()};
}

}  // namespace protokol
