// One run of the plugin: the child process, its traced streams, the
// connection over them, and what the tool saw of the plugin's output.
#pragma once

#include <protokol/surec.hpp>
#include <protokol/yontemler.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ayarlar.hpp"
#include "gozlem.hpp"
#include "sorun.hpp"
#include "yazici.hpp"

namespace eklenti_dene {

// What a run prints of its own accord, beside what its mode reports.
enum class Ses {
    Tam,       // the plugin's notifications and requests, and warnings
    Uyarilar,  // warnings only
    Sessiz,    // nothing: the conformance checks report what they find
};

// How long a plugin may take to exit after its input ends.
inline constexpr std::chrono::seconds CikisSuresi{5};

// What the plugin's end after its input was closed says of it, given its
// wait status within `CikisSuresi` (none: it still ran), as a phrase after
// "it" or "the plugin", with its hint; nothing wrong when it exited with 0.
Sorun bitisSorunu(const std::optional<protokol::CikisDurumu>& durum);

class Oturum {
public:
    // Starts the plugin, its streams watched (and traced, when the trace is
    // on). On failure, a line saying why.
    static std::pair<std::unique_ptr<Oturum>, std::string> Baslat(const Ayarlar& a, Yazici& y, Ses ses = Ses::Tam);
    ~Oturum();

    // The connection over the plugin's streams, made on first use.
    protokol::Istemci& baglanti();
    // The traced streams themselves, for a check that writes frames by hand
    // (then `baglanti` must not be used).
    const std::shared_ptr<protokol::Kaynak>& kaynak() const { return kaynak_; }
    const std::shared_ptr<protokol::Hedef>& hedef() const { return hedef_; }

    // The handshake within the answer time: the plugin's name, or what went wrong.
    std::pair<std::string, Sorun> elSikis();
    // A call within the answer time, and within `ust`: its result, or its
    // error. A reply under a wrong id that can only be this call's ends it
    // at once with a `YabanciIdHatasi`.
    std::pair<std::string, protokol::Err> cagir(std::string_view metot, const protokol::Deger& params = {},
                                                const protokol::Baglam& ust = {});
    // What a failed call of `ne` ("the handshake", a method) means.
    Sorun cagriSorunu(std::string_view ne, const protokol::Err& hata);
    // Why the connection closed.
    Sorun kapanisSorunu();
    // The hint to give with `s`, a failure of `ne` (`ipucuSec`), the first
    // time it comes in this run; empty after that, or when there is none.
    std::string ipucu(const Sorun& s, Ne ne);
    // Reports `s`, a failure of `ne`, on standard error: its line, then its
    // hint (`ipucu`), if one.
    void sorunYaz(const Sorun& s, Ne ne);

    // Closes the connection, ends the plugin's input and waits at most
    // `sure` for it to exit; its wait status, or nothing if it still runs.
    // The connection is closed first so that its writer thread has stopped
    // writing to that input when it is closed; a writer still stuck in a
    // write after `sure` leaves the input open (and nothing returned) until
    // the plugin has been ended.
    std::optional<protokol::CikisDurumu> girdiyiKapat(std::chrono::milliseconds sure);
    // Waits at most `sure` until a read of the plugin's output has ended:
    // then all it wrote has been read (and traced).
    bool ciktiSonunuBekle(std::chrono::milliseconds sure);
    // Ends the run: the plugin's input closed, a bounded wait for it to
    // exit, then it is killed; what it wrote meanwhile is read (a late reply
    // among it is reported). Unless silent, a plugin that still ran when its
    // input was closed and then did not exit with status 0 in time is
    // warned of. Returns `kod`.
    int bitir(int kod);

    // Holds the reads of the plugin's output from the next one on, until
    // `okumayaDevam`: the plugin's writes then wait for room in the pipe.
    // A read already waiting for bytes returns those it gets. `bitir` lets
    // the reads go on.
    void okumayiTut();
    void okumayaDevam();
    // How many writes to the plugin's input have ended, and when the last
    // one did (the start of the run before any).
    std::pair<std::uint64_t, Saat::time_point> yazilanlar() const;

    Gozlem gozlem() const;
    // What holds of the plugin's isolation, as the line a report starts
    // with: "isolation: session yes, no-new-privs yes, ...".
    std::string yalitimSatiri() const;
    // The same for a JSON summary: each layer "yes", "no" or "not asked",
    // why one does not hold, and the Landlock ABI (0: none).
    nlohmann::json yalitimJson() const;
    protokol::Surec& surec() { return *surec_; }
    const Ayarlar& ayarlar() const { return a_; }

private:
    // A call waiting for its answer, which a reply under a wrong id may end.
    struct Bekleyis {
        protokol::Iptal iptal;
        std::string neden;  // why it was ended, if it was
    };

    Oturum(const Ayarlar& a, Yazici& y, Ses ses) : a_(a), y_(y), ses_(ses), gozlemci_(a.sure) {}
    void gor(const protokol::IzOlayi& o);
    // Runs `f(ctx)` as a call waiting for its answer; the reason it was ended
    // early, if it was.
    template <class F>
    auto bekle(const protokol::Baglam& ust, F&& f) -> std::pair<decltype(f(protokol::Baglam())), std::string>;

    const Ayarlar& a_;
    Yazici& y_;
    const Ses ses_;
    std::unique_ptr<protokol::Surec> surec_;
    std::shared_ptr<protokol::Kaynak> kaynak_;
    std::shared_ptr<protokol::Hedef> hedef_;
    class TutulanKaynak;
    class SayanHedef;
    std::shared_ptr<TutulanKaynak> tutulan_;  // under kaynak_
    std::shared_ptr<SayanHedef> sayan_;       // under hedef_
    std::shared_ptr<protokol::Istemci> i_;
    // What the tracer's listener reaches: this session, until it ends.
    struct Dinleyen {
        std::mutex mu;              // held while a report runs, and to end it
        Oturum* oturum = nullptr;   // guarded by mu
    };
    const std::shared_ptr<Dinleyen> dinleyen_ = std::make_shared<Dinleyen>();
    mutable std::mutex mu_;          // guards what follows
    std::condition_variable bitti_;  // signals the end of the plugin's output
    Gozlemci gozlemci_;
    std::list<Bekleyis*> bekleyisler_;
    std::set<std::string> ipuclari_;  // the hints given
};

}  // namespace eklenti_dene
