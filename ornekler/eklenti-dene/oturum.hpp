// One run of the plugin: the child process, its traced streams, the
// connection over them, and what the tool saw of the plugin's output.
#pragma once

#include <protokol/surec.hpp>
#include <protokol/yontemler.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "ayarlar.hpp"
#include "yazici.hpp"

namespace eklenti_dene {

// What came from the plugin beside its messages: kept for diagnosis and
// for the conformance checks.
struct Gozlem {
    // The first bytes that no frame held, and the rule their header broke.
    std::optional<std::string> cerceveDisi;
    protokol::CerceveKusuru kusur = protokol::CerceveKusuru::Yok;
    // The first header line that is neither Content-Length nor Content-Type.
    std::optional<std::string> yabanciSatir;
    // The first header block whose lines do not all end in CR LF.
    std::optional<std::string> crlfDisi;
    // Bodies of the last frames read (their first bytes), oldest first.
    std::deque<std::string> sonGovdeler;
    std::size_t gelenCerceve = 0;
    bool girdiBitti = false;  // a read of the plugin's output ended or failed
};

class Oturum {
public:
    // Starts the plugin with its streams traced. `sessiz`: print nothing of
    // the plugin's notifications and requests (they are still answered).
    // On failure, a line saying why.
    static std::pair<std::unique_ptr<Oturum>, std::string> Baslat(const Ayarlar& a, Yazici& y, bool sessiz = false);
    ~Oturum();

    // The connection over the plugin's streams, made on first use.
    protokol::Istemci& baglanti();
    // The traced streams themselves, for a check that writes frames by hand
    // (then `baglanti` must not be used).
    const std::shared_ptr<protokol::Kaynak>& kaynak() const { return kaynak_; }
    const std::shared_ptr<protokol::Hedef>& hedef() const { return hedef_; }

    // Runs the handshake within the answer time: the plugin's name, or an error line.
    std::pair<std::string, std::string> elSikis();
    // One line for a call of `metot` that failed with `hata`.
    std::string cagriHatasi(std::string_view metot, const protokol::Err& hata);
    // Why the connection closed, in one line.
    std::string kapanmaNedeni();

    // Closes the connection, ends the plugin's input and waits at most
    // `sure` for it to exit; its wait status, or nothing if it still runs.
    // The connection is closed first so that its writer thread has stopped
    // writing to that input when it is closed.
    std::optional<protokol::CikisDurumu> girdiyiKapat(std::chrono::milliseconds sure);
    // Waits at most `sure` until a read of the plugin's output has ended:
    // then all it wrote has been read (and traced).
    bool ciktiSonunuBekle(std::chrono::milliseconds sure);
    // Ends the run: the plugin's input closed, a bounded wait for it to
    // exit, then it is killed. Returns `kod`.
    int bitir(int kod);

    Gozlem gozlem() const;
    protokol::Surec& surec() { return *surec_; }
    const Ayarlar& ayarlar() const { return a_; }

private:
    Oturum(const Ayarlar& a, Yazici& y, bool sessiz) : a_(a), y_(y), sessiz_(sessiz) {}
    void gor(const protokol::IzOlayi& o);

    const Ayarlar& a_;
    Yazici& y_;
    const bool sessiz_;
    std::unique_ptr<protokol::Surec> surec_;
    std::shared_ptr<protokol::Hedef> izCikti_;  // where trace lines go, if tracing
    int izFd_ = -1;                             // the trace file, if one
    std::shared_ptr<protokol::Kaynak> kaynak_;
    std::shared_ptr<protokol::Hedef> hedef_;
    std::shared_ptr<protokol::Istemci> i_;
    mutable std::mutex mu_;  // guards gozlem_
    std::condition_variable bitti_;  // signals gozlem_.girdiBitti
    Gozlem gozlem_;
};

// Any bytes as a quoted JSON string of ASCII, safe to print in one line.
std::string alinti(std::string_view s);

// `metin` cut to `sinir` bytes, with its size when cut.
std::string kisalt(std::string_view metin, std::size_t sinir = 200);

}  // namespace eklenti_dene
