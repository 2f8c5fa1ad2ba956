// A plugin's child process: started from an argument vector (never through
// a shell), with pipes to its standard input, output and error.
//
// What the child gets: descriptors 0, 1 and 2 and no other, whatever the
// bridge holds open; every signal at its default disposition (SIGPIPE too,
// which a bridge usually ignores) and an empty signal mask; the environment
// the settings choose; the resource limits they set.
//
// What ends with it (`Kapsama`). On Linux the plugin runs under a small
// watcher process of the host's (the program gozcu-2 installed with the
// library, or a fork of the bridge where it is not found), that is the
// plugin's parent and the "child subreaper" of everything it starts: a
// descendant that calls setsid(), double-forks or clears its parent-death
// signal is still the watcher's to end. When the plugin ends (on its own,
// stopped, or killed), the watcher kills whatever it left running, reaps
// it, and only then exits with the plugin's own status. When the bridge
// dies, however it dies, the watcher is told by a parent-death signal and
// does the same. On Windows each plugin has a job object of its own that
// holds every process it starts; the job is ended with the plugin, and the
// system ends it when the bridge's last handle on it closes. Elsewhere, and
// on a Linux without the means, only the plugin's process group is ended.
//
// The first start makes the bridge ignore SIGPIPE, unless it has a handler
// of its own for it: a write to a plugin that has ended then fails with
// EPIPE, which closes that plugin's connection, instead of ending the bridge.
#pragma once

#include <protokol/detay/kilit.hpp>
#include <protokol/hata.hpp>
#include <protokol/sinyal.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace protokol {

// Limits of the child's resources, each unset by default (the bridge's own
// then holds). On POSIX each is a hard and soft `setrlimit` made in the
// child before the program runs. On Windows the job object carries
// `adresAlani` (as committed memory), `surecSayisi` and `cpuSaniye`; the
// other two do not apply there.
struct KaynakSinirlari {
    std::optional<std::uint64_t> cpuSaniye{};       // CPU time: past it, SIGXCPU, then SIGKILL
    std::optional<std::uint64_t> adresAlani{};      // bytes of address space (RLIMIT_AS)
    std::optional<std::uint64_t> acikDosya{};       // open descriptors (RLIMIT_NOFILE)
    std::optional<std::uint64_t> surecSayisi{};     // processes of the user (RLIMIT_NPROC; root is not held to it)
    std::optional<std::uint64_t> cekirdekBoyutu{};  // bytes of a core dump; 0: none
};

struct SurecAyarlari {
    // The program and its arguments. A program name without a path
    // separator is looked up in PATH.
    std::vector<std::string> argv{};
    // Variables set in the child's environment, over the ones it takes from
    // the bridge's.
    std::vector<std::pair<std::string, std::string>> ortam{};
    // The child's working directory; empty: the bridge's.
    std::string dizin{};
    // The child writes its standard error where the bridge writes its own,
    // instead of to a pipe the bridge reads (`HataCiktisi` is then -1).
    bool hataCiktisiPaylasilir = false;
    // Which of the bridge's variables the child gets: all of them by
    // default; with `temizOrtam`, only those named in `izinliOrtam` (and
    // then `ortam` over them).
    bool temizOrtam = false;
    std::vector<std::string> izinliOrtam{};
    KaynakSinirlari sinirlar{};
};

// The first start raises the bridge's soft limit of open descriptors to
// its hard limit, as other runtimes do, so that many plugins fit in a
// default limit (each holds three descriptors of the bridge's, and a start
// four more for a moment). Each child still gets the soft limit the bridge
// had. Call with false before the first start to leave the limit alone.
// A start that finds the limit reached says so, naming it. POSIX only:
// on Windows it does nothing.
void DosyaSiniriniYukselt(bool yukselt) noexcept;

// What is ended with the child (see the top of this header).
enum class Kapsama {
    SurecAgaci,  // Linux: every process it starts, through the host's watcher process
    IsNesnesi,   // Windows: every process it starts, through a job object of its own
    SurecGrubu,  // only the processes that stay in its process group
};
// "process tree", "job object", "process group".
const char* KapsamaAdi(Kapsama k) noexcept;

// How a process ended.
struct CikisDurumu {
    int kod = 0;     // its exit status (on Windows its exit code), when no signal ended it
    int sinyal = 0;  // the signal that ended it; 0 when it exited (always on Windows)

    bool Basarili() const noexcept { return sinyal == 0 && kod == 0; }
    // The resource limit the end points to (SIGXCPU: "CPU time limit",
    // SIGXFSZ: "file size limit"), or nullptr.
    const char* Sinir() const noexcept;
    // "exit status N" or "killed by signal N (NAME)", then the limit if
    // one ended it.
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

    // The plugin's process id.
    long Kimlik() const noexcept { return kimlik_; }
    // What ends with it.
    Kapsama Kapsami() const noexcept { return kapsama_; }

    // Set once the child has ended and been reaped, and with it (under a
    // watcher or a job) whatever it left running; `Durum` then holds how.
    BeklemeTutamagi Bitti() const { return BeklemeTutamagi(bitti_); }
    std::optional<CikisDurumu> Durum() const PROTOKOL_TUTMADAN(mu_);
    // Waits at most `sure` for the child to end: how it ended, or nothing
    // if it still runs. No polling: the end is told as it happens.
    std::optional<CikisDurumu> Bekle(std::chrono::milliseconds sure) const;

    // Asks the child's process group to end (SIGTERM). Windows has no such
    // request: the child is ended there as by `Oldur`.
    void Sonlandir();
    // Ends the child and everything it started that `Kapsami` holds
    // (SIGKILL; on Windows the job ends, the child with exit code 1).
    // Returns at once; `Bekle` tells when it has ended.
    void Oldur();

private:
    Surec() = default;
    void gonder(int sinyal) PROTOKOL_TUTMADAN(mu_);
    void bekle() PROTOKOL_TUTMADAN(mu_);  // the waiting thread's body
#if !defined(_WIN32)
    void bitisiIsle() PROTOKOL_TUTMADAN(mu_);  // the child has ended: reaps it, tells `Bitti`
#endif

    long kimlik_ = 0;
    Kapsama kapsama_ = Kapsama::SurecGrubu;
#if defined(_WIN32)
    void* tutamak_ = nullptr;  // the process's HANDLE, until the object ends
    void* is_ = nullptr;       // its job object's HANDLE, until the object ends; null: the shared job
#else
    long gozcu_ = 0;  // the watcher's process id, which signals go to and which is waited for; 0: none
#endif
    int girdi_ = -1;
    int cikti_ = -1;
    int hataCiktisi_ = -1;

    // Guards `bitti`'s meaning for signals: no signal is sent once the
    // child has been reaped, since its id may then name another process.
    mutable detail::Kilit mu_;
    bool bitmek_ PROTOKOL_KORUR(mu_) = false;  // the child has ended; set before it is reaped
    std::optional<CikisDurumu> durum_ PROTOKOL_KORUR(mu_);  // set once reaped
    std::shared_ptr<Sinyal> bitti_ = std::make_shared<Sinyal>();
    // Waits for the child's end where the host's loop cannot be told of it
    // (on Windows always; on POSIX without process descriptors).
    std::thread bekci_;
};

}  // namespace protokol
