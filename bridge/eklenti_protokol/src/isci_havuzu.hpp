// Handling incoming messages off the reader thread: the reader hands each
// request and notification over, and worker threads run the handler on
// them. Requests run side by side; notifications run one after another in
// the order they arrived.
//
// Workers come and go with the work: a message that may start a run wakes
// the worker that went idle last, or starts one when none is idle, and a
// worker that has had nothing to do for half a second ends. An idle
// connection holds no worker thread; a busy one starts none per message,
// since a worker that finishes a run takes the next message itself.
//
// At most `isci` handler runs hold messages at once, and one more may start
// whenever every run waits (for the peer inside a `Cagir`, or for its turn
// behind an earlier notification). So a handler that calls the peer back
// never keeps the peer's own callbacks from being handled, however many
// such calls wait on both ends, while under a plain load no more than
// `isci` run side by side. A connection has at most `isci` + MaksBekleyen
// workers (a call waits only while it is pending).
//
// What is handed over is bounded by bytes, not by count: a message costs its
// strings' capacities plus the record's own size from the moment it is
// handed over until its handler run has returned. While the cost of those
// messages is within the budget, any number of them may be in flight, so a
// peer that keeps hundreds of small requests in flight never stops our
// reading. Past the budget the reader waits for room, unless a call of the
// connection waits for its response (see `Ver`).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "istemci_govdesi.hpp"
#include "protokol/detay/kilit.hpp"
#include "protokol/istemci.hpp"

namespace protokol {

class IsciHavuzu {
public:
    IsciHavuzu(std::size_t isci, std::size_t butce) : isci_(isci), butce_(butce) {}

    // Set once, before the first message: starts one more worker thread
    // (which runs `Calis`). May throw; the pool then goes on without it.
    void Baslatici(std::function<void()> baslat) { baslatici_ = std::move(baslat); }

    // What became of a message offered with `Ver`.
    enum class Teslim : std::uint8_t {
        Verildi,  // handed over to the workers
        Dolu,     // a request past the budget while a call waits: not taken
        IplikYok, // a request with no worker to run it, none to be started: not taken
    };

    // The reader thread only: hands `m` over. A message fits when nothing
    // is in flight or its cost keeps the total within the budget. One that
    // does not fit waits for room, except a request while `cagriBekliyor()`
    // holds: then it is not taken (`Dolu`, `m` left as it was), so that the
    // reader goes on to the responses that call waits for. A call that
    // starts while the reader waits wakes it through `CagriBasladi`.
    // A request that finds no worker and none can be started (the machine
    // is out of threads) is not taken either (`IplikYok`, `m` as it was):
    // nothing would ever run it. A notification waits in line for the next
    // worker, which the next hand-over tries to start again.
    Teslim Ver(Mesaj& m, const std::function<bool()>& cagriBekliyor);
    // Any thread, after a call of the connection entered its pending table:
    // wakes the reader if it waits for room.
    void CagriBasladi();
    // A worker's handler is about to wait for the peer (in a `Cagir`), and
    // is done waiting: its run does not count against `isci` meanwhile.
    void BeklemeyeGir();
    void BeklemedenCik();
    // The reader thread only, once it has read its last frame: the workers
    // finish what is queued and end.
    void Bitir();
    // A worker thread's body: runs `isleyici` on each message it takes,
    // until it has been idle for a while or the queue is finished and empty.
    void Calis(const Isleyici& isleyici);

    // The number of messages waiting for a worker.
    std::size_t KuyrukUzunlugu() const;
    // The most bytes ever in flight at once (handed over, not yet handled).
    std::size_t EnCokBayt() const;
    // The workers alive or starting, and how many were ever started.
    std::size_t IsciSayisi() const;
    std::size_t BaslatilanIsci() const;

    // The pending places that calls made off the handlers may take: the
    // rest, min(isci, 8), are kept for handlers' callbacks. Two ends of this
    // library whose callers held every place would otherwise wait for each
    // other's handlers, which wait for a place.
    std::size_t DisariyaYer() const noexcept {
        return static_cast<std::size_t>(MaksBekleyen) - std::min<std::size_t>(isci_, MaksBekleyen / 2);
    }

