// What went wrong, as the tool tells it: the one place where errors become
// English text, and the hints that go with them.
#pragma once

#include <chrono>
#include <string>

#include <protokol/hata.hpp>

namespace eklenti_dene {

// A failure of the plugin in one line, and what its author can do about it.
struct Sorun {
    std::string neden;       // empty: nothing went wrong
    std::string ipucu;       // empty: no hint beyond what the caller gives
    bool yanitYok = false;   // the request got no answer at all
    explicit operator bool() const noexcept { return !neden.empty(); }
};

// A failure where the plugin did answer, wrongly, with no hint of its own.
inline Sorun yanitli(std::string neden) { return {std::move(neden), "", false}; }

// The error of a call ended early because its reply came under an id that
// does not match it; the text names both ids.
class YabanciIdHatasi final : public protokol::MetinliHata {
public:
    using MetinliHata::MetinliHata;
};

// The hints, each for one kind of fault, the same in every mode: after a
// failure, inside a warning, or as a conformance check's own.
namespace ipucu {
inline constexpr const char* Gunluk = "write logs to standard error: standard output carries frames only";
inline constexpr const char* Govde = "each body must be one JSON-RPC 2.0 message of exactly Content-Length bytes";
inline constexpr const char* Baytlar =
    "count Content-Length in bytes of the body as written in UTF-8, never in characters or UTF-16 units";
inline constexpr const char* AraYazma = "two writers interleaved: write each frame, header and body, under one lock";
inline constexpr const char* Id = "answer each request under the very id it came with, unchanged: 1 stays 1, never \"1\"";
inline constexpr const char* Cikti = "the plugin ended: its own messages on standard error, above, may say why";
inline constexpr const char* CiktiAcik = "keep standard output open until standard input ends";
inline constexpr const char* Cikis = "when a read of standard input reports its end, exit with status 0";
inline constexpr const char* Merhaba = "answer \"tesmir/merhaba\" with {\"protokol\": 2, \"eklenti\": \"<your name>\"}";
inline constexpr const char* MerhabaZamaninda =
    "answer \"tesmir/merhaba\" in time, and flush standard output after each message";
inline constexpr const char* Yanitsiz =
    "answer every request in time, one you do not know with the error -32601, and flush standard output after "
    "each message";
inline constexpr const char* Crlf = "end each header line, and the empty line after them, with \\r\\n: some readers need it";
inline constexpr const char* Jsonrpc = "put \"jsonrpc\": \"2.0\" in every message: a stricter peer refuses one without it";
}  // namespace ipucu

// What failed, for the hint a failure gets when its cause has none.
enum class Ne {
    ElSikis,  // the handshake
    Cagri,    // a call
};

// The hint to give with `s`, a failure of `ne`: its cause's own, else the
// one for a request left without an answer, else (the handshake answered
// wrongly) how to answer it; empty for a call answered, but not as wanted.
std::string ipucuSec(const Sorun& s, Ne ne);

// The kind of a call's failure in a few words: "no answer within 5000 ms",
// "error -32601", "connection closed"... (`sure`: the wait for an answer).
std::string hataTuru(const protokol::Err& e, std::chrono::milliseconds sure);

// The reason inside a library error: its wrapped cause (the system's
// reason, for example) when it has one, else its whole text.
std::string icNeden(const protokol::Err& e);

}  // namespace eklenti_dene
