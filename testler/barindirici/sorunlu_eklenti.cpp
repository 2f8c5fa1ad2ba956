// A plugin with the flaws a host must survive, each chosen by an option.
// Without options it behaves well: it answers the handshake as "sorunlu",
// "topla" {a, b}, "bekle" {ms} (notifies "basladi" {id} first, answers when
// the time has passed or -32800 when the bridge cancels it), "iptaller"
// (how many cancellations came), "ortam" {ad}, "dizin", "sinyaller"
// (its SigIgn and SigBlk masks, Linux), "pid" (POSIX), and exits at the end of its input.
// POSIX only, for the hostile-plugin tests:
//   "torun" {kip}        starts a descendant that is meant to outlive it, and
//                        answers its process id; kip: "grup" (stays in its
//                        process group), "setsid", "cift-fork" (double fork
//                        and setsid), "olum-sinyali-yok" (setsid, clears its
//                        parent-death signal), "sigterm-yok" (setsid,
//                        ignores SIGTERM). Each keeps standard output and
//                        error open.
//   "tanimlayicilar"     the numbers of its open descriptors
//   "sinirlar"           its soft limits: cpu, as, nofile, nproc, core
//                        (null when unlimited)
//   "yak"                spins on the CPU for ever
//   "yarim" {kip}        never answers, and begins a frame it never ends: kip "tek-bayt" announces
//                        4 MiB and sends one byte, "damla" sends a byte every 50 ms
//
//   --cok N              aborts on its N-th request after the handshake
//   --omur MS            aborts MS milliseconds after the handshake
//   --temiz-omur MS      exits with status 0 MS milliseconds after the handshake
//   --el-sikismadan-cik  writes a line to standard error and exits 3 before the handshake
//   --el-sikisma-yok     never answers the handshake
//   --reddet             answers the handshake with an error object
//   --surum              announces protocol 1 in the handshake
//   --girdi-sonu-yok     keeps running after its input ends
//   --sigterm-yok        ignores SIGTERM
//   --hata-seli N        writes N lines to standard error before it starts, and one of 10000 bytes
//   --cop                writes bytes that are no frame on its first request after the handshake
//   --cop-once           writes bytes that are no frame before anything else
//   --gunluk             writes a log line to standard output before the handshake
//   --ad AD              gives AD as its name in the handshake
//   --kacis              writes terminal control sequences to standard error before the handshake
//                        (with --el-sikismadan-cik, as its last line)
//   --bir-kez DOSYA      answers the handshake only when DOSYA does not exist yet, and makes it
#include <protokol/yontemler.hpp>

#include <signal.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace protokol;
using namespace std::chrono_literals;

namespace {

struct Secenekler {
    long cok = 0;
    long omur = 0;
    long temizOmur = 0;
    bool cikar = false, sessiz = false, reddet = false, surum = false, girdiSonuYok = false, sigtermYok = false,
         cop = false, copOnce = false, gunluk = false;
    long hataSeli = 0;
    std::string ad = "sorunlu";
    bool kacis = false;
    std::string birKez;
};

bool oku(int argc, char** argv, Secenekler& s) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--cok" || a == "--omur" || a == "--temiz-omur" || a == "--hata-seli") {
            if (k + 1 >= argc) return false;
            (a == "--cok" ? s.cok : a == "--omur" ? s.omur : a == "--temiz-omur" ? s.temizOmur : s.hataSeli) =
                std::atol(argv[++k]);
        } else if (a == "--el-sikismadan-cik") s.cikar = true;
        else if (a == "--el-sikisma-yok") s.sessiz = true;
        else if (a == "--reddet") s.reddet = true;
        else if (a == "--surum") s.surum = true;
        else if (a == "--girdi-sonu-yok") s.girdiSonuYok = true;
        else if (a == "--sigterm-yok") s.sigtermYok = true;
        else if (a == "--cop") s.cop = true;
        else if (a == "--cop-once") s.copOnce = true;
        else if (a == "--gunluk") s.gunluk = true;
        else if (a == "--kacis") s.kacis = true;
        else if ((a == "--ad" || a == "--bir-kez") && k + 1 < argc) (a == "--ad" ? s.ad : s.birKez) = argv[++k];
        else return false;
    }
    return true;
}

