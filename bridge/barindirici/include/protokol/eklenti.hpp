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

#include <protokol/eklenti_ayarlari.hpp>
#include <protokol/eklenti_durumu.hpp>
#include <protokol/eklenti_hatalari.hpp>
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
