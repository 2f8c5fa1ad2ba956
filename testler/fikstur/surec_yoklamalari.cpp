// What the fixture plugin tells of its own process.
#include "surec_yoklamalari.hpp"

#include <signal.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

namespace kusurlu {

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
    const bool yazan = kip == "yazan";
    const bool olumSinyaliYok = kip == "olum-sinyali-yok" || yazan;
    const bool sigtermYok = kip == "sigterm-yok";
    const std::string istek = "Content-Length: 41\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"kacak\"}";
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
        if (yazan) {
            const struct timespec ara = {0, 20 * 1000 * 1000};
            while (::write(1, istek.data(), istek.size()) == static_cast<ssize_t>(istek.size())) ::nanosleep(&ara, nullptr);
            ::_exit(0);
        }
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
    // Probing opens no descriptor that would show up in the list; numbers from 4096 up are not
    // seen.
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
        // A limit of 0 stays the number 0, distinct from null.
        j[ad] = r.rlim_cur == RLIM_INFINITY ? nlohmann::json() : nlohmann::json(static_cast<std::uint64_t>(r.rlim_cur));
    }
    return j;
}
#endif

}  // namespace kusurlu
