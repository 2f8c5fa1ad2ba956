/*
 * Loads and checks the texts named on the command line, so that a bad one is found before it is
 * sent. Params come either as text or from a file through dosyaOku, and paramsHazirla passes both
 * to jsonDenetle, so they meet the same rule. Errors travel as plain strings, empty meaning
 * success.
 */
#include "ayarlar.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <protokol/protokol.hpp>

namespace eklenti_dene {

std::pair<std::string, std::string> dosyaOku(const std::string& yol) {
    std::ostringstream o;
    if (yol == "-") {
        o << std::cin.rdbuf();
        if (std::cin.bad()) return {"", "cannot read standard input"};
        return {o.str(), ""};
    }
    std::ifstream f(yol, std::ios::binary);
    if (!f) return {"", "cannot read " + yol + ": " + std::strerror(errno)};
    // An empty file inserts no characters, which sets failbit on o and leaves f alone, so it comes
    // back as empty text without an error.
    o << f.rdbuf();
    if (f.bad()) return {"", "cannot read " + yol};
    return {o.str(), ""};
}

std::string jsonDenetle(const std::string& metin, const std::string& metot) {
    // Framed as the request would be, so the library's own rules decide.
    protokol::Mesaj m;
    m.Id = "1";
    // The real method name goes in, so the whole request is measured, not the params alone.
    m.Method = metot;
    m.Params = metin;
    auto [cerceve, hata] = protokol::Cerceve(m);
    if (hata == protokol::ErrCerceve) return "the request would be over 4194304 bytes";
    if (hata) return "not one JSON value (" + hata.Error() + ")";
    return "";
}

std::pair<std::optional<std::string>, std::string> paramsHazirla(const std::optional<std::string>& metin,
                                                                 const std::optional<std::string>& dosya,
                                                                 const std::string& metot) {
    // nullopt means the request has no params, which is distinct from a text that is present but
    // empty.
    if (!metin && !dosya) return {std::nullopt, ""};
    std::string p;
    std::string kaynak;
    if (metin) {
        p = *metin;
        kaynak = "--params";
    } else {
        auto [icerik, hata] = dosyaOku(*dosya);
        if (!hata.empty()) return {std::nullopt, "--params-file: " + hata};
        p = std::move(icerik);
        kaynak = "--params-file " + *dosya;
    }
    if (auto neden = jsonDenetle(p, metot); !neden.empty()) return {std::nullopt, kaynak + ": " + neden};
    return {std::move(p), ""};
}

}  // namespace eklenti_dene
