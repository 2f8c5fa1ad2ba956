// The connection object: one end of a connection to a peer over a pair of
// byte streams. It sends requests and matches their responses by id
// (`Cagir`), answers the peer's requests (`Yanitla`) and hands every
// incoming request and notification to a handler.
//
// Every way a connection closes, and what each does:
//   - the owner calls `Kapat`;
//   - the input ends, a read fails, or a frame is malformed: the reader
//     thread calls `Kapat` and ends (nothing is sent to the peer about it);
//   - a write fails: the writer thread calls `Kapat` and ends; that frame is
//     not written again and the frames still queued never are.
// Closing sets the closing signal and fails every pending call with
// `ErrKapali`, at once; `KapanisNedeni` tells which of these it was. Frames already queued are still written while the
// writer thread is free to write them; later `Cagir` and `Yanitla` fail with
// `ErrKapali`. Closing never closes a stream: the streams are the owner's,
// and ending the input is how the owner ends the reader thread.
//
// Backpressure, from the peer's side: a reply made on the thread that runs
// the handler waits for room in the outgoing queue, so while our writer
// cannot keep up, or the peer does not read, we stop reading its frames.
// Nothing is dropped and nothing grows: the queue holds at most
// `MaksYaziKuyrugu` frames, and requests and notifications never take the
// last `MaksBekleyen` of them, which are kept for replies (giden_kuyruk.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "protokol/akis.hpp"
#include "protokol/baglam.hpp"
#include "protokol/cerceve.hpp"
#include "protokol/deger.hpp"
#include "protokol/mesaj.hpp"
#include "protokol/sabitler.hpp"
#include "protokol/sinyal.hpp"
#include "protokol/tamponlu_okuyucu.hpp"

namespace protokol {

namespace detail {
class IstemciGovdesi;
}

// Receives each incoming request and notification, its own copy, on the
// connection's reader thread, one at a time, in arrival order. While it runs
// no frame is read, so a `Cagir` made from it could never get its response:
// it fails at once with `ErrOkuyucuIpligi` (use `Iscilerle` for handlers that
// call the peer back). `Kapat` never waits; `Yanitla` made here waits only
// for room in the outgoing queue, which the writer thread frees. An
// exception it throws is caught and dropped with the message; the
// connection stays open and reading goes on. A request must get exactly one
// reply: answer it, with an error object when nothing else fits
// (`MutlakaYanitla` does that).
using Isleyici = std::function<void(Mesaj)>;

// Runs the handler on worker threads of the connection instead of on its
// reader thread (see the `Yeni` that takes it). Requests are handled side by
// side, notifications one at a time, in the order they arrived. Responses
// to the connection's own calls are read while the workers run, so a
// handler may `Cagir` the peer and get its answer.
//
// At most `isci` handler runs hold messages at once, and one more starts
// whenever every run waits (for the peer inside `Cagir`, or for its turn
// behind an earlier notification): the peer's callbacks are never left
// waiting for a worker that waits for the peer. A connection runs at most
// `isci` + `MaksBekleyen` workers, started as messages come; a worker idle
// for half a second ends, so an idle connection holds none.
// At the pending-call limit a handler's `Cagir` waits for a place, within
// its context, instead of `ErrMesgul`; calls made off the handlers take at
// most `MaksBekleyen` - min(`isci`, 8) places and leave the rest to the
// handlers' callbacks.
//
// The reader hands messages over without a limit on their number, within a
// budget of `butce` bytes: a message counts its strings' capacities plus
// the size of its record (about 200 bytes on a 64-bit system), from the moment it is read until
// its handler run returns. A message always fits when nothing else is in
// flight, so at most max(`butce`, one message) is held. While that is used:
//   - with no call of the connection waiting for its response, the reader
//     waits for room and reads no frame meanwhile (the peer meets
//     backpressure, nothing is lost);
//   - while a call waits (a handler calling back, or any other thread), the
//     reader goes on reading so that the call's response gets through; a
//     request read meanwhile is answered at once with the error object
//     `KodMesgul` (the peer may send it again later), and a notification
//     waits for room as above: a peer that floods notifications past the
//     budget delays that response, at worst until the call's context ends.
// Zero workers count as one; a budget of zero hands over one message at a
// time.
struct Iscilerle {
    std::size_t isci = 4;
    std::size_t butce = VarsayilanIsButcesi;
};

// Made by `Yeni` alone, and always held by a `std::shared_ptr`: its
// threads share it. What it is made of lives in the library, not here.
class Istemci : public std::enable_shared_from_this<Istemci> {
public:
    Istemci(const Istemci&) = delete;
    Istemci& operator=(const Istemci&) = delete;

