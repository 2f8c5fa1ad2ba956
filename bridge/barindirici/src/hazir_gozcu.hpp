// Watcher programs started ahead of their plugins (Linux, where the host
// finds the program). Starting the program is a third of a plugin's start,
// so the host keeps one started and waiting: a start hands it the plugin's
// description (gozcu_tarifi.hpp) and the host's loop starts the next one.
// The one that waits holds four descriptors of the bridge's and a process
// of a few pages; it exits when the bridge dies (its parent-death signal),
// and is never a plugin's until it has been told one, in a description
// that carries its key. No watcher waits while no process of the host's
// runs: the last one's end lets it go.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "boru.hpp"

namespace protokol::detail {

// A started watcher program, waiting for its plugin's description, and
// the bridge's ends of the pipes it holds as the plugin's 0 to 3.
struct HazirGozcu {
    pid_t pid = 0;
    KopruUclari uclar;
    bool onceden = false;  // started ahead: it may have been ended while it waited
    std::string anahtar;   // in its environment; a description without it is refused
};

// A watcher for a start now, from `program`: the one started ahead when
// there is one and the plugin's standard error is its own, else one
// started at once, on the host's loop thread. For a plugin with a
// standard error of its own the loop then starts the next one ahead (a
// bridge whose plugins all write to its own keeps none). The errno when
// none can be started.
std::pair<HazirGozcu, int> GozcuAl(const char* program, bool hataPaylasilir);

// Lets `g` go unused: closes the bridge's ends (the program then exits at
// the end of its input) and reaps it.
void Birak(HazirGozcu& g) noexcept;

// Counts the host's child processes that run: while none does, no watcher
// waits ahead (the one that does is let go when the last one ends).
void SurecBasladi() noexcept;
void SurecBitti() noexcept;

}  // namespace protokol::detail
