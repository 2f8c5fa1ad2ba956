// Starting a plugin as a child process with pipes to its standard input and
// output. A bridge's business, kept out of the protocol library. On POSIX
// systems through posix_spawnp (surec.cpp), on Windows through CreateProcess
// with inheritable pipe handles (surec_windows.cpp); either way the bridge
// gets descriptors for FdKaynak and FdHedef.
#pragma once

#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protokol/hata.hpp"

namespace ornek {

class Surec {
public:
    // Starts `argv[0]` (looked up in PATH) with `argv` as its arguments,
    // never through a shell. Its standard error is the bridge's. On Windows
    // the arguments are quoted into one command line as the C runtime
    // splits it again.
    static std::pair<std::unique_ptr<Surec>, protokol::Err> Baslat(const std::vector<std::string>& argv);

    ~Surec();
    Surec(const Surec&) = delete;
    Surec& operator=(const Surec&) = delete;

    int Girdi() const noexcept { return girdi_; }  // write end: the plugin's standard input
    int Cikti() const noexcept { return cikti_; }  // read end: the plugin's standard output

    // Closes the plugin's standard input: a well-behaved plugin then ends.
    void GirdiyiKapat();
    // Waits at most `sure` for the plugin to end; its wait status (on
    // Windows its exit code), or nothing if it is still running.
    std::optional<int> Bekle(std::chrono::milliseconds sure);
    // Ends the plugin (SIGKILL, or TerminateProcess with exit code 1) and
    // reaps it; its wait status.
    int Oldur();

    // Whether the status is a death by a signal (never on Windows).
    static bool SinyalleOldu(int durum);
    // "exit status N" or "killed by signal N".
    static std::string DurumMetni(int durum);

private:
#if defined(_WIN32)
    using Kimlik = void*;  // the process's HANDLE
#else
    using Kimlik = pid_t;
#endif
    Surec(Kimlik kimlik, int girdi, int cikti) : kimlik_(kimlik), girdi_(girdi), cikti_(cikti) {}

    Kimlik kimlik_;
    int girdi_;
    int cikti_;
    std::optional<int> durum_;  // set once the child has been reaped
};

}  // namespace ornek
