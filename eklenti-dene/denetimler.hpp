// The conformance checks, each run against a fresh start of the plugin,
// using what every plugin has (the handshake, unknown methods and
// notifications) and the echo "yankila" where it has one.
#pragma once

#include <span>
#include <string>

#include "oturum.hpp"
#include "rapor.hpp"

namespace eklenti_dene {

// A check's verdict. `Durum::Atlandi` here is a check that the plugin has
// nothing for (a method it does not have): said, and no failure of the run.
struct Sonuc {
    Durum durum = Durum::Gecti;
    std::string neden;      // why it failed, warns or was skipped
    std::string ipucu;      // a hint that fits the cause better than the check's own, if any
    bool yanitYok = false;  // what the check asked got no answer at all
};

// What earlier checks found that later ones need.
struct Bulgular {
    bool elSikisYanitli = true;     // the handshake gets an answer
    bool bilinmeyenYanitli = true;  // an unknown method gets an answer
};

// What a check needs to have any meaning.
enum class Gerek {
    Yok,
    ElSikis,          // an answer to the handshake
    BilinmeyenYanit,  // the handshake's, and answers to unknown methods
};

struct Denetim {
    const char* ad;
    const char* ne;     // what passing means
    const char* ipucu;  // what to do after a failure
    Gerek gerek;
    Sonuc (*calistir)(Oturum&, const Bulgular&);
};

// Every check, in the order they run: each finding a later one needs comes
// first ("merhaba" the handshake's, "bilinmeyen-metot" unknown methods').
std::span<const Denetim> denetimler();
// The check named `ad`, or none.
const Denetim* denetimBul(std::string_view ad);

}  // namespace eklenti_dene
