// One run of a plugin: its process, the reader of its standard error, and
// the connection over its standard input and output.
#pragma once

#include <protokol/eklenti.hpp>

#include <functional>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "cerceve_suresi.hpp"
#include "hata_dosyasi.hpp"
#include "hata_satirlari.hpp"
#include "sahip_akis.hpp"

namespace protokol::detail {

// Tells one signal when another is set.
class Aktarici final : public Dinleyici {
public:
    explicit Aktarici(Sinyal& hedef) noexcept : hedef_(hedef) {}
    void Uyan() noexcept override { hedef_.Kur(); }

private:
    Sinyal& hedef_;
};

// Runs a function when a signal is set: on the thread that sets it, under
// the signal's lock, so the function must be short, never wait, run no
// user code and start no thread (it hands such work to the host's loop).
class Cagirici final : public Dinleyici {
public:
    std::function<void()> f;  // set before it is registered
    void Uyan() noexcept override {
        try {
            if (f) f();
        } catch (...) {  // the setter of a signal is never failed by a listener
        }
    }
};

struct Calisma {
    std::unique_ptr<Surec> surec;
    std::unique_ptr<HataSatirlari> hatalar;
    std::shared_ptr<SahipHedef> girdi;
    // The plugin's standard output, which the connection's reader owns:
    // cut as the run ends, so that a process that escaped the run and
    // holds it open keeps no reader, and has nothing more read.
    std::weak_ptr<SahipKaynak> cikti;
    std::shared_ptr<Istemci> baglanti;
    std::string eklentiAdi;  // from the handshake
    // With `cerceveSuresi`: how long the plugin's frame has been coming,
    // and whether one took too long (set by the watching thread before it
    // sets `son`).
    std::shared_ptr<CerceveSuresi> cerceve;
    std::shared_ptr<HataDosyasi> dosya;  // the plugin's, with `hataDosyasi`: closed when the run ends
    std::atomic<bool> cerceveGecikti{false};

    // Set when the process ends, when the connection closes, or when the
    // host stops the run: what the watching thread waits for.
    Sinyal son;
    Aktarici surectenSon{son};
    Aktarici baglantidanSon{son};
    Cagirici sonda;  // registered on `son` while the run is ready and no thread watches it

    ~Calisma();
};

// Starts a run and shakes hands within `a.baslamaSuresi`, or until `ust`
// is done: the run, or a `BaslamaHatasi` with the failed run already
// ended, at most 1.5 s later. `basladi` is told of its process as soon as
// it has started (what holds it, and its isolation). `dosya`, with `hataDosyasi`, is the
// plugin's own file, shared by its runs.
std::pair<std::unique_ptr<Calisma>, Err> calismaBaslat(const EklentiAyarlari& a, const Baglam& ust,
                                                       const std::function<void(const Surec&)>& basladi,
                                                       std::shared_ptr<HataDosyasi> dosya);

// Waits for the run's end: until `son` is set, or (with `cerceveSuresi`)
// until a frame of the plugin has taken longer, which ends the run.
void calismayiBekle(Calisma& c, const EklentiAyarlari& a);

// The end of a run that failed to start with `hata`.
BitisNedeni baslamaBitisi(const Err& hata);

// Ends a run in the graceful order and tells how it ended; the reader of
// the plugin's output has been cut by then. `durduruldu`: the host asked
// for it.
BitisNedeni calismaBitir(Calisma& c, const EklentiAyarlari& a, bool durduruldu);

}  // namespace protokol::detail
