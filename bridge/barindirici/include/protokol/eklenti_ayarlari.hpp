// What a plugin is run with (`EklentiAyarlari`), and the policy that starts
// it again (`YenidenBaslatma`).
#pragma once

#include <protokol/eklenti_durumu.hpp>
#include <protokol/eklenti_hatalari.hpp>
#include <protokol/surec.hpp>
#include <protokol/yontemler.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace protokol {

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

}  // namespace protokol
