// A plugin's child process: started from an argument vector (never through
// a shell), with pipes to its standard input, output and error.
//
// What the child gets: descriptors 0, 1 and 2 and no other, whatever the
// bridge holds open; every signal at its default disposition (SIGPIPE too,
// which a bridge usually ignores) and an empty signal mask; the environment
// the settings choose; the resource limits they set.
//
// What ends with it (`Kapsama`). On Linux the plugin runs under a small
// watcher process of the host's (the program gozcu-3 installed with the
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
// What the child cannot reach (`Yalitim`, `YalitimDurumu`). On Linux, by
// default, the plugin runs in a session of its own (no controlling
// terminal to type into), with no-new-privileges, and in a Landlock domain
// of its own: it cannot ptrace, or open the sensitive /proc files (memory,
// environment, descriptors) of, any process outside it: the bridge, its
// watcher, the other plugins. Where the kernel has Landlock's scopes
// (ABI 6), it can neither signal them nor reach their abstract unix
// sockets; on an older kernel a seccomp filter keeps at least the bridge
// and the watcher out of its signals. The watcher is non-dumpable, out of
// its plugin's reach through /proc. Files and TCP are confined only when the settings ask. Each layer
// is applied as far as the kernel allows and what held is reported; with
// `zorunlu`, a layer that cannot be had fails the start instead.
//
// The first start makes the bridge ignore SIGPIPE, unless it has a handler
// of its own for it: a write to a plugin that has ended then fails with
// EPIPE, which closes that plugin's connection, instead of ending the bridge.
#pragma once

#include <protokol/hata.hpp>
#include <protokol/sinyal.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// What the child may reach beyond its own processes (Linux; see the top of
// this header). The defaults confine nothing a well-behaved plugin needs:
// files and network stay open until asked.
struct Yalitim {
    // Off: no no-new-privileges and no Landlock domain, for a plugin that
    // must reach other processes (a debugger's). It still gets a session
    // of its own.
    bool acik = true;
    // Files: with `dosyalariSinirla`, the child reaches only what is
    // granted below; a path that does not exist is left out. Each grant
    // covers a file, or a folder with everything beneath it.
    bool dosyalariSinirla = false;
    std::vector<std::string> okunur{};   // read and run
    std::vector<std::string> yazilir{};  // read, write, create, remove
    // The system's part: the program's folder (and its parent, when that
    // folder is named bin), /usr, /bin, /sbin, /lib*, /etc, /opt, /proc,
    // /sys/devices/system/cpu and /dev's null, zero, full, random, urandom
    // and tty, read and run; /dev/null written too.
    bool sistem = false;
    // A private temporary folder, made for each run (mode 0700, under
    // TMPDIR or /tmp), granted read and write, given as TMPDIR, and
    // removed with the run.
    bool geciciDizin = false;
    // TCP (Landlock ABI 4): `Serbest` leaves it open; `Yok` allows no
    // connect and no bind; `Portlar` allows connecting to `portlar` only.
    // Other protocols (UDP, unix sockets by path) are not confined.
    enum class Ag { Serbest, Yok, Portlar };
    Ag ag = Ag::Serbest;
    std::vector<std::uint16_t> portlar{};
    // A layer asked for (by default or above) that the kernel cannot give
    // fails the start, naming it, instead of being reported as missing.
    bool zorunlu = false;
    // Uses at most this Landlock ABI, as a kernel that has only that one
    // would; 0: what the kernel has. For seeing what an older kernel gives.
    int landlockSiniri = 0;
};

// The layers of a child's isolation, in the order they are reported.
enum class Katman {
    Oturum,        // a session of its own: no controlling terminal
    YeniYetkiYok,  // no-new-privileges: no set-user-ID program gains rights
    Izleme,        // no ptrace of, and no /proc reads into, processes outside its domain
    Sinyaller,     // no signals to processes outside its domain (Landlock ABI 6)
    // No signals to the bridge and its watcher: with `Sinyaller`, or where
    // that cannot be had, by a seccomp filter (x86-64 and aarch64)
    KopruSinyalleri,
    Soketler,      // no abstract unix sockets outside its domain (Landlock ABI 6)
    Gozcu,         // its watcher is non-dumpable: out of its reach through /proc
    Dosyalar,      // files confined to the grants
    Ag,            // TCP confined to the grants (Landlock ABI 4)
};
inline constexpr std::size_t KatmanSayisi = 9;
// "session", "no-new-privs", "ptrace", "signals", "bridge-signals",
// "abstract-sockets", "watcher", "files", "network".
const char* KatmanAdi(Katman k) noexcept;

