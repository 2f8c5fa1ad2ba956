// A plugin's standard error, read as it arrives (on POSIX by the host's
// loop, which reads every plugin's; on Windows by a thread of its own) and
// split into lines, which one thread of the host's hands on for every
// plugin. The reader never waits for a receiver, and runs none: a plugin
// that writes a lot there never blocks on it, however slow the receiver is,
// and the host's loop goes on meanwhile.
#pragma once

#include <protokol/detay/kilit.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace protokol::detail {

class HataSatirlari {
public:
    using Alici = std::function<void(std::string_view satir)>;

    // Bytes of lines one plugin may have waiting for its receiver; past
    // it, lines are dropped and counted, and the receiver is told how many
    // ("N lines dropped: the receiver was slow") before the next one it gets.
    static constexpr std::size_t BekleyenSiniri = 256 * 1024;

    // Takes `fd` over and reads it until its end. Each line, without its
    // line ending, goes to `alici`; a line longer than `sinir` bytes goes
    // in pieces of `sinir` bytes. The last `saklanan` lines are kept for
    // `Son`. With `dogrudan` each line goes there instead of to `alici`
    // (the plugin's own file), on the same thread and within the same
    // bound. Throws `std::system_error` when no thread can be had (`fd` is
    // then closed).
    HataSatirlari(int fd, std::size_t sinir, Alici alici, std::size_t saklanan, Alici dogrudan = {});
    // Stops handing lines on. Waits at most `teslimSiniri` for a receiver
    // that is running, so that none runs after it returns unless the
    // receiver blocks for longer. The reading thread ends at the stream's
    // end; one that a surviving descendant keeps open ends later, on its own.
    ~HataSatirlari();
    HataSatirlari(const HataSatirlari&) = delete;
    HataSatirlari& operator=(const HataSatirlari&) = delete;

    static constexpr std::chrono::milliseconds teslimSiniri{500};

    // The last lines, oldest first.
    std::vector<std::string> Son() const;
    // Adds a line of the host's own about the plugin among its lines, from
    // any thread: kept and handed on as they are. Valid as long as any
    // copy of it is.
    std::function<void(std::string)> Ekleyici() const {
        return [d = d_](std::string satir) { d->ver(std::move(satir)); };
    }
    // Waits at most `sure` for the end of the stream and for every line to
    // be handed on (or dropped): true when both came.
    bool SonunuBekle(std::chrono::milliseconds sure) const;

    // What the reader and the delivering thread share with the object.
    struct Durum : std::enable_shared_from_this<Durum> {
        mutable Kilit mu;
        std::condition_variable cv;
        const Alici alici;
        const std::size_t saklanan;
        std::deque<std::string> son PROTOKOL_KORUR(mu);  // at most `saklanan`
        std::size_t bekleyen PROTOKOL_KORUR(mu) = 0;      // lines waiting for the receiver
        std::size_t bekleyenBayt PROTOKOL_KORUR(mu) = 0;  // their bytes, at most `BekleyenSiniri`
        std::size_t atlanan PROTOKOL_KORUR(mu) = 0;       // dropped since the receiver was last told
        bool bitti PROTOKOL_KORUR(mu) = false;            // the stream has ended
        bool kapali PROTOKOL_KORUR(mu) = false;           // the object has ended: no more lines handed on
        bool teslimde PROTOKOL_KORUR(mu) = false;         // the receiver runs

        Durum(Alici a, std::size_t s) : alici(std::move(a)), saklanan(s) {}
        // A line read: kept, and queued for the receiver or dropped.
        void ver(std::string satir) PROTOKOL_TUTMADAN(mu);
        // The stream's end.
        void sonlandi() PROTOKOL_TUTMADAN(mu);
        // The stream has ended and every line has been handed on (or dropped).
        bool sonunda() const PROTOKOL_GEREKTIRIR(mu) { return bitti && (bekleyen == 0 || kapali); }
    };

private:
    std::shared_ptr<Durum> d_;
};

}  // namespace protokol::detail
