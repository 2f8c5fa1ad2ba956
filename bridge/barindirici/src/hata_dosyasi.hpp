// A plugin's standard error in a file of its own, rotated by size.
#pragma once

#include <protokol/detay/kilit.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace protokol::detail {

// One per plugin, shared by its runs: each run's reading thread appends its
// lines under the object's lock, so that the file's size and its rotation
// stay right while an old run's last lines and a new run's first ones
// come at once. Only this local file's I/O is done under it.
class HataDosyasi {
public:
    HataDosyasi(std::string yol, std::uint64_t enCokBayt, int eskiSayisi)
        : yol_(std::move(yol)), enCok_(enCokBayt), eskiSayisi_(eskiSayisi) {}
    ~HataDosyasi();
    HataDosyasi(const HataDosyasi&) = delete;
    HataDosyasi& operator=(const HataDosyasi&) = delete;

    // Appends the line, escaped, and a line feed. A write that fails is
    // dropped: the plugin's text is never worth stopping the bridge for.
    void Yaz(std::string_view satir) PROTOKOL_TUTMADAN(mu_);
    // Closes the file, as each run ends: it is opened again for the next
    // line, so that nothing holds it open (and unmovable, on Windows)
    // between runs.
    void Kapat() PROTOKOL_TUTMADAN(mu_);

private:
    void ac() PROTOKOL_GEREKTIRIR(mu_);
    void dondur() PROTOKOL_GEREKTIRIR(mu_);

    const std::string yol_;
    const std::uint64_t enCok_;
    const int eskiSayisi_;
    Kilit mu_;
    std::FILE* f_ PROTOKOL_KORUR(mu_) = nullptr;  // opened at the first line, and again after each rotation
    std::uint64_t boyut_ PROTOKOL_KORUR(mu_) = 0;  // bytes in the open file
};

}  // namespace protokol::detail