    // What a message costs the budget.
    static std::size_t Maliyet(const Mesaj& m) noexcept;

private:
    struct Is {
        Mesaj m;
        std::size_t maliyet = 0;
        std::uint64_t sira = 0;  // a notification's place in line from 1 on; 0 for a request
    };
    // An idle worker, on its own stack while it waits in `bosBekle`; its
    // fields are under m_.
    struct Bos {
        std::condition_variable cv;
        bool cagrildi = false;  // taken off the idle list by `cagir`, or by the end
        Bos* alt = nullptr;     // on the list, the one that went idle before it
        Bos* ust = nullptr;     // and the one after
    };

    // Waits until every notification before `sira` has been handled.
    void siraBekle(std::uint64_t sira);
    void siraBitti(std::uint64_t sira);
    // Whether a worker may take a message: fewer than isci_ runs hold one, or
    // every run waits.
    bool kosuYeri() const PROTOKOL_GEREKTIRIR(m_) { return mesgul_ < isci_ || calisan_ == 0; }
    // The idle list: a worker goes on top as it goes idle, is called from
    // the top, and leaves from anywhere when it ends.
    void bosEkle(Bos& bos) PROTOKOL_GEREKTIRIR(m_);
    void bosCikar(Bos& bos) PROTOKOL_GEREKTIRIR(m_);
    // Calls idle workers, and counts workers to start, until every queued
    // message that may start a run has a worker coming for it; returns how
    // many to start.
    std::size_t cagir() PROTOKOL_GEREKTIRIR(m_);
    // Starts the `adet` workers counted by cagir; forgets those that fail.
    // False when one failed.
    bool iplikBaslat(std::size_t adet) PROTOKOL_TUTMADAN(m_);
    // The worker's wait for a message; false once it has waited out
    // bosBeklemesi uncalled (then it no longer counts as a worker).
    bool bosBekle(detail::KilitTut& kilit, Bos& bos) PROTOKOL_GEREKTIRIR(m_);

    const std::size_t isci_;
    const std::size_t butce_;
    std::function<void()> baslatici_;  // set before the first message, then only read
    std::uint64_t sonSira_ = 0;  // the reader thread's only

    // Taken before the connection's `mu`, which `Ver`'s `cagriBekliyor`
    // takes under it.
    mutable detail::Kilit m_ PROTOKOL_ONCE_ALINIR(detail::IstemciGovdesi::mu);
    std::condition_variable odaCv_;   // the reader waiting for room or for a call
    std::condition_variable siraCv_;  // notifications waiting for their turn
    // Messages handed over and not yet taken by a worker, in arrival order.
    std::deque<Is> kuyruk_ PROTOKOL_KORUR(m_);
    // Cost of the messages handed over whose handler run has not returned;
    // at most max(butce_, one message's cost) (a message always fits alone).
    std::size_t kullanilan_ PROTOKOL_KORUR(m_) = 0;
    std::size_t enCok_ PROTOKOL_KORUR(m_) = 0;  // the largest kullanilan_ seen
    bool bitti_ PROTOKOL_KORUR(m_) = false;     // no more messages will come
    // Worker threads alive or starting (at most isci_ + MaksBekleyen); those
    // that hold a message (mesgul_ <= iplik_); and the runs among them not
    // waiting (for the peer, or for a notification's turn). A worker takes
    // a message only while kosuYeri().
    std::size_t iplik_ PROTOKOL_KORUR(m_) = 0;
    std::size_t mesgul_ PROTOKOL_KORUR(m_) = 0;
    std::size_t calisan_ PROTOKOL_KORUR(m_) = 0;
    // The workers holding no message, each in one place: idle, on the list
    // from ustBos_ down (the one that went idle last on top, so that those
    // a lighter load leaves idle end), or coming: called or starting, about
    // to look at the queue (gelen_). Every queued message that may start a
    // run has a coming worker, or a running one that will look once its run
    // is over.
    Bos* ustBos_ PROTOKOL_KORUR(m_) = nullptr;
    std::size_t gelen_ PROTOKOL_KORUR(m_) = 0;
    std::size_t baslatilan_ PROTOKOL_KORUR(m_) = 0;  // workers ever counted to start
    // Notifications 1..biten_ have been handled.
    std::uint64_t biten_ PROTOKOL_KORUR(m_) = 0;
    // Set by the reader while it waits for room; read without m_ by
    // `CagriBasladi`, so that a call that starts while nobody waits costs no
    // lock. See `Ver` for why no wake-up is lost.
    std::atomic<bool> okuyucuBekliyor_{false};
};

}  // namespace protokol