struct YalitimDurumu {
    enum class Tutma : unsigned char {
        Istenmedi,  // not asked for (or, for `Gozcu`, no watcher)
        Tutuyor,    // applied
        Tutmuyor,   // asked for, and the system could not give it
    };
    std::array<Tutma, KatmanSayisi> katmanlar{};
    int landlock = 0;  // the Landlock ABI the child used; 0: none
    // Why a layer does not hold, when it does not, or "".
    std::array<const char*, KatmanSayisi> nedenler{};

    Tutma operator[](Katman k) const noexcept { return katmanlar[static_cast<std::size_t>(k)]; }
    // Whether every layer asked for holds.
    bool Tam() const noexcept;
    // One line: each layer and whether it holds, as "session yes,
    // no-new-privs yes, ptrace yes, signals no (Landlock ABI 2, 6 needed),
    // ..., files not asked", then "; Landlock ABI N" or "; no Landlock".
    std::string Metin() const;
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
    Yalitim yalitim{};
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
    // The watcher ended before it could tell the plugin's end (something
    // killed it): `kod` and `sinyal` are the watcher's own, and the host
    // then killed the plugin's process group itself.
    bool gozcu = false;

    bool Basarili() const noexcept { return sinyal == 0 && kod == 0; }
    // The resource limit the end points to (SIGXCPU: "CPU time limit",
    // SIGXFSZ: "file size limit"), or nullptr.
    const char* Sinir() const noexcept;
    // "exit status N" or "killed by signal N (NAME)", then the limit if
    // one ended it; "the watcher process was killed by signal N (NAME)"
    // for a watcher's end.
    std::string Metin() const;
    friend bool operator==(const CikisDurumu&, const CikisDurumu&) = default;
};

class Surec {
public:
    // Starts the program. The error names the program and the system's
    // reason (no such file, not executable, no such directory, a required
    // isolation layer the kernel lacks...).
    static std::pair<std::unique_ptr<Surec>, Err> Baslat(const SurecAyarlari& a);

    // Ends the child (as `Oldur`) if it still runs and waits for it, a
    // bounded time: a watcher that does not end is killed itself, and the
    // wait gives up a second later (what it leaves is reaped when it ends).
    // Closes the bridge's ends of its pipes and removes its private
    // temporary folder.
    ~Surec();
    Surec(const Surec&) = delete;
    Surec& operator=(const Surec&) = delete;

    // The bridge's ends: write to its input, read its output and its error.
    // Each belongs to this object, and is closed with it unless taken over
    // with the `Al...` calls, which leave -1 behind.
    int Girdi() const noexcept;
    int Cikti() const noexcept;
    int HataCiktisi() const noexcept;
    int GirdiyiAl() noexcept;
    int CiktiyiAl() noexcept;
    int HataCiktisiniAl() noexcept;
    // Closes the bridge's end of the child's input: the child reads its
    // end. Only once nothing writes to it any more.
    void GirdiyiKapat() noexcept;

    // The plugin's process id.
    long Kimlik() const noexcept;
    // What ends with it.
    Kapsama Kapsami() const noexcept;
    // What holds of its isolation, as the child applied it.
    const YalitimDurumu& Yalitimi() const noexcept;

    // Set once the child has ended and been reaped, and with it (under a
    // watcher or a job) whatever it left running; `Durum` then holds how.
    BeklemeTutamagi Bitti() const;
    std::optional<CikisDurumu> Durum() const;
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

    struct Ic;  // the platform's state, shared with whatever waits for the child's end

private:
    explicit Surec(std::shared_ptr<Ic> ic) noexcept;
    std::shared_ptr<Ic> ic_;
};

}  // namespace protokol
