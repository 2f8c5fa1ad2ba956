/*
 * Sends the tool's output to standard output, standard error, the trace file and the JUnit file,
 * one message at a time under `mu_`. On a terminal, `ilerleme` keeps the current progress line in
 * `ilerleme_`; `hataYaz` wipes it, writes its text and draws it again, until `ilerlemeBitti`
 * removes it. The descriptors of both files stay open until the destructor.
 */
#include "yazici.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <protokol/fd_akis.hpp>

#include "sistem.hpp"

namespace eklenti_dene {

namespace {

constexpr std::string_view satirSil = "\r\033[K";  // to the line's start, and clear it

void yaz(std::FILE* f, std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); }

}  // namespace

Yazici::Yazici() : terminal_(hataTerminalMi()) {}

Yazici::~Yazici() {
    if (izFd_ >= 0) kapat(izFd_);
    if (junitFd_ >= 0) kapat(junitFd_);
}

void Yazici::satir(std::string_view s) {
    std::lock_guard<std::mutex> k(mu_);
    yaz(stdout, s);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The caller must hold `mu_`: taking it here would lock a std::mutex twice in one thread. The text
// should end in a newline, or the redrawn progress line would run on from it.
void Yazici::hataYaz(std::string_view s) {
    if (!ilerleme_.empty()) yaz(stderr, satirSil);
    yaz(stderr, s);
    if (!ilerleme_.empty()) yaz(stderr, ilerleme_);
    std::fflush(stderr);
}

void Yazici::hata(std::string_view s) {
    std::lock_guard<std::mutex> k(mu_);
    hataYaz("eklenti-dene: " + std::string(s) + "\n");
}

void Yazici::uyari(std::string_view s) {
    std::lock_guard<std::mutex> k(mu_);
    hataYaz("eklenti-dene: warning: " + std::string(s) + "\n");
}

void Yazici::ipucu(std::string_view s) {
    std::lock_guard<std::mutex> k(mu_);
    hataYaz("eklenti-dene: hint: " + std::string(s) + "\n");
}

std::string Yazici::izDosyasiAc(const std::string& yol) {
    const int fd = yazmakIcinAc(yol);
    if (fd < 0) return "cannot write the trace to " + yol + ": " + std::strerror(errno);
    std::lock_guard<std::mutex> k(mu_);
    izFd_ = fd;
    izDosyasi_ = std::make_shared<protokol::FdHedef>(fd);
    return "";
}

void Yazici::iz(std::string_view satir) {
    std::lock_guard<std::mutex> k(mu_);
    // Without a trace file the trace goes to standard error, through `hataYaz` to keep the
    // progress line whole.
    if (izDosyasi_)
        izDosyasi_->Yaz(satir);  // a trace that cannot be written is no reason to stop
    else
        hataYaz(satir);
}

std::string Yazici::junitAc(const std::string& yol) {
    const int fd = yazmakIcinAc(yol);
    if (fd < 0) return "cannot write the JUnit file " + yol + ": " + std::strerror(errno);
    std::lock_guard<std::mutex> k(mu_);
    junitFd_ = fd;
    junitYolu_ = yol;
    return "";
}

std::string Yazici::junitYaz(std::string_view xml) {
    std::lock_guard<std::mutex> k(mu_);
    // No descriptor means no JUnit file was opened: nothing to write, and no error.
    if (junitFd_ < 0) return "";
    auto [n, hata] = protokol::FdHedef(junitFd_).Yaz(xml);
    if (hata) return "cannot write the JUnit file " + junitYolu_ + ": " + hata.Error();
    return "";
}

void Yazici::ilerleme(std::string_view s) {
    std::lock_guard<std::mutex> k(mu_);
    // `ilerleme_` stays empty off a terminal, so `hataYaz` and `ilerlemeBitti` put no escape codes
    // in a log; each progress text becomes a line.
    if (!terminal_) {
        yaz(stderr, std::string(s) + "\n");
        return;
    }
    ilerleme_ = s;
    yaz(stderr, satirSil);
    yaz(stderr, ilerleme_);
    std::fflush(stderr);
}

void Yazici::ilerlemeBitti() {
    std::lock_guard<std::mutex> k(mu_);
    if (ilerleme_.empty()) return;
    ilerleme_.clear();
    yaz(stderr, satirSil);
    std::fflush(stderr);
}

}  // namespace eklenti_dene
