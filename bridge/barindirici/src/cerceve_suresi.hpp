// How long a frame of the plugin's output has been coming: a source over
// it that tells when the frame now unfinished began, and lets a wait end
// when one begins.
#pragma once

#include <protokol/akis.hpp>
#include <protokol/detay/kilit.hpp>
#include <protokol/izli_akis.hpp>
#include <protokol/sinyal.hpp>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <optional>

namespace protokol::detail {

class CerceveSuresi {
public:
    // The source to hand the connection, reading from `ic`.
    static std::pair<std::shared_ptr<CerceveSuresi>, std::shared_ptr<Kaynak>> Sar(std::shared_ptr<Kaynak> ic);

    // Waits until `son` is set (true) or a frame has been unfinished for
    // `sure` (false).
    bool Bekle(const Sinyal& son, std::chrono::milliseconds sure) PROTOKOL_TUTMADAN(mu_);

    // What the layers below and above the frame splitter tell.
    void okundu(std::size_t n) PROTOKOL_TUTMADAN(mu_);        // bytes read from the plugin
    void cerceveBitti(std::size_t n) PROTOKOL_TUTMADAN(mu_);  // a whole frame of n bytes, its header included

private:
    Kilit mu_;
    std::condition_variable cv_;
    // Every byte read is in a whole frame or in the unfinished one:
    // `tamam` <= `okunan`, and `basladi` is set exactly when they differ.
    std::size_t okunan_ PROTOKOL_KORUR(mu_) = 0;
    std::size_t tamam_ PROTOKOL_KORUR(mu_) = 0;
    std::optional<Zaman> basladi_ PROTOKOL_KORUR(mu_);
};

}  // namespace protokol::detail