    // Sends a request and waits for its response. Any thread, any number at
    // once. Returns the response's "result" raw text, or an error beside an
    // empty text: the JSON writer's error (params not encodable);
    // `ErrOkuyucuIpligi` (made on the reader thread, from a handler without
    // workers, where no response can be read until it returns: refused at
    // once, nothing sent); `ErrKapali` (closed, or closed while waiting);
    // `ErrMesgul` (with `Iscilerle`, made off the handlers at 16 minus the
    // places kept for them, see there; otherwise 16 calls
    // pending: refused at once, nothing sent); `ErrCerceve` (request over
    // `MaksMesaj`); `ErrZamanAsimi` (`ctx` done before the request was queued
    // or the response came); or the peer's `Hata` (`err.As<Hata>()`), beside
    // the response's result text if it carried one too. Absent `params` sends
    // no "params" member. When it returns, its id is no longer pending and a
    // late response to it is dropped.
    std::pair<std::string, Err> Cagir(const Baglam& ctx, std::string_view metot, const Deger& params = {});
    // As `Cagir`, but where `Cagir` would answer `ErrMesgul` for want of a
    // pending place, waits within `ctx` for one to come free: for a caller
    // that shares the connection with calls it does not see end.
    std::pair<std::string, Err> CagirYerBekle(const Baglam& ctx, std::string_view metot, const Deger& params = {});

    // Answers the peer's request whose raw id text is `id` (as it arrived).
    // With `hata` the reply carries "error" and `sonuc` is ignored; otherwise
    // "result" is `sonuc`, null when absent. Errors, tested in this order:
    // the JSON writer's; `ErrCerceve` (reply over `MaksMesaj`); `ErrKapali`;
    // `ErrMesgul`. Success means queued, not yet written.
    // On the thread that runs the handler it waits while the outgoing queue
    // is full, until the writer thread frees a slot or the connection closes
    // (then `ErrKapali`); it never returns `ErrMesgul` there. On any other
    // thread it never waits: a full queue gives `ErrMesgul` and the reply is
    // not sent.
    Err Yanitla(std::string_view id, const Deger& sonuc = {}, std::shared_ptr<const Hata> hata = nullptr);

    // Answers like `Yanitla`, and when the reply cannot be encoded (a NaN or
    // an infinity in `sonuc`) or framed (over `MaksMesaj`, as escaping can
    // make it), sends in its place the error object `KodIcHata` with a
    // message saying why, so that the peer still gets its one answer.
    // Returns absent when the reply went out as given. Otherwise the reason
    // it did not: `ErrKapali` or `ErrMesgul` when nothing was queued; any
    // other error when the error object was queued instead (or, for an `id`
    // that is not JSON text, when nothing could be).
    Err MutlakaYanitla(std::string_view id, const Deger& sonuc = {}, std::shared_ptr<const Hata> hata = nullptr);
    // As above, and on any thread it waits while the outgoing queue is
    // full: until the writer thread frees a slot, the connection closes
    // (`ErrKapali`) or `ctx` ends (`ErrZamanAsimi`). For an answer that must
    // not be lost to a full queue off the handler's threads; the wait lasts
    // as long as the peer does not read.
    Err MutlakaYanitla(const Baglam& ctx, std::string_view id, const Deger& sonuc = {},
                       std::shared_ptr<const Hata> hata = nullptr);

