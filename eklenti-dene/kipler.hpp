// The modes of eklenti-dene, each run after every argument was checked.
// Each returns its exit status, a `Cikis`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ayarlar.hpp"
#include "yazici.hpp"

namespace eklenti_dene {

// Exit statuses, the same in every mode.
enum Cikis : int {
    Basarili = 0,  // everything passed
    Basarisiz = 1, // the plugin failed: the handshake, the call, a step, a check, or a call under load
    Kullanim = 2,  // the command line is wrong, a file cannot be read, or PROGRAM cannot be started
};

// The default mode: the handshake, then at most one call.
struct CagriAyarlari {
    std::string metot;                 // empty: no call
    std::optional<std::string> params;
};
int cagriKipi(const Ayarlar& a, const CagriAyarlari& c, Yazici& y);

// Script mode: steps read from a file of JSON lines.
struct Adim {
    std::size_t satir = 0;  // its line in the file
    std::string tur;        // "cagir" or "bildir"
    std::string metot;
    std::optional<std::string> params;
    std::optional<std::string> sonuc;  // the result expected (a JSON value)
    std::optional<long long> hata;     // the error code expected
};
// Reads and checks a script; the steps, or an error line.
std::pair<std::vector<Adim>, std::string> betikOku(const std::string& metin, const std::string& ad);
int betikKipi(const Ayarlar& a, const std::vector<Adim>& adimlar, Yazici& y);

// Load mode: many calls from concurrent callers.
struct YukAyarlari {
    std::string metot;
    std::optional<std::string> params;
    std::size_t sayi = 1000;
    std::size_t eszamanli = 4;
};
int yukKipi(const Ayarlar& a, const YukAyarlari& yk, Yazici& y);

// Conformance mode: the checks every plugin must pass, or those named.
struct UygunlukAyarlari {
    std::vector<std::string> yalniz;  // --yalniz: only these checks; all when empty
    std::vector<std::string> atla;    // --atla: not these
};
int uygunlukKipi(const Ayarlar& a, const UygunlukAyarlari& u, Yazici& y);

// Interactive mode: calls and notifications read from standard input.
int etkilesimKipi(const Ayarlar& a, Yazici& y);

}  // namespace eklenti_dene
