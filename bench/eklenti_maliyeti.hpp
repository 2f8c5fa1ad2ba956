// What plugins cost the bridge process, shared by H2 and H3: the settings a
// benchmark plugin starts with, the floor of spawning many copies of its
// program side by side, and the counters of threads, descriptors and
// memory per plugin.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protokol/barindirici.hpp"
#include "sayac_ayirici.hpp"
#include "surec_kaynaklari.hpp"

extern char** environ;

namespace bench {

inline protokol::EklentiAyarlari eklentiAyarlari(std::string ad, const char* program) {
    protokol::EklentiAyarlari a;
    a.ad = std::move(ad);
    a.komut.argv = {program};
    // A bound for a machine busy with other work (up to a thousand plugins
    // start side by side), not a figure of the benchmark.
    a.baslamaSuresi = std::chrono::seconds(60);
    return a;
}

// A start that failed ends the run, saying why.
[[noreturn]] inline void baslamadi(const std::string& neden) {
    std::fprintf(stderr, "a plugin did not start: %s\n", neden.c_str());
    std::abort();
}

// The floor of many starts: `adet` copies of `program` spawned side by
// side with their input at its end, so that each exits at once, then all
// reaped.
inline void kopyalariBaslatBitir(const char* program, int adet) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<pid_t> pidler(static_cast<std::size_t>(adet));
    for (pid_t& pid : pidler)
        if (::posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ) != 0) std::abort();
    for (pid_t pid : pidler) {
        int st;
        ::waitpid(pid, &st, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
}

// The bridge's resources now, heap bytes live beside the process's own.
struct Olcum {
    SurecKaynaklari s = SurecKaynaklari::Simdi();
    std::size_t yigin = AyirmaDurumu().canli;

    // `this` with what `o` holds beyond `taban` added: a baseline that
    // takes the benchmark's own threads (its callers) off a later figure.
    Olcum Arti(const Olcum& o, const Olcum& taban) const {
        Olcum r = *this;
        r.s.iplik += o.s.iplik - taban.s.iplik;
        r.s.tanimlayici += o.s.tanimlayici - taban.s.tanimlayici;
        r.s.yerlesikBayt += o.s.yerlesikBayt - taban.s.yerlesikBayt;
        r.s.sayfaTablosu += o.s.sayfaTablosu - taban.s.sayfaTablosu;
        r.yigin += o.yigin - taban.yigin;
        return r;
    }
};

// Counters `<what>_ad` per plugin of what `sonra` holds beyond `once`:
// threads, descriptors, resident KiB (thread stacks touched included), live
// heap KiB and page-table KiB, all of the bridge process only.
inline void eklentiBasinaYaz(benchmark::State& state, const std::string& ad, const Olcum& once,
                             const Olcum& sonra, std::size_t adet) {
    auto basina = [adet](std::size_t s, std::size_t o) {
        return (static_cast<double>(s) - static_cast<double>(o)) / static_cast<double>(adet);
    };
    state.counters["iplik_" + ad] = basina(sonra.s.iplik, once.s.iplik);
    state.counters["fd_" + ad] = basina(sonra.s.tanimlayici, once.s.tanimlayici);
    state.counters["KiB_RSS_" + ad] = basina(sonra.s.yerlesikBayt, once.s.yerlesikBayt) / 1024;
    state.counters["KiB_yigin_" + ad] = basina(sonra.yigin, once.yigin) / 1024;
    state.counters["KiB_PTE_" + ad] = basina(sonra.s.sayfaTablosu, once.s.sayfaTablosu);
}

}  // namespace bench
