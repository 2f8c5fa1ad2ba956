// One plugin run by the bridge: its process started, the handshake made,
// its end noticed and told, restarted by a policy, stopped in order.
//
//   EklentiAyarlari a;
//   a.ad = "hesap";
//   a.komut.argv = {"./hesap-eklentisi"};
//   Eklenti e(std::move(a));
//   if (Err err = e.Baslat()) ...            // started and shaken hands, or why not
//   auto [sonuc, err] = e.Cagir<double>(ctx, "topla", params);
//   BitisNedeni n = e.Durdur();              // the graceful order, then how it ended
//
// Threads: every member may be called from any thread, any number at once.
// A ready run has the connection's reader and writer, and workers while its
// requests need them. Two threads of the host's serve every plugin: on
// POSIX one loop starts the processes, learns of their ends and reads their
// standard error, and one hands the lines to their receivers. The object
// has a watching thread only from a run's end until the next run is ready
// (all the time with `cerceveSuresi`). On Windows, and on a Linux without
// process descriptors, each run has a thread that waits for its end (on
// Windows one more reads its standard error). On Linux each run has one
// more process too, the watcher that holds the plugin's tree (surec.hpp).
//
// Bounds. A start that fails returns within `baslamaSuresi` and 1.5 s more
// (the process is killed at once and reaped). `Durdur` returns
// within 3 x `durmaSuresi` + 3 s whatever the plugin, what it started, or
// the receiver of its standard error do (a state callback aside: it runs
// on the caller's thread); so do the destructors, and `DurdurHepsi` side
// by side.
#pragma once

#include <protokol/surec.hpp>
#include <protokol/yontemler.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace protokol {

// The host's own failures of a call, beside the connection's.
extern const Err ErrYenidenBasliyor;  // "eklenti: yeniden basliyor": the plugin is being restarted
extern const Err ErrCalismiyor;       // "eklenti: calismiyor": not started, stopped, or given up on
extern const Err ErrIptalEdildi;      // "eklenti: cagri iptal edildi": the caller's context was cancelled
// A frame from the plugin did not complete within `cerceveSuresi`: the
// `baglanti` of its run's end, "eklenti: a frame from the plugin did not
// complete in time".
extern const Err ErrCerceveGecikti;
// `Baslat` called from a state callback of the same plugin (`durumDegisti`):
// "eklenti: Baslat called from one of the plugin's own state callbacks".
extern const Err ErrKendiCagrisinda;

// Why a start failed; `err.As<BaslamaHatasi>()` on the error of `Baslat`.
class BaslamaHatasi final : public HataNesnesi {
public:
    enum class Tur {
        Baslatilamadi,  // the process could not start: `Neden` is the system's error
        Cikti,          // the process ended before its handshake answer: `Cikis`, `SonSatirlar`
        Reddetti,       // it answered the handshake with an error object: `Neden` is that `Hata`
        SurumUyumsuz,   // its answer names another protocol version: `Neden` is `ErrProtokolUyumsuz`
        ZamanAsimi,     // no answer within the start time
        Kesildi,        // its output ended or held a malformed frame while it ran: `Neden`, `Kusur`
    };
    BaslamaHatasi(Tur tur, Err neden, std::optional<CikisDurumu> cikis, CerceveKusuru kusur,
                  std::vector<std::string> sonSatirlar);

    Tur tur;
    Err neden;
    std::optional<CikisDurumu> cikis;
    CerceveKusuru kusur = CerceveKusuru::Yok;
    std::vector<std::string> sonSatirlar;  // the last lines of its standard error

    std::string Error() const override;
    const HataNesnesi* Sarilan() const noexcept override { return neden.get(); }
};

