// Everything the tool writes, from any of its threads (the main thread, the
// callers under load, the connection's reader and writer threads), each
// line whole: results on standard output; failures, warnings, the progress
// line and the trace on standard error (the trace to a file instead, if
// asked). One lock for all of them, so that no line cuts into another and
// a progress line drawn on a terminal is cleared before any other line.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <protokol/akis.hpp>

namespace eklenti_dene {

class Yazici {
public:
    Yazici();
    ~Yazici();
    Yazici(const Yazici&) = delete;
    Yazici& operator=(const Yazici&) = delete;

    // One line on standard output.
    void satir(std::string_view s);
    // One line on standard error, "eklenti-dene: " first.
    void hata(std::string_view s);
    // One line on standard error, "eklenti-dene: warning: " first.
    void uyari(std::string_view s);
    // One line on standard error, "eklenti-dene: hint: " first: what to do
    // about the failure just reported.
    void ipucu(std::string_view s);

    // Sends the trace to the file `yol`, emptied, for the rest of the run
    // (standard error until then). An error line, empty when it opened.
    std::string izDosyasiAc(const std::string& yol);
    // One trace line, its LF included.
    void iz(std::string_view satir);

    // Opens the JUnit file `yol`, emptied, to be written at the end of the
    // run. An error line, empty when it opened.
    std::string junitAc(const std::string& yol);
    // Writes `xml` as the whole JUnit file; an error line, empty when done
    // (or when no file was opened).
    std::string junitYaz(std::string_view xml);

    // The progress line: on a terminal drawn over the last one, elsewhere
    // written as a line of its own.
    void ilerleme(std::string_view s);
    // Clears the progress line from the terminal.
    void ilerlemeBitti();
    bool terminal() const noexcept { return terminal_; }

private:
    // Writes `s` to standard error with the progress line kept below it.
    void hataYaz(std::string_view s);

    std::mutex mu_;
    const bool terminal_;                      // standard error is a terminal
    std::string ilerleme_;                     // drawn on the terminal; empty when none
    int izFd_ = -1;                            // the trace file, if one
    std::shared_ptr<protokol::Hedef> izDosyasi_;
    int junitFd_ = -1;                         // the JUnit file, if one
    std::string junitYolu_;
};

}  // namespace eklenti_dene
