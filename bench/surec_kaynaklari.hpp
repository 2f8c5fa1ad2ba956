// What the benchmark process holds of the system right now: its threads,
// its open descriptors and its resident memory, read from /proc (Linux).
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace bench {

inline std::size_t girdiSayisi(const char* dizin) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& g : std::filesystem::directory_iterator(dizin)) ++n;
    return n;
}

inline std::size_t iplikSayisi() { return girdiSayisi("/proc/self/task"); }

// The iterator's own descriptor on /proc/self/fd is counted too: the same
// one each time, so differences are right.
inline std::size_t tanimlayiciSayisi() { return girdiSayisi("/proc/self/fd"); }

// Resident bytes of the process: heap, and the thread stacks touched.
inline std::size_t yerlesik() {
    long sayfa = 0, yer = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &sayfa, &yer) != 2) yer = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(yer) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A "NAME: N kB" line of a /proc file such as /proc/self/status or
// /proc/meminfo, in KiB; 0 when absent.
inline std::size_t kibAlani(const char* dosya, const std::string& ad) {
    std::size_t deger = 0;
    if (FILE* f = std::fopen(dosya, "r")) {
        char satir[256];
        while (std::fgets(satir, sizeof satir, f) != nullptr)
            if (std::string(satir).rfind(ad + ":", 0) == 0) {
                deger = std::strtoull(satir + ad.size() + 1, nullptr, 10);
                break;
            }
        std::fclose(f);
    }
    return deger;
}

// The process's page tables, which a forked child copies.
inline std::size_t sayfaTablosuKiB() { return kibAlani("/proc/self/status", "VmPTE"); }

struct SurecKaynaklari {
    std::size_t iplik = 0, tanimlayici = 0, yerlesikBayt = 0, sayfaTablosu = 0;

    static SurecKaynaklari Simdi() { return {iplikSayisi(), tanimlayiciSayisi(), yerlesik(), sayfaTablosuKiB()}; }
};

// Waits until idle threads have ended: until the thread count has not
// fallen for `sakin`, or `enCok` has passed. Returns the resources then.
inline SurecKaynaklari durulunca(std::chrono::milliseconds sakin = std::chrono::seconds(1),
                                 std::chrono::milliseconds enCok = std::chrono::seconds(3)) {
    using Saat = std::chrono::steady_clock;
    const auto bas = Saat::now();
    auto sonDusus = bas;
    std::size_t enAz = iplikSayisi();
    while (Saat::now() - sonDusus < sakin && Saat::now() - bas < enCok) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (const std::size_t n = iplikSayisi(); n < enAz) {
            enAz = n;
            sonDusus = Saat::now();
        }
    }
    return SurecKaynaklari::Simdi();
}

}  // namespace bench
