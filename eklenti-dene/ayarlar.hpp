// The settings every mode shares, and the checks of values given on the
// command line. Everything here is checked before the plugin starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <protokol/izli_akis.hpp>
#include <protokol/surec.hpp>

namespace eklenti_dene {

struct Ayarlar {
    std::chrono::milliseconds sure{5000};  // the wait for each answer
    bool iz = false;                       // trace every frame
    std::string izDosyasi;                 // to this file; standard error when empty
    std::size_t izSinir = protokol::Izci::VarsayilanSinir;  // bytes of each body the trace shows
    // The plugin's requests by method: the raw JSON result to answer with.
    // Other methods are answered with the error object -32601.
    std::map<std::string, std::string, std::less<>> yanitlar;
    std::vector<std::string> program;  // PROGRAM and its ARGS
    // What the plugin may reach: a bridge's defaults, with the grants given.
    protokol::Yalitim yalitim;
    bool json = false;  // results as JSON lines on standard output, one per check, step or call
    std::string junit;  // a JUnit file of the results, written at the end; none when empty
};

// The params of a call: `metin` from --params, or the contents of `dosya`
// from --params-file ("-" for standard input). Checked to be one JSON value
// that a request can carry. Returns the raw text, or an error line.
std::pair<std::optional<std::string>, std::string> paramsHazirla(const std::optional<std::string>& metin,
                                                                 const std::optional<std::string>& dosya,
                                                                 const std::string& metot);

// An empty text when `metin` is one JSON value a request to `metot` can
// carry; otherwise why not, in one line.
std::string jsonDenetle(const std::string& metin, const std::string& metot);

// The contents of a file, or of standard input for "-"; an error line in the second.
std::pair<std::string, std::string> dosyaOku(const std::string& yol);

}  // namespace eklenti_dene
