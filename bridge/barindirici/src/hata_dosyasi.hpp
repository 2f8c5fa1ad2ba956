// A plugin's standard error in a file of its own, rotated by size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace protokol::detail {

// Used by one thread at a time (the host's delivering thread): it holds no
// lock of its own, and does its I/O under none.
class HataDosyasi {
public:
    HataDosyasi(std::string yol, std::uint64_t enCokBayt, int eskiSayisi)
        : yol_(std::move(yol)), enCok_(enCokBayt), eskiSayisi_(eskiSayisi) {}
    ~HataDosyasi();
    HataDosyasi(const HataDosyasi&) = delete;
    HataDosyasi& operator=(const HataDosyasi&) = delete;

    // Appends the line, escaped, and a line feed. A write that fails is
    // dropped: the plugin's text is never worth stopping the bridge for.
    void Yaz(std::string_view satir);

private:
    void ac();
    void dondur();

    const std::string yol_;
    const std::uint64_t enCok_;
    const int eskiSayisi_;
    std::FILE* f_ = nullptr;   // opened at the first line, and again after each rotation
    std::uint64_t boyut_ = 0;  // bytes in the open file
};

}  // namespace protokol::detail
