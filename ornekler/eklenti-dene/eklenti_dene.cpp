// eklenti-dene: tries a plugin program against the protocol.
#include <protokol/protokol.hpp>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "surec.hpp"

using namespace protokol;

namespace {

constexpr const char* yardim = R"(usage: eklenti-dene [--sure MS] [--cagir METHOD [--params JSON]] PROGRAM [ARGS...]

Starts PROGRAM with ARGS (no shell), speaks the plugin protocol with it over
its standard input and output, runs the handshake and prints the plugin's
name and protocol version. With --cagir it then calls METHOD, with the
params given by --params (one JSON value) if any, and prints the result.

  --sure MS      how long to wait for each answer, in milliseconds (default 5000)
  --cagir M      call method M after the handshake
  --params JSON  the params of that call
  --help         this text

Exit status 0 on success; otherwise 1 with a one-line reason on standard
error: the version does not match, no answer in time, a malformed frame, the
plugin exited (with its status), or the call failed.
)";

// Returns the status it stands for, so that bitir(basarisiz(...)) prints the reason first and then
// shuts the plugin down.
int basarisiz(const std::string& neden) {
    std::fprintf(stderr, "eklenti-dene: %s\n", neden.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    long sureMs = 5000;
    const char* metot = nullptr;
    const char* params = nullptr;
    int k = 1;
    // Stops at the first argument without a leading '-', which is PROGRAM. With `--sure 200 ./p
    // --x`, k goes from 1 to 2 for the value and then to 3, so `./p --x` is left for the plugin.
    for (; k < argc && argv[k][0] == '-'; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(yardim, stdout);
            return 0;
        } else if (std::strcmp(argv[k], "--sure") == 0 && k + 1 < argc) {
            sureMs = std::strtol(argv[++k], nullptr, 10);
        } else if (std::strcmp(argv[k], "--cagir") == 0 && k + 1 < argc) {
            metot = argv[++k];
        } else if (std::strcmp(argv[k], "--params") == 0 && k + 1 < argc) {
            params = argv[++k];
        } else if (std::strcmp(argv[k], "--") == 0) {
            // The break skips the loop's own ++k, so "--" has to be stepped over here.
            ++k;
            break;
        } else {
            // An option that needs a value but comes last also ends here, because k + 1 < argc is
            // false for it.
            return basarisiz(std::string("unknown option ") + argv[k] + " (see --help)");
        }
    }
    if (k >= argc) return basarisiz("no PROGRAM given (see --help)");
    ::signal(SIGPIPE, SIG_IGN);

    auto baslat = ornek::Surec::Baslat(std::vector<std::string>(argv + k, argv + argc));
    if (baslat.second) return basarisiz(baslat.second.Error());
    auto surec = std::move(baslat.first);
    // Declared after surec and so destroyed before it, while the process whose descriptors the
    // connection uses still exists.
    auto i = Yeni(std::make_shared<FdKaynak>(surec->Cikti()), std::make_shared<FdHedef>(surec->Girdi()));
    const auto sure = std::chrono::milliseconds(sureMs);

    // Why the connection closed: the plugin exited, or it sent what is not a
    // frame (the reader closes the connection on a malformed frame).
    auto kapanmaNedeni = [&]() -> std::string {
        // The end of the output can be noticed a little before the exit status is available, hence
        // the short wait before the plugin is taken to be still running.
        if (auto durum = surec->Bekle(std::chrono::milliseconds(200)))
            return "the plugin exited (" + ornek::Surec::DurumMetni(*durum) + ")";
        return "the plugin sent a malformed frame or closed its output";
    };
    // Every return after a successful start goes through here. Closing the plugin's input tells it
    // to leave by itself; if it is still running after 500 ms it is killed.
    auto bitir = [&](int kod) {
        i->Kapat();
        surec->GirdiyiKapat();
        if (!surec->Bekle(std::chrono::milliseconds(500))) surec->Oldur();
        return kod;
    };

    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), sure);
    auto [ad, err] = ElSikis(ctx, *i, "eklenti-dene");
    iptal();
    // The errors with a message of their own are compared first; the general test further down
    // would match them too.
    if (err == ErrProtokolUyumsuz)
        return bitir(basarisiz("version mismatch: the plugin does not answer the handshake with protocol " +
                               std::to_string(ProtokolSurumu)));
    if (err == ErrZamanAsimi)
        return bitir(basarisiz("no answer to the handshake within " + std::to_string(sureMs) + " ms"));
    if (err == ErrKapali) return bitir(basarisiz(kapanmaNedeni()));
    if (err) return bitir(basarisiz("handshake failed: " + err.Error()));
    std::printf("plugin: %s (protocol %lld)\n", ad.c_str(), static_cast<long long>(ProtokolSurumu));

    if (metot != nullptr) {
        // A fresh context gives the call the full --sure time, whatever the handshake used up.
        auto [ctx2, iptal2] = ZamanAsimiyla(Baglam::Arka(), sure);
        auto [sonuc, cErr] = params != nullptr ? i->Cagir(ctx2, metot, HamJSON{params}) : i->Cagir(ctx2, metot);
        iptal2();
        if (cErr == ErrZamanAsimi)
            return bitir(basarisiz(std::string("no answer to ") + metot + " within " + std::to_string(sureMs) + " ms"));
        if (cErr == ErrKapali) return bitir(basarisiz(kapanmaNedeni()));
        if (cErr) return bitir(basarisiz(std::string(metot) + ": " + cErr.Error()));
        std::printf("%s\n", sonuc.c_str());
    }
    return bitir(0);
}
