/*
 * Gets the raw params text of a call and turns away, before anything is sent, text that a request
 * could not carry. paramsHazirla picks the source, reads a file through dosyaOku, then has
 * jsonDenetle build a trial frame from the text. Failures come back as text, which is empty on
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

#include <nlohmann/json.hpp>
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
    o << f.rdbuf();
    if (f.bad()) return {"", "cannot read " + yol};
    // An empty file gives two empty texts, so a caller must tell failure by the second, not by
    // missing contents.
    return {o.str(), ""};
}

namespace {

// Where and why `metin` is not JSON, in the JSON reader's English words
// ("parse error at line 1, column 2: syntax error ..."), without its code.
std::string jsonHatasi(const std::string& metin) {
    try {
        const auto j = nlohmann::json::parse(metin);
    } catch (const nlohmann::json::exception& e) {
        std::string s = e.what();
        // Drops the tag up to the first "] ": "[json.exception.parse_error.101] parse error at
        // ..." becomes "parse error at ...".
        if (const auto son = s.find("] "); s.rfind("[json.exception.", 0) == 0 && son != std::string::npos)
            s.erase(0, son + 2);
        return s;
    }
    return "it cannot be sent as one";
}

}  // namespace

std::string jsonDenetle(const std::string& metin, const std::string& metot) {
    // Framed as the request would be, so the library's own rules decide;
    // the reason comes from the JSON reader, in English.
    protokol::Mesaj m;
    m.Id = "1";
    m.Method = metot;
    m.Params = metin;
    auto [cerceve, hata] = protokol::Cerceve(m);
    // Size is told apart first: text that is too long may still be good JSON, in which jsonHatasi
    // would find nothing to report.
    if (hata == protokol::ErrCerceve) return "the request would be over " + std::to_string(protokol::MaksMesaj) + " bytes";
    if (hata) return "not one JSON value: " + jsonHatasi(metin);
    return "";
}

std::pair<std::optional<std::string>, std::string> paramsHazirla(const std::optional<std::string>& metin,
                                                                 const std::optional<std::string>& dosya,
                                                                 const std::string& metot) {
    // No value with an empty error means a call without params; a failure has no value either, but
    // an error line.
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
