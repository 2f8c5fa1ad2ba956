// What the fixture plugin tells of its own process, for the host's tests:
// its signal masks, its descriptors, its limits, and descendants meant to
// outlive it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace kusurlu {

// The lines "SigIgn:" and "SigBlk:" of /proc/self/status (empty elsewhere).
nlohmann::json sinyaller();

#if !defined(_WIN32)
// Starts a descendant as `kip` says ("grup", "setsid", "cift-fork",
// "olum-sinyali-yok", "sigterm-yok"; "yazan": as "olum-sinyali-yok", and
// writes the request "kacak" to the plugin's standard output every 20 ms
// until a write fails); its process id, or -1.
long torun(const std::string& kip);
// The numbers of the open descriptors.
nlohmann::json tanimlayicilar();
// The soft limits cpu, as, nofile, nproc, core (null when unlimited).
nlohmann::json sinirlar();
#endif

}  // namespace kusurlu
