// What the tool sees of a plugin's traffic beside the connection's own
// view: every frame both ways passes through here (from the traced
// streams), so that stray output, loose header lines, messages without
// "jsonrpc": "2.0", replies under ids that match no request, replies that
// came after their wait had ended, frames written into each other, and
// bodies cut short by a length counted in characters are each named as
// soon as they come.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <protokol/izli_akis.hpp>

namespace eklenti_dene {

using Saat = std::chrono::steady_clock;

// What came from the plugin beside its messages: kept for diagnosis and for
// the conformance checks. Each text describes the first case seen.
struct Gozlem {
    // The first bytes that no frame held, and the rule their header broke.
    std::optional<std::string> cerceveDisi;
    protokol::CerceveKusuru kusur = protokol::CerceveKusuru::Yok;
    // The first header line that is neither Content-Length nor Content-Type.
    std::optional<std::string> yabanciSatir;
    // The first header block whose lines do not all end in CR LF.
    std::optional<std::string> crlfDisi;
    // The first message without "jsonrpc": "2.0" (its first bytes).
    std::optional<std::string> jsonrpcsiz;
    // Replies whose id matched no request waiting: the first, described
    // with the ids received and sent, and how many.
    std::optional<std::string> yabanciId;
    std::size_t yabanciIdSayisi = 0;
    // The first reply that came after its wait had ended, described.
    std::optional<std::string> gecYanit;
    // The first sign of two frames written into each other (two writers
    // without a lock): a body that is no JSON and holds another frame's
    // header, described.
    std::optional<std::string> arayaGirme;
    // The first body that stops inside its JSON after text that is not
    // ASCII: a Content-Length that counts characters instead of bytes,
    // described.
    std::optional<std::string> kisaGovde;
    // Bodies of the last frames read (their first bytes), oldest first.
    std::deque<std::string> sonGovdeler;
    Saat::time_point sonYanit{};       // when the last reply came, whatever its id
    // The last request of ours written, by method: its id.
    std::map<std::string, std::int64_t> sonIstekler;
    bool girdiBitti = false;           // a read of the plugin's output ended or failed
};

// A reply whose id matched no request waiting.
struct YabanciYanit {
    std::string metin;     // described, with the ids received and sent
    bool sahipli = false;  // it is the answer to the one request named, whose wait it ends
    bool ilk = false;      // the first such reply
};

// What one report told: warnings to show (each kind only the first time),
// and a reply under a wrong id.
struct Bulgu {
    std::vector<std::string> uyarilar;
    std::optional<YabanciYanit> yabanci;
};

// Keeps a `Gozlem` from the reports of a traced source and sink. Not
// thread-safe: its owner serialises the reports (the tracer does).
class Gozlemci {
public:
    // `sure`: how long a request waits for its reply.
    explicit Gozlemci(std::chrono::milliseconds sure) : sure_(sure) {}

    // `cagriBekliyor`: a call of the tool waits for its answer now.
    Bulgu gor(const protokol::IzOlayi& o, Saat::time_point simdi, bool cagriBekliyor);
    const Gozlem& gozlem() const noexcept { return g_; }

private:
    struct Istek {
        std::string metot;
        Saat::time_point gonderildi;
        bool cagriyla = false;  // sent while a call waited: that call's, not written by hand
    };
    void gelenGovde(std::string_view govde, Saat::time_point simdi, bool cagriBekliyor, Bulgu& b);
    void basliklar(const protokol::IzOlayi& o, Bulgu& b);
    // The text of a reply under `id` matching no request waiting; `sahip`
    // set to the request it most likely answers, if one can be told.
    std::string yabanci(const std::string& id, Saat::time_point simdi, std::optional<std::int64_t>& sahip) const;

    const std::chrono::milliseconds sure_;
    // Requests sent and not answered, by id. A request left unanswered past
    // its wait stays, so that a late reply is still known as its own.
    std::map<std::int64_t, Istek> bekleyen_;
    Gozlem g_;
};

}  // namespace eklenti_dene