// Why a run of the plugin ended.
struct BitisNedeni {
    // How the process ended; absent if it never ran.
    std::optional<CikisDurumu> cikis;
    // Why the connection closed (`KapanisNedeni`): `ErrAkisSonu` when the
    // plugin closed its output, `ErrCerceve` with `kusur` for a malformed
    // frame, a read or write error; absent when the host closed it.
    Err baglanti;
    CerceveKusuru kusur = CerceveKusuru::Yok;
    // The run failed to start: the `BaslamaHatasi`.
    Err baslama;
    bool durduruldu = false;  // the host stopped it (`Durdur`)
    bool zorla = false;       // it had to be ended by a signal (or TerminateProcess) after the grace time
    std::vector<std::string> sonSatirlar;  // the last lines of its standard error

    // An end that a restart policy `HataHalinde` counts: any end the host
    // did not ask for, except an exit with status 0 after the plugin ended
    // its output.
    bool Hata() const noexcept;
    // One line: how it ended, why, and its last line of standard error.
    std::string Metin() const;
};

// How much of the name a plugin gives itself is kept.
inline constexpr std::size_t EklentiAdiSiniri = 256;

// A plugin's states and how they follow each other:
//
//   Durgun ──Baslat──▶ Basliyor ──shaken hands──▶ Hazir ──the run ends──▶ Bitti
//                       │  ▲                                               │
//                       │  └─────── back-off over ─── YenidenBasliyor ◀────┤ the policy restarts it
//                       │ fails                                            ├─▶ Durduruldu: no restart due
//                       ├─▶ Durduruldu (a first start)                     └─▶ Vazgecildi: too many ends
//                       └─▶ Bitti (a restart, or a first start with `ilkHatadaYenidenBaslat`)
//   Durdur, from any state but Durgun, Vazgecildi and Durduruldu: Duruyor, then Durduruldu.
//   Baslat again, from Durduruldu or Vazgecildi: Basliyor.
enum class EklentiDurumu {
    Durgun,           // not started yet
    Basliyor,         // the process starts and the handshake runs
    Hazir,            // shaken hands: calls go through
    Bitti,            // the run ended; the policy decides what comes next
    YenidenBasliyor,  // waiting out the back-off before the next start
    Vazgecildi,       // too many ends within the window: no more restarts
    Duruyor,          // `Durdur` ends what runs
    Durduruldu,       // stopped by `Durdur`, or ended with no restart due
};
// "idle", "starting", "ready", "ended", "restarting", "given up",
// "stopping", "stopped".
const char* DurumAdi(EklentiDurumu d) noexcept;

// When to start a plugin again after its run ended on its own.
struct YenidenBaslatma {
    enum class Kip {
        Kapali,      // never
        HataHalinde, // after an end that `BitisNedeni::Hata` counts
        Daima,       // after any end the host did not ask for
    };
    Kip kip = Kip::HataHalinde;
    // The wait before the n-th restart in a row is ilkBekleme * 2^(n-1),
    // at most enCokBekleme; n counts the ends within `pencere`.
    std::chrono::milliseconds ilkBekleme{500};
    std::chrono::milliseconds enCokBekleme{30000};
    // Gives up when the plugin has ended `enCokBitis` times within `pencere`.
    int enCokBitis = 5;
    std::chrono::milliseconds pencere{180000};

    // The wait before starting again after `bitisler` ends within the window.
    std::chrono::milliseconds Bekleme(int bitisler) const noexcept;
};

