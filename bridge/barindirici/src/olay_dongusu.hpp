// One thread of the host's, on POSIX systems, for what every plugin's
// process needs watched: it starts the children (on Linux their
// parent-death signal is bound to the thread that started them, and this
// one lives as long as the bridge), learns of each child's end through a
// process descriptor where the system has them, and reads every plugin's
// standard error as bytes arrive. One `poll` over all of them: an idle
// plugin costs the host no thread of its own. Should the limit of open
// descriptors fall below their number (a plugin may lower its bridge's),
// the loop raises it back, or else polls them a window at a time.
//
// What runs on the thread (a child's start, its end, a piece of standard
// error) is short and never waits: a receiver that could block is handed
// its work elsewhere (see hata_satirlari.cpp). An exception any of it
// throws is dropped there: the loop goes on.
#pragma once

#include <protokol/detay/kilit.hpp>

#include <sys/types.h>

#include <deque>
#include <functional>
#include <thread>
#include <string_view>
#include <vector>

namespace protokol::detail {

class OlayDongusu {
public:
    // Made, with its thread, at the first use and never destroyed: its
    // thread may be inside a callback when the bridge exits. Throws
    // `std::system_error` when no thread can be had.
    static OlayDongusu& Tek();

    // Runs `is` on the loop's thread and returns once it has run: a child
    // forked there has its parent-death signal bound to a thread that
    // lives as long as the bridge.
    void Dongude(const std::function<void()>& is);

    // Runs `is` on the loop's thread, later.
    void Sonra(std::function<void()> is);

    // Calls `bitti` on the loop's thread once child `pid` has ended (it is
    // not reaped: the callback reaps it). False where the system has no
    // process descriptors: the caller then waits for the end itself.
    bool Izle(pid_t pid, std::function<void()> bitti);

    // For the tests of both ways: false makes every start after it wait
    // for the child's end on a thread of its own, as where the system has
    // no process descriptors.
    static void SurecTanimlayicisiKullan(bool kullan) noexcept;

    // Takes `fd` over and reads it as bytes arrive: `veri` gets each piece
    // read, then `son` is called once at its end (or a read error), after
    // `fd` has been closed.
    void Oku(int fd, std::function<void(std::string_view)> veri, std::function<void()> son);

private:
    OlayDongusu();
    void calis() PROTOKOL_TUTMADAN(mu_);
    void uyandir() noexcept;

    struct Izlenen {
        int fd = -1;
        std::function<void()> bitti;                  // a process descriptor: its child has ended
        std::function<void(std::string_view)> veri;   // a stream: bytes read
        std::function<void()> son;                    // a stream: its end
    };
    // Whether the read of `iz` is over: read what is there, at most one
    // buffer's worth, so that one stream never holds up the others.
    bool oku(Izlenen& iz);

    int uyandirici_[2] = {-1, -1};  // a pipe: a byte on it wakes the loop
    std::thread::id iplik_;         // the loop's thread; set before `Tek` returns
    Kilit mu_;
    // Work for the loop's thread, in order: starts, and what to watch.
    std::deque<std::function<void()>> isler_ PROTOKOL_KORUR(mu_);
    // The loop's thread only: what it watches besides the wake-up pipe.
    std::vector<Izlenen> izlenenler_;
};

}  // namespace protokol::detail
