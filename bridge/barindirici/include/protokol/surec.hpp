// A plugin's child process: started from an argument vector (never through
// a shell), with pipes to its standard input, output and error.
//
// The child starts clean of the bridge's signal state: every signal at its
// default disposition (SIGPIPE too, which a bridge usually ignores) and an
// empty signal mask. It leads a process group of its own, so that ending it
// ends whatever it started in that group. It does not outlive the bridge:
// on Linux it gets SIGKILL when the bridge dies, however it dies (a
// parent-death signal set in the child before it runs the program); on
// Windows every child is in one job object of the bridge's that kills its
// processes when the bridge's last handle on it closes, at its exit.
//
// The first start makes the bridge ignore SIGPIPE, unless it has a handler
// of its own for it: a write to a plugin that has ended then fails with
// EPIPE, which closes that plugin's connection, instead of ending the bridge.
#pragma once

#include <protokol/hata.hpp>
#include <protokol/sinyal.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace protokol {

struct SurecAyarlari {
    // The program and its arguments. A program name without a path
    // separator is looked up in PATH.
    std::vector<std::string> argv{};
    // Variables set in the child's environment, over the bridge's own.
    std::vector<std::pair<std::string, std::string>> ortam{};
    // The child's working directory; empty: the bridge's.
    std::string dizin{};
    // The child writes its standard error where the bridge writes its own,
    // instead of to a pipe the bridge reads (`HataCiktisi` is then -1).
    bool hataCiktisiPaylasilir = false;
};

// How a process ended.
struct CikisDurumu {
    int kod = 0;     // its exit status (on Windows its exit code), when no signal ended it
    int sinyal = 0;  // the signal that ended it; 0 when it exited (always on Windows)

    bool Basarili() const noexcept { return sinyal == 0 && kod == 0; }
    // "exit status N" or "killed by signal N (NAME)".
    std::string Metin() const;
    friend bool operator==(const CikisDurumu&, const CikisDurumu&) = default;
};

class Surec {
public:
    // Starts the program. The error names the program and the system's
    // reason (no such file, not executable, no such directory...).
    static std::pair<std::unique_ptr<Surec>, Err> Baslat(const SurecAyarlari& a);

    // Ends the child (as `Oldur`) if it still runs, waits for it, closes
    // the bridge's ends of its pipes.
    ~Surec();
    Surec(const Surec&) = delete;
    Surec& operator=(const Surec&) = delete;

    // The bridge's ends: write to its input, read its output and its error.
    // Each belongs to this object, and is closed with it unless taken over
    // with the `Al...` calls, which leave -1 behind.
    int Girdi() const noexcept { return girdi_; }
    int Cikti() const noexcept { return cikti_; }
    int HataCiktisi() const noexcept { return hataCiktisi_; }
    int GirdiyiAl() noexcept { return std::exchange(girdi_, -1); }
    int CiktiyiAl() noexcept { return std::exchange(cikti_, -1); }
    int HataCiktisiniAl() noexcept { return std::exchange(hataCiktisi_, -1); }
    // Closes the bridge's end of the child's input: the child reads its
    // end. Only once nothing writes to it any more.
    void GirdiyiKapat() noexcept;

    // The process id.
    long Kimlik() const noexcept { return kimlik_; }

    // Set once the child has ended and been reaped; `Durum` then holds how.
    BeklemeTutamagi Bitti() const { return BeklemeTutamagi(bitti_); }
    std::optional<CikisDurumu> Durum() const;
    // Waits at most `sure` for the child to end: how it ended, or nothing
    // if it still runs. No polling: a thread of the object waits for it.
    std::optional<CikisDurumu> Bekle(std::chrono::milliseconds sure) const;

    // Asks the child's process group to end (SIGTERM). Windows has no such
    // request: the child is ended there as by `Oldur`.
    void Sonlandir();
    // Ends the child's process group (SIGKILL; TerminateProcess with exit
    // code 1 on Windows). Returns at once; `Bekle` tells when it has ended.
    void Oldur();

private:
    Surec() = default;
    void gonder(int sinyal);
    void bekle();  // the waiting thread's body

    long kimlik_ = 0;
#if defined(_WIN32)
    void* tutamak_ = nullptr;  // the process's HANDLE, until the object ends
#endif
    int girdi_ = -1;
    int cikti_ = -1;
    int hataCiktisi_ = -1;

    // Guards `bitti`'s meaning for signals: no signal is sent once the
    // child has been reaped, since its id may then name another process.
    mutable std::mutex mu_;
    bool bitmek_ = false;  // the child has ended; set under mu_ before it is reaped
    std::optional<CikisDurumu> durum_;  // set under mu_ once reaped
    std::shared_ptr<Sinyal> bitti_ = std::make_shared<Sinyal>();
    std::thread bekci_;  // started the child (Linux: so its parent-death signal is bound to this thread) and waits for its end
};

}  // namespace protokol