struct EklentiAyarlari {
    std::string ad{};     // the name the host knows it by: in its error lines, traces, states
    SurecAyarlari komut{};  // what to run
    // The plugin's requests and notifications to the bridge; each run gets
    // a copy. Its handlers run on workers (`isciler`), so they may call the
    // plugin back.
    Yontemler yontemler{};
    Iscilerle isciler{};
    std::string kopruSurumu = "protokol";  // sent in the handshake as "bridge"
    std::chrono::milliseconds baslamaSuresi{5000};  // to start and shake hands
    // Each step of the stop waits this long: the writer to finish, the
    // process to exit once its input ends, then to end after SIGTERM.
    std::chrono::milliseconds durmaSuresi{2000};
    YenidenBaslatma yenidenBaslatma{};
    // How many of the host's calls (`Cagir`) may be under way at once; more
    // wait for a place within their context. What the host holds for a
    // plugin that does not read is bounded by it: at most this many
    // requests (each at most a 4 MiB body) wait to be written, beside the
    // replies owed to the plugin's own requests and one body being read
    // (256 KiB until that much of it has come). At most `MaksBekleyen`
    // are pending on the connection at once in any case.
    std::size_t enCokCagri = MaksBekleyen;
    // A call made while the plugin restarts waits for it within its
    // context instead of failing at once with `ErrYenidenBasliyor`.
    bool yenidenBaslarkenBekle = false;
    // A first start that fails counts as an end for the restart policy, as
    // any other (for a plugin whose own dependencies come up late);
    // `Baslat` still returns its error.
    bool ilkHatadaYenidenBaslat = false;
    // When set, a frame of the plugin's that has begun (its first byte has
    // come) and has not completed within this time ends the run, with
    // `ErrCerceveGecikti` as the reason: a plugin that trickles a frame, or
    // announces a body it never sends, does not hold its place as ready.
    // Off (0) by default. Costs one more frame splitter over its output.
    std::chrono::milliseconds cerceveSuresi{0};
    // Calls whose context ends while the plugin works on them are told to
    // it with "$/cancelRequest" {"id": N}.
    bool iptalleriBildir = true;
    // Each line of its standard error (a longer line in pieces of
    // `satirSiniri` bytes), as the plugin wrote it: escape it before it is
    // printed (`GuvenliMetin`). Runs on the host's one delivering thread,
    // under no lock, in the order the plugin wrote; while it is slow, up to
    // 256 KiB of a plugin's lines wait, and past that lines are dropped and
    // counted ("N lines dropped: the receiver was slow" comes next). The
    // plugin is never held up by it. No line is handed on after `Durdur`
    // returns, unless one still runs then (the stop waits 500 ms for it).
    // Default: to the bridge's standard error as "[ad] line", escaped; or,
    // with `hataDosyasi.yol`, to that file. The host's own findings about
    // the plugin's standard output (a line there that is no header, bytes
    // that are no frame) come here too, each beginning with "(host) ".
    std::function<void(const std::string& ad, std::string_view satir)> hataSatiri{};
    std::size_t satirSiniri = 4096;
    // The plugin's standard error to a file of its own, escaped, a line
    // each, instead of `hataSatiri`: written on the same delivering thread,
    // with the same 256 KiB of lines waiting at most (past it they are
    // dropped, and the file says how many). When a write would take it past
    // `enCokBayt` it is renamed to "yol.1" (and "yol.1" to "yol.2"... up to
    // `eskiSayisi`, the oldest removed), and a new one is begun.
    struct HataDosyasi {
        std::string yol{};
        std::uint64_t enCokBayt = 10 * 1024 * 1024;
        int eskiSayisi = 3;
    } hataDosyasi{};
    // Each change of state, with the run's end when there is one
    // (`Bitti`, `YenidenBasliyor`, `Vazgecildi`, `Durduruldu`), in the
    // order made. Runs after the change, never under a lock of the
    // object's: on the thread that made it (a change made in `Baslat` or
    // `Durdur` just before the call returns), or on one still telling
    // earlier changes. It may call `Durdur`, wait for another thread that
    // does, and destroy the object; `Baslat` from it fails with
    // `ErrKendiCagrisinda`. The object's destructor waits for a callback
    // under way on another thread.
    std::function<void(const std::string& ad, EklentiDurumu, const BitisNedeni*)> durumDegisti{};
    // When set, every frame both ways is traced there, one line each
    // (`IzSatiri`) after the plugin's name in brackets.
    std::shared_ptr<Hedef> iz{};
};

class Eklenti {
public:
    explicit Eklenti(EklentiAyarlari a);
    // Stops the plugin (`Durdur`).
    ~Eklenti();
    Eklenti(const Eklenti&) = delete;
    Eklenti& operator=(const Eklenti&) = delete;
    // Moves the plugin, running or not, with its calls under way and its
    // callbacks; a moved-from object may only be destroyed or assigned to.
    // Assigning stops the plugin this object had first, as its destructor
    // would.
    Eklenti(Eklenti&& o) noexcept = default;
    Eklenti& operator=(Eklenti&& o) noexcept;