// The lines "SigIgn:" and "SigBlk:" of /proc/self/status.
nlohmann::json sinyaller() {
    nlohmann::json j = nlohmann::json::object();
    std::ifstream f("/proc/self/status");
    for (std::string satir; std::getline(f, satir);) {
        for (const char* ad : {"SigIgn", "SigBlk"}) {
            const std::string on = std::string(ad) + ":";
            if (satir.rfind(on, 0) == 0) j[ad] = satir.substr(satir.find_first_not_of(" \t", on.size()));
        }
    }
    return j;
}

#if !defined(_WIN32)
// Starts a descendant as `kip` says; its process id, or -1. Between fork
// and exit only async-signal-safe calls: the plugin has threads.
long torun(const std::string& kip) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    const bool setsid = kip != "grup";
    const bool cift = kip == "cift-fork";
    const bool olumSinyaliYok = kip == "olum-sinyali-yok";
    const bool sigtermYok = kip == "sigterm-yok";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (setsid) ::setsid();
        if (cift && ::fork() != 0) ::_exit(0);
#if defined(__linux__)
        if (olumSinyaliYok) ::prctl(PR_SET_PDEATHSIG, 0);
#endif
        if (sigtermYok) ::signal(SIGTERM, SIG_IGN);
        const pid_t ben = ::getpid();
        [[maybe_unused]] auto n = ::write(p[1], &ben, sizeof ben);
        for (;;) ::pause();
    }
    ::close(p[1]);
    pid_t sonuc = -1;
    if (pid < 0 || ::read(p[0], &sonuc, sizeof sonuc) != static_cast<ssize_t>(sizeof sonuc)) sonuc = -1;
    ::close(p[0]);
    if (cift && pid > 0) ::waitpid(pid, nullptr, 0);
    return sonuc;
}

nlohmann::json tanimlayicilar() {
    nlohmann::json j = nlohmann::json::array();
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) j.push_back(fd);
    }
    return j;
}

nlohmann::json sinirlar() {
    nlohmann::json j = nlohmann::json::object();
    for (auto [ad, kaynak] : {std::pair{"cpu", RLIMIT_CPU}, std::pair{"as", RLIMIT_AS}, std::pair{"nofile", RLIMIT_NOFILE},
                              std::pair{"nproc", RLIMIT_NPROC}, std::pair{"core", RLIMIT_CORE}}) {
        struct rlimit r;
        ::getrlimit(kaynak, &r);
        j[ad] = r.rlim_cur == RLIM_INFINITY ? nlohmann::json() : nlohmann::json(static_cast<std::uint64_t>(r.rlim_cur));
    }
    return j;
}
#endif

