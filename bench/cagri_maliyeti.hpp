// CPU time, of this process and of another, for the per-call figures of
// the benchmarks over two processes: a call's cost is what both sides
// spent on it, so that a wait that spins shows up in the figures even when
// the wall-clock rate looks good (Linux).
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace bench {

// User and system CPU seconds of this process, every thread.
inline double kendiCpu() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// User and system CPU seconds of process `pid` (its threads), from
// /proc/<pid>/stat; 0 when it cannot be read.
inline double surecCpu(long pid) {
    const std::string yol = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(yol.c_str(), "r");
    if (f == nullptr) return 0;
    char satir[1024];
    const bool okundu = std::fgets(satir, sizeof satir, f) != nullptr;
    std::fclose(f);
    if (!okundu) return 0;
    // After the name's closing parenthesis: state, then fields 4 to 13, then
    // utime and stime (fields 14 and 15) in clock ticks.
    const std::string s(satir);
    std::size_t p = s.rfind(')');
    if (p == std::string::npos) return 0;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(s.c_str() + p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Two processes that take a core whenever they can, on the cores this one
// may use, for as long as the object lives: a busy desktop's load. None
// with `adet` 0.
class MesgulYuk {
public:
    explicit MesgulYuk(int adet) {
        for (int k = 0; k < adet && k < 8; ++k) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // It holds none of this process's descriptors: a pipe's
                // end it kept would keep the other side from its end.
                ::syscall(SYS_close_range, 0u, ~0u, 0u);
                std::atomic<unsigned long> n{0};
                for (;;) n.fetch_add(1, std::memory_order_relaxed);
            }
            if (pid > 0) pidler_[sayi_++] = pid;
        }
    }
    ~MesgulYuk() {
        for (int k = 0; k < sayi_; ++k) {
            ::kill(pidler_[k], SIGKILL);
            ::waitpid(pidler_[k], nullptr, 0);
        }
    }
    MesgulYuk(const MesgulYuk&) = delete;
    MesgulYuk& operator=(const MesgulYuk&) = delete;

private:
    pid_t pidler_[8] = {};
    int sayi_ = 0;
};

}  // namespace bench
