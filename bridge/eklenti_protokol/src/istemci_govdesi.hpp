// What a connection is made of: the public `Istemci` with its state and
// its threads' work. `Yeni` makes one; the public calls come here
// (istemci_arayuzu.cpp), and its threads run the loops below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bekleyen_tablo.hpp"
#include "bos_yer.hpp"
#include "giden_kuyruk.hpp"
#include "protokol/detay/kilit.hpp"
#include "protokol/istemci.hpp"

namespace protokol {

class IsciHavuzu;

namespace detail {

class IstemciGovdesi final : public Istemci {
public:
    IstemciGovdesi(std::shared_ptr<TamponluOkuyucu> r, std::shared_ptr<Hedef> w, Isleyici isleyici,
                   std::shared_ptr<IsciHavuzu> havuz);

    static IstemciGovdesi& Al(Istemci& i) noexcept { return static_cast<IstemciGovdesi&>(i); }
    static const IstemciGovdesi& Al(const Istemci& i) noexcept { return static_cast<const IstemciGovdesi&>(i); }

    // The number of calls pending, read under the lock.
    std::size_t bekleyenSayisi() const PROTOKOL_TUTMADAN(mu);
    // The number of messages handed over and waiting for a worker (0
    // without workers).
    std::size_t isKuyruguUzunlugu() const;
    // The most bytes the handed-over messages held at once (0 without
    // workers).
    std::size_t isButcesiEnCok() const;
    // Forgets the pending call `id`, if any, putting nothing into its slot.
    void bekleyenSil(std::int64_t id) PROTOKOL_TUTMADAN(mu);

    // Starts the writer thread and the reader thread; the workers, if any,
    // start as messages come.
    static std::shared_ptr<Istemci> baslat(std::shared_ptr<IstemciGovdesi> i);
    // `Cagir` and `CagirYerBekle`: `yerBekle` says whether a call made off
    // the handlers waits for a pending place (a handler's call always does).
    std::pair<std::string, Err> cagir(const Baglam& ctx, std::string_view metot, const Deger& params, bool yerBekle);
    void yazDongusu();
    void okuDongusu();
    void isciDongusu();
    // Closes the connection; `neden` is what closed it, absent for the
    // owner, and `kusur` the rule a refused frame broke.
    void kapat(Err neden, CerceveKusuru kusur = CerceveKusuru::Yok) PROTOKOL_TUTMADAN(mu);
    // What the public calls of the same names do.
    // `bekle`: the context within which a reply waits for room on any
    // thread (`MutlakaYanitla` with a context); nullptr as `Yanitla` waits.
    Err yanitla(std::string_view id, const Deger& sonuc, std::shared_ptr<const Hata> hata,
                const Baglam* bekle = nullptr);
    Err mutlakaYanitla(std::string_view id, const Deger& sonuc, std::shared_ptr<const Hata> hata,
                       const Baglam* bekle = nullptr);
    Err bildir(std::string_view metot, const Deger& params);
    Err kapanisNedeniAl() const PROTOKOL_TUTMADAN(mu);
    CerceveKusuru kapanisKusuruAl() const PROTOKOL_TUTMADAN(mu);
    // Queues a reply or a notification unless the connection is closed; a
    // reply made on a handler's thread waits for room (see Yanitla), and
    // one given `bekle` waits within it on any thread.
    Err kuyrugaKoy(std::string& cerceve, GidenKuyruk::Tur tur, const Baglam* bekle = nullptr) PROTOKOL_TUTMADAN(mu);
    // Hands a finished response to its pending call, if it still waits.
    void yanitTeslim(Mesaj& m) PROTOKOL_TUTMADAN(mu);
    // Hands a request or notification to the workers; answers a request
    // they have no room for while a call waits (see Iscilerle).
    void isciyeVer(Mesaj& m) PROTOKOL_TUTMADAN(mu);

    // Fixed from construction: read without the lock.
    const std::shared_ptr<Hedef> w;            // written by the writer thread only
    const std::shared_ptr<TamponluOkuyucu> r;  // read by the reader thread only
    // These two are set before the threads start (a `Baglayici` makes the
    // handler from the object itself), and only read from then on.
    Isleyici isleyici;                  // may be empty; run on the reader thread or the workers
    std::shared_ptr<IsciHavuzu> havuz;  // present when the handler runs on workers; its own locking
    // Told of every entry that leaves the pending table; calls at the
    // limit that may wait for a place wait on it. Its own locking.
    BosYer bosYer;
    // Finished frames on their way to the writer thread; its own locking.
    GidenKuyruk giden;
    // The closing signal: set once, right after the step that sets kapali,
    // once mu is let go (its listeners may ask why it closed).
    const std::shared_ptr<Sinyal> cikis;
    // Set by the writer thread as it ends, after its last write.
    const std::shared_ptr<Sinyal> yazmaBitti;
    // Whether an abandoned call sends "$/cancelRequest" (IptalleriBildir).
    std::atomic<bool> iptalBildir{false};

    // Held only for the bookkeeping below: never during I/O, encoding, a
    // wait, or a run of the handler. The outgoing queue and the workers'
    // hand-over have locks of their own.
    mutable detail::Kilit mu;
    // The last id handed out; ids start at 1 and only grow.
    std::int64_t sonrakiId PROTOKOL_KORUR(mu) = 0;
    // Calls waiting for a response: at most MaksBekleyen, empty for good once
    // closed. Whoever removes an entry is the only one to fill its slot.
    BekleyenTablo bekleyen PROTOKOL_KORUR(mu);
    // True from the first Kapat on.
    bool kapali PROTOKOL_KORUR(mu) = false;
    // What closed the connection, and for ErrCerceve the rule the frame
    // broke; set with kapali, absent for the owner's Kapat.
    Err kapanisNedeni PROTOKOL_KORUR(mu);
    CerceveKusuru kapanisKusuru PROTOKOL_KORUR(mu) = CerceveKusuru::Yok;
};

}  // namespace detail
}  // namespace protokol
