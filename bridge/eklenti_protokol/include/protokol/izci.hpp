// The tracer: what a traced stream saw (`IzOlayi`), the clock and report
// point shared by a traced source and sink (`Izci`), and a report as one
// printable line (`IzSatiri`). The traced streams are in izli_akis.hpp.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "protokol/akis.hpp"
#include "protokol/cerceve.hpp"
#include "protokol/detay/kilit.hpp"

namespace protokol {

enum class IzYonu {
    Giden,  // written to the peer
    Gelen,  // read from the peer
};

// One thing a tracer saw. The views are valid only during the report.
struct IzOlayi {
    enum class Tur {
        Cerceve,      // a whole frame
        CerceveDisi,  // bytes that no frame holds
        Son,          // a read ended or failed, or a write failed
    };
    Tur tur = Tur::Cerceve;
    IzYonu yon = IzYonu::Gelen;
    std::chrono::steady_clock::duration zaman{};  // since the tracer was made
    // Cerceve: the body's length. CerceveDisi: how many bytes. Son: how many
    // bytes of an unfinished frame had passed (read) or were not taken (write).
    std::size_t boy = 0;
    // The first bytes of the body (Cerceve) or of those bytes (CerceveDisi),
    // at most the tracer's limit: shorter than `boy` when shortened.
    std::string_view bayt;
    // Cerceve: the header block as it came (its first bytes, at most the
    // limit) and its whole length.
    std::string_view baslik;
    std::size_t baslikBoyu = 0;
    // CerceveDisi: the rule the header broke where the refused bytes begin;
    // `Yok` for bytes that follow a refusal.
    CerceveKusuru kusur = CerceveKusuru::Yok;
    // Son: the stream's error.
    Err hata;

    // True for a frame whose header block is exactly the encoder's:
    // "Content-Length: N", CR LF, CR LF.
    bool OlaganBaslik() const;
};

namespace detail {
class cerceveAyirici;
}

// The shared clock and report point of a traced source and sink. Reports
// reach the receiver one at a time, in the order the tracer saw them; the
// receiver must not use the tracer's streams. An exception it throws is
// dropped: tracing never breaks a connection.
// The receiver runs under no lock of the tracer's, on the thread that read
// or wrote, unless the receiver is busy with an earlier report: the report
// then waits in the tracer's queue and the thread goes on, and the thread
// that is handing reports over hands this one over too, in its turn. At
// most `BekleyenSiniri` reports wait; past that a thread with one to make
// waits for room, so a receiver that blocks (a full trace sink) still slows
// the traced connection, though no lock is held meanwhile.
class Izci {
public:
    // Receives each report (see `IzYazici`).
    using Alici = std::function<void(const IzOlayi&)>;
    static constexpr std::size_t VarsayilanSinir = 1024;
    static constexpr std::size_t BekleyenSiniri = 64;

    // `sinir`: how many bytes of each body (or of bytes outside frames) a
    // report shows at most.
    explicit Izci(Alici alici, std::size_t sinir = VarsayilanSinir);

    std::size_t Sinir() const noexcept { return sinir_; }

private:
    friend class detail::cerceveAyirici;  // the traced streams report through it
    // Stamps `o` with the time and hands it to the receiver, or to the
    // queue while another thread hands reports over.
    void bildir(IzOlayi& o) PROTOKOL_TUTMADAN(mu_);
    // Hands one report to the receiver: the caller holds no lock.
    void ver(const IzOlayi& o) const noexcept;

    // A report that waits, with its own copies of the bytes its views show.
    struct bekleyen {
        explicit bekleyen(const IzOlayi& o) : olay(o), bayt(o.bayt), baslik(o.baslik) {
            olay.bayt = {};
            olay.baslik = {};
        }
        IzOlayi olay;
        std::string bayt, baslik;
    };

    const Alici alici_;
    const std::size_t sinir_;
    const std::chrono::steady_clock::time_point baslangic_;
    // Held to stamp a report and to queue or take one: never while the
    // receiver runs, nor during I/O of a traced stream. Nothing else is
    // taken under it.
    detail::Kilit mu_;
    std::condition_variable yer_;  // a report was taken from a full queue
    std::deque<bekleyen> kuyruk_ PROTOKOL_KORUR(mu_);
    // Whether a thread is handing reports over, and which: it alone takes
    // them from the queue, and never waits for room in it.
    bool veriliyor_ PROTOKOL_KORUR(mu_) = false;
    std::thread::id veren_ PROTOKOL_KORUR(mu_);
};

// A receiver that writes each report to `cikti` as one line (`IzSatiri`),
// in one write. Errors of `cikti` are ignored.
Izci::Alici IzYazici(std::shared_ptr<Hedef> cikti);

// A report as one line ending in LF, safe to show whatever the bytes were:
// printable ASCII and valid UTF-8 text stand as they are, every other byte
// (controls, escape sequences, broken UTF-8) as \xHH, or \n, \r, \t. A
// body's backslashes stand as they are, so that its own escapes (\u003c,
// \") show as sent: a JSON body holds no raw control byte inside a string
// and no backslash outside one, so they cannot be taken for ours. In a
// header and in bytes outside frames a backslash is doubled. For example
//    0.012 -> 93 {"jsonrpc":"2.0","id":1,"method":"tesmir/merhaba",...}
//    0.014 <- 50 {"jsonrpc":"2.0","id":1,"result":...}
// with "..." and the size after a shortened body.
std::string IzSatiri(const IzOlayi& o);

// Any bytes as text safe to print, escaped as `IzSatiri` escapes a header:
// printable ASCII and valid UTF-8 text as they are, a backslash doubled,
// every other byte as \xHH, or \n, \r, \t. For text a peer supplied
// (its standard error, its name, its error messages) before it reaches a
// terminal or a log.
std::string GuvenliMetin(std::string_view bayt);

}  // namespace protokol