    // Starts the plugin and waits for its handshake answer, at most
    // `baslamaSuresi`. On failure a `BaslamaHatasi` (the plugin is then
    // `Durduruldu`, or with `ilkHatadaYenidenBaslat` in the restart
    // policy's hands); a machine short of threads, pipes or processes fails
    // it so too, with the system's reason. A plugin that runs, or waits to
    // restart, is left as it is. A stopped one, or one given up on, may be
    // started again.
    Err Baslat();

    // A call to the plugin, as the connection's `Cagir`, with these
    // differences. At the pending-call limit it waits for a place within
    // `ctx` instead of failing with `ErrMesgul`. While the plugin restarts
    // it fails at once with `ErrYenidenBasliyor` (or, with
    // `yenidenBaslarkenBekle`, waits for it within `ctx`); while the plugin
    // does not run, `ErrCalismiyor`. A call whose context was cancelled
    // fails with `ErrIptalEdildi`, one whose deadline passed with
    // `ErrZamanAsimi`; either way the plugin is told (`iptalleriBildir`).
    // One whose connection closed gets an error that wraps `ErrKapali`
    // (test it with `Is`) and tells why: "eklenti: NAME closed its output",
    // "... sent a malformed frame (FAULT)", "... failed: ERROR", "... ended
    // (exit status N)" when the host saw its end first, or "... was stopped
    // or is restarting".
    std::pair<std::string, Err> Cagir(const Baglam& ctx, std::string_view metot, const Deger& params = {});
    template <class T>
    std::pair<T, Err> Cagir(const Baglam& ctx, std::string_view metot, const Deger& params = {});
    // A notification, as the connection's `Bildir`; `ErrYenidenBasliyor`
    // or `ErrCalismiyor` when there is no run to take it.
    Err Bildir(std::string_view metot, const Deger& params = {});

    // Stops the plugin in order: the connection closed, a wait for its
    // writer, the plugin's input closed, a wait for its exit, SIGTERM, a
    // wait, SIGKILL (each wait `durmaSuresi`). Ends a pending restart too,
    // and the handshake of one under way. Returns how the last run ended
    // (absent if none ran).
    std::optional<BitisNedeni> Durdur();

    const std::string& Ad() const noexcept;
    EklentiDurumu Durum() const;
    // The name the plugin gave in its last handshake: at most
    // `EklentiAdiSiniri` bytes of it, escaped (`GuvenliMetin`).
    std::string EklentiAdi() const;
    // How its last run ended, if one has.
    std::optional<BitisNedeni> SonBitis() const;
    // How many times it has been started again.
    int YenidenBaslamaSayisi() const;
    // What is ended with its current or last run (see surec.hpp); absent
    // before a process has started. The trace tells it too, as
    // "containment: process tree" when each run starts.
    std::optional<Kapsama> Kapsami() const;
    // The process id of the plugin of the ready run; none while no run is
    // ready (not started, starting, ended, restarting, stopped).
    std::optional<long> Kimlik() const;
    // What held of its current or last run's isolation (see surec.hpp);
    // absent before a process has started. The trace tells it too, as
    // "isolation: session yes, ..." after the containment line.
    std::optional<YalitimDurumu> Yalitimi() const;
    // The running connection, to hand to code written for `Istemci`;
    // nullptr when no run is ready. It closes when the run ends.
    std::shared_ptr<Istemci> Baglanti() const;

private:
    struct Ic;
    // Shared with the watching thread and each call under way, so that a
    // state callback may destroy the object.
    std::shared_ptr<Ic> ic_;
};

template <class T>
std::pair<T, Err> Eklenti::Cagir(const Baglam& ctx, std::string_view metot, const Deger& params) {
    return SonucuCoz<T>(metot, Cagir(ctx, metot, params));
}

}  // namespace protokol