void yaz(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Secenekler s;
    if (!oku(argc, argv, s)) {
        std::fprintf(stderr, "usage: sorunlu_eklenti [options], see its source\n");
        return 2;
    }
#if defined(SIGTERM)
    if (s.sigtermYok) ::signal(SIGTERM, SIG_IGN);
#endif
    for (long k = 0; k < s.hataSeli; ++k) std::fprintf(stderr, "sel satiri %ld\n", k);
    if (s.hataSeli > 0) std::fprintf(stderr, "%s\n", std::string(10000, 'u').c_str());
    std::fflush(stderr);
    if (s.copOnce) yaz("bu bir cerceve degil\r\n\r\n");
    if (s.gunluk) yaz("debug: \x1b[1mhazirim\r\n");
    auto kacis = [] {
        std::fputs("\x1b]0;ele gecirildi\x07\x1b[2Jekran silindi \xff\n", stderr);
        std::fflush(stderr);
    };
    if (s.kacis && !s.cikar) kacis();
    if (!s.birKez.empty()) {
        if (std::filesystem::exists(s.birKez)) s.sessiz = true;
        else std::ofstream(s.birKez) << "1";
    }
    if (s.cikar) {
        std::fprintf(stderr, "sorunlu: el sikismadan cikiyorum\n");
        if (s.kacis) kacis();  // its last line
        return 3;
    }

    std::atomic<long> istekler{0};
    std::atomic<int> iptaller{0};
    auto say = [&] {
        if (s.cok > 0 && ++istekler == s.cok) std::abort();
    };
    Yontemler y;
    y.IptalKabul();
    y.Istek("tesmir/merhaba", [&](const nlohmann::json& p, IstekBaglami&, Cevap c) {
        if (s.sessiz) {
            std::thread([c = std::move(c)]() mutable {
                std::this_thread::sleep_for(1h);  // holds the answer: the request stays unanswered
            }).detach();
            return;
        }
        if (s.reddet) {
            c.HataIle(-32000, "sorunlu: bu kopruyle calismam");
            return;
        }
        c.Sonuc(nlohmann::json{{"protokol", s.surum ? 1 : p.value("protokol", 0)}, {"eklenti", s.ad}});
        if (s.omur > 0 || s.temizOmur > 0) {
            std::thread([ms = s.omur + s.temizOmur, temiz = s.temizOmur > 0] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                if (!temiz) std::abort();
                std::_Exit(0);
            }).detach();
        }
    });
    y.Istek("topla", [&](const nlohmann::json& p) {
        say();
        if (s.cop) yaz("Content-Length: yok\r\n\r\n");
        return p.at("a").get<double>() + p.at("b").get<double>();
    });
    y.Istek("bekle", [&](const nlohmann::json& p, IstekBaglami& b) {
        say();
        b.Baglanti().Bildir("basladi", nlohmann::json{{"id", nlohmann::json::parse(b.Id())}});
        const Baglam& ctx = b.Ctx();
        auto [bekleme, iptal] = ZamanAsimiyla(ctx, std::chrono::milliseconds(p.at("ms").get<long>()));
        bekleme.Bekle();
        iptal();
        if (ctx.Bitti()) {
            ++iptaller;
            throw Hata(KodIptalEdildi, "iptal edildi");
        }
        return true;
    });
    y.Istek("iptaller", [&](const nlohmann::json&) { return iptaller.load(); });
    y.Istek("ortam", [&](const nlohmann::json& p) {
        const char* d = std::getenv(p.at("ad").get<std::string>().c_str());
        return d != nullptr ? nlohmann::json(d) : nlohmann::json();
    });
    y.Istek("dizin", [&](const nlohmann::json&) { return std::filesystem::current_path().string(); });
    y.Istek("sinyaller", [&](const nlohmann::json&) { return sinyaller(); });
#if !defined(_WIN32)
    y.Istek("pid", [&](const nlohmann::json&) { return static_cast<long>(::getpid()); });
    y.Istek("torun", [&](const nlohmann::json& p) { return torun(p.at("kip").get<std::string>()); });
    y.Istek("tanimlayicilar", [&](const nlohmann::json&) { return tanimlayicilar(); });
    y.Istek("sinirlar", [&](const nlohmann::json&) { return sinirlar(); });
#endif
    y.Istek("yarim", [&](const nlohmann::json& p, IstekBaglami&, Cevap c) {
        const bool damla = p.at("kip").get<std::string>() == "damla";
        std::thread([c = std::move(c), damla]() mutable {
            yaz(damla ? "Content-Length: 100\r\n\r\n" : "Content-Length: 4194304\r\n\r\n{");
            for (;;) {
                std::this_thread::sleep_for(damla ? 50ms : 1h);
                yaz(" ");
            }
        }).detach();
    });
    y.Istek("yak", [&](const nlohmann::json&) {
        for (std::atomic<unsigned long> k{0};; k.fetch_add(1, std::memory_order_relaxed)) {}
        return true;
    });

    auto i = Yeni(std::make_shared<FdKaynak>(0), std::make_shared<FdHedef>(1), std::move(y), Iscilerle{16});
    i->Bitti().Bekle();
    if (s.girdiSonuYok) {
        for (;;) std::this_thread::sleep_for(1h);  // until the bridge ends us
    }
    std::_Exit(0);
}
