// The outgoing queue of a connection: finished frames on their way to the
// writer thread, first in, first out, with room kept for replies.
//
// It holds at most `MaksYaziKuyrugu` frames, of which requests and
// notifications together take at most `MaksYaziKuyrugu - MaksBekleyen`; the
// other `MaksBekleyen` slots are kept for replies. A peer of this library has
// at most `MaksBekleyen` calls pending, so the replies owed to it always find
// room, and two connections facing each other never both stop reading
// because each waits for room in its own queue while its writer waits on a
// full pipe. Any number of producers and consumers; its own locking.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bekleme.hpp"
#include "protokol/detay/kilit.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

class GidenKuyruk {
public:
    enum class Tur : std::uint8_t {
        Yanit,  // a reply: may take any slot
        Diger,  // a request or a notification: kept out of the replies' slots
    };

    static constexpr std::size_t kapasite = static_cast<std::size_t>(MaksYaziKuyrugu);
    static constexpr std::size_t digerSiniri = static_cast<std::size_t>(MaksYaziKuyrugu - MaksBekleyen);

    GidenKuyruk() = default;
    GidenKuyruk(const GidenKuyruk&) = delete;
    GidenKuyruk& operator=(const GidenKuyruk&) = delete;

    // Puts the frame if its kind has room; moves from `cerceve` only then.
    bool DeneKoy(std::string& cerceve, Tur tur);
    // Waits for room for its kind, or gives up as `v` says (then `cerceve`
    // is left as it was).
    Bekleme Koy(std::string& cerceve, Tur tur, const Vazgec& v);
    // Takes the oldest frames, waiting for the first, or gives up as `v`
    // says. In order: the first
    // whatever its size, then more while their bytes together stay within
    // `maksBayt`. Appends them to `disari`.
    Bekleme HepsiniAl(std::vector<std::string>& disari, std::size_t maksBayt, const Vazgec& v);

    std::size_t Uzunluk() const;

private:
    bool yerVar(Tur tur) const PROTOKOL_GEREKTIRIR(m_) {
        return adet_ < kapasite && (tur == Tur::Yanit || digerAdet_ < digerSiniri);
    }
    void koy(std::string& cerceve, Tur tur) PROTOKOL_GEREKTIRIR(m_);
    void al(std::string& disari) PROTOKOL_GEREKTIRIR(m_);

    mutable detail::Kilit m_;
    std::condition_variable odaCv_;  // producers waiting for room
    std::condition_variable ogeCv_;  // the writer waiting for a frame
    // Frames are halka_[(bas_ + k) % kapasite] for k < adet_, their kinds in
    // turler_ at the same places; digerAdet_ counts those of kind Diger.
    // adet_ <= kapasite and digerAdet_ <= digerSiniri.
    std::array<std::string, kapasite> halka_ PROTOKOL_KORUR(m_);
    std::array<Tur, kapasite> turler_ PROTOKOL_KORUR(m_){};
    std::size_t bas_ PROTOKOL_KORUR(m_) = 0;
    std::size_t adet_ PROTOKOL_KORUR(m_) = 0;
    std::size_t digerAdet_ PROTOKOL_KORUR(m_) = 0;
};

}  // namespace protokol