    // Sends a notification: a message with `metot` and `params` and no id,
    // which the peer does not answer. Never waits, on any thread. Errors, in
    // this order: the JSON writer's; `ErrCerceve`; `ErrKapali`; `ErrMesgul`
    // (the queue holds as many requests and notifications as it takes:
    // dropped). Success means queued.
    Err Bildir(std::string_view metot, const Deger& params = {});

    // From now on, a `Cagir` whose context ends after its request was
    // queued tells the peer with the notification "$/cancelRequest"
    // {"id": <its id>}, which peers of several ecosystems understand as
    // "stop working on it". Off by default: a peer that does not know the
    // method may answer nothing or log it. Sent like `Bildir`, never
    // waiting: dropped when the outgoing queue is full.
    void IptalleriBildir(bool acik = true) noexcept;

    // Closes the connection; see the top of this file. Any number of times,
    // from any thread, the handler included; later calls do nothing. When it
    // returns, every call that was pending has been handed `ErrKapali`.
    void Kapat();

    // A handle on the closing signal: set once the connection has closed.
    BeklemeTutamagi Bitti() const;

    // Set once the writer thread has ended (after the close, at its next
    // turn, or after a failed write): from then on the library no longer
    // touches the output stream, and its owner may close it. A writer stuck
    // in a write that nobody reads does not end: bound the wait.
    BeklemeTutamagi YazmaBitti() const;

    // Why the connection closed: absent while it is open and when the
    // owner's `Kapat` closed it; otherwise the error that closed it: the
    // reader's (`ErrAkisSonu` at the end of the input, `ErrCerceve` for a
    // malformed frame, a read error) or the writer's (a failed write). A
    // stream that throws instead closes it with "girdi akisi istisna
    // firlatti: WHAT" (or "cikti akisi ..."); a failed allocation with
    // ENOMEM. Any thread; set once, in the step that closes the connection.
    Err KapanisNedeni() const;
    // When `KapanisNedeni` is `ErrCerceve`, which rule the peer's frame
    // broke (for diagnostics); `CerceveKusuru::Yok` otherwise.
    CerceveKusuru KapanisKusuru() const;

protected:
    ~Istemci() = default;

private:
    friend class detail::IstemciGovdesi;  // the only one
    Istemci() = default;
};

// A new open connection reading frames from `r` and writing them to `w`,
// with its writer and reader threads started. `r` is read through directly
// when it is a `TamponluOkuyucu` of at least 4096 bytes (bytes it holds
// already included); otherwise it is wrapped in one of 4096 bytes. Both
// streams must be present; `isleyici` may be empty, and then incoming
// requests and notifications are dropped. The threads share ownership of the
// object and are never joined.
std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Isleyici isleyici = {});

// The same, with the handler run on `iscilerle.isci` worker threads of the
// connection (see `Iscilerle`). A reply made on a worker waits for room in
// the outgoing queue, as on the reader thread. The workers end once the
// reader thread has ended (the input ended or failed) and what was handed
// over has been handled; after `Kapat` they go on handling what comes, and
// their replies fail with `ErrKapali`. Without a handler no worker starts.
std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Isleyici isleyici,
                              Iscilerle iscilerle);

// Makes a connection's handler with the connection itself in hand, before
// any message flows: called once, inside `Yeni`, on the caller's thread,
// before the connection's threads start. The handler it returns may keep
// the reference: the connection lives while any of its handler runs. To
// reach it from elsewhere (a reply made later, on another thread), keep
// `weak_from_this()`, never a `shared_ptr` inside the handler, which the
// connection owns. An empty handler drops what comes, as above.
using Baglayici = std::function<Isleyici(Istemci&)>;

// `Yeni` with a `Baglayici`: on the reader thread, or with `iscilerle` on
// its workers. The two ways are those of the other `Yeni`s: the reader
// thread is the default there, as the wire's own contract has it, and a
// handler on it may not call the peer back (`ErrOkuyucuIpligi`).
std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Baglayici baglayici);
std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Baglayici baglayici,
                              Iscilerle iscilerle);

}  // namespace protokol
