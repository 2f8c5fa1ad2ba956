// The command line: the modes, their options and help texts, and the
// settings made of them. Every value is checked here, before the plugin
// starts.
#pragma once

#include <variant>
#include <vector>

#include "kipler.hpp"

namespace eklenti_dene {

enum class Kip { Cagri, Betik, Yuk, Uygunluk, Etkilesim };

// What to run: the mode and its settings.
struct Komut {
    Kip kip = Kip::Cagri;
    Ayarlar ayarlar;
    CagriAyarlari cagri;        // the default mode
    std::vector<Adim> adimlar;  // script mode
    YukAyarlari yuk;            // load mode
    UygunlukAyarlari uygunluk;  // conformance mode
};

// The command `argv` gives, or the exit status when there is nothing to run:
// help was asked for (and shown), or an argument was refused (said on `y`).
// A trace file asked for is opened on `y`.
std::variant<Komut, int> komutSatiri(int argc, char** argv, Yazici& y);

}  // namespace eklenti_dene
