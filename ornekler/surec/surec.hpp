// Starting a plugin as a child process with pipes to its standard input and
// output. A bridge's business, kept out of the protocol library.
#pragma once

#include <sys/types.h>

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
    // never through a shell. Its standard error is the bridge's.
    static std::pair<std::unique_ptr<Surec>, protokol::Err> Baslat(const std::vector<std::string>& argv);

    ~Surec();
    Surec(const Surec&) = delete;
    Surec& operator=(const Surec&) = delete;

    int Girdi() const noexcept { return girdi_; }  // write end: the plugin's standard input
    int Cikti() const noexcept { return cikti_; }  // read end: the plugin's standard output

    // Closes the plugin's standard input: a well-behaved plugin then ends.
    void GirdiyiKapat();
    // Waits at most `sure` for the plugin to end; its wait status, or nothing
    // if it is still running.
    std::optional<int> Bekle(std::chrono::milliseconds sure);
    // Ends the plugin with SIGKILL and reaps it; its wait status.
    int Oldur();

    // "exit status N" or "killed by signal N".
    static std::string DurumMetni(int durum);

private:
    Surec(pid_t pid, int girdi, int cikti) : pid_(pid), girdi_(girdi), cikti_(cikti) {}

    pid_t pid_;
    int girdi_;
    int cikti_;
    std::optional<int> durum_;  // set once the child has been reaped
};

}  // namespace ornek
