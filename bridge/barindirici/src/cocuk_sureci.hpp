// What runs in a child of the host between its fork (or spawn) and the
// plugin's exec, and the watcher process that a plugin runs under on
// Linux (see surec.hpp). Only async-signal-safe functions are called here
// once the bridge has forked: everything needed is prepared before.
// Compiled into the library and into the watcher program `gozcu-3`.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include "yalitim_cocuk.hpp"

namespace protokol::detail {

// What a child needs, prepared before the fork.
struct Cocuk {
    const char* yol;
    char* const* argv;
    char* const* envp;
    const char* dizin;  // nullptr: stay
    int girdi, cikti, hata;  // the child's ends; hata -1: the bridge's own standard error
    // Where the start is told: the plugin's id (or -errno of a failure
    // before its fork), the isolation that held (`yalitimRaporu`), then 0
    // once it runs or the errno of its exec (the pipe's end counts as 0).
    // A watcher then holds it, and writes the plugin's wait status on it
    // last, before it exits: a watcher's end without it is its own death.
    int rapor;
    pid_t ebeveyn;
    bool gozcu;  // run the plugin under a watcher (`Kapsama::SurecAgaci`)
    // The limits to set, each a resource and its soft and hard values.
    int sinirSayisi;
    struct {
        int kaynak;
        struct rlimit deger;
    } sinirlar[6];  // the five of `KaynakSinirlari`, and the bridge's old soft limit of descriptors
    YalitimIstegi yalitim;
};

// The child of the bridge's fork: the watcher where `c.gozcu`, else the
// plugin itself. Never returns.
[[noreturn]] void cocuk(const Cocuk& c);

#if defined(__linux__)
// The watcher: the plugin's parent and the subreaper of all it starts.
[[noreturn]] void gozcu(const Cocuk& c);
#endif

}  // namespace protokol::detail
