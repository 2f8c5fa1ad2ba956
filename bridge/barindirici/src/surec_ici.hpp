// A child process's state, shared by its `Surec` and whatever waits for its
// end (the host's loop, or a thread of its own), so that the object may
// give up a wait that the system does not end (a watcher that is frozen)
// and be destroyed while the end is still to come.
#pragma once

#include <protokol/detay/kilit.hpp>
#include <protokol/surec.hpp>

#include <memory>
#include <optional>
#include <string>

namespace protokol {

struct Surec::Ic {
    Ic() = default;
    Ic(const Ic&) = delete;
    Ic& operator=(const Ic&) = delete;
    // Closes what is still held, removes the private temporary folder.
    ~Ic();

    long kimlik = 0;
    Kapsama kapsama = Kapsama::SurecGrubu;
    YalitimDurumu yalitim{};
    // The bridge's ends, until taken over or closed.
    int girdi = -1;
    int cikti = -1;
    int hataCiktisi = -1;
#if defined(_WIN32)
    void* tutamak = nullptr;  // the process's HANDLE
    void* is = nullptr;       // its job object's HANDLE; null: the shared job
#else
    long gozcu = 0;         // the watcher's (or, without one, the child's) id: what signals go to and is waited for
    std::string geciciDizin;  // the run's private temporary folder, or "": removed as its end is reaped
    bool sayildi = false;     // counted among the host's running processes (hazir_gozcu.hpp)
#endif

    // Guards `bitmek`'s meaning for signals: no signal is sent once the
    // child has been reaped, since its id may then name another process.
    mutable detail::Kilit mu;
    bool bitmek PROTOKOL_KORUR(mu) = false;                // the child has ended; set before it is reaped
    std::optional<CikisDurumu> durum PROTOKOL_KORUR(mu);  // set once reaped
    std::shared_ptr<Sinyal> bitti = std::make_shared<Sinyal>();
};

namespace detail {

#if !defined(_WIN32)
// Sends `sinyal` to the child, unless it has been reaped.
void gonder(Surec::Ic& ic, int sinyal) PROTOKOL_TUTMADAN(ic.mu);
// Kills the watcher itself (and the plugin), should it not end when told.
void gozcuyuOldur(Surec::Ic& ic) PROTOKOL_TUTMADAN(ic.mu);
// The child has ended: reaps it, tells `bitti`. Under a watcher,
// `eklentiDurumu` is the plugin's wait status the watcher told, or nullptr
// when it ended without telling it (it was killed).
void bitisiIsle(Surec::Ic& ic, const int* eklentiDurumu = nullptr) PROTOKOL_TUTMADAN(ic.mu);
// Waits for the child's end on the calling thread, then as `bitisiIsle`.
void bekle(const std::shared_ptr<Surec::Ic>& ic);
#endif

}  // namespace detail

}  // namespace protokol
