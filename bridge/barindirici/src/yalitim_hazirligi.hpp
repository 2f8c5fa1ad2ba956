// What the bridge prepares of a child's isolation before its start
// (POSIX): the paths and ports it is granted, and its private temporary
// folder.
#pragma once

#include <protokol/akis.hpp>
#include <protokol/hata.hpp>
#include <protokol/surec.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "yalitim_cocuk.hpp"

namespace protokol::detail {

class YalitimHazirligi {
public:
    YalitimHazirligi() = default;
    YalitimHazirligi(const YalitimHazirligi&) = delete;
    YalitimHazirligi& operator=(const YalitimHazirligi&) = delete;

    // Grants of `y` for the program at `program` run with `argv`: the
    // system's part with `y.sistem`, the private folder with
    // `y.geciciDizin` (made here). The error when the folder cannot be made.
    Err Hazirla(const Yalitim& y, const std::string& program, const std::vector<std::string>& argv);

    // The request, pointing into this object.
    YalitimIstegi Istek() const noexcept;
    // The private folder made, or "": the caller owns it from here on.
    std::string GeciciDiziniAl() noexcept;
    const std::string& GeciciDizin() const noexcept { return geciciDizin_; }

    ~YalitimHazirligi();

private:
    void ekle(std::string yol, char tur);

    unsigned bayrak_ = 0;
    int landlockSiniri_ = 0;
    std::vector<std::string> yollar_;
    std::vector<const char*> isaretciler_;  // into `yollar_`, made by `Hazirla`
    std::string turler_;                    // per path: 'o' or 'y'
    std::vector<std::uint16_t> portlar_;
    std::string geciciDizin_;
};

}  // namespace protokol::detail
