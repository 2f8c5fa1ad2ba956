// What the host tells a started watcher program about the plugin it is to
// run: the program file, the working directory, the limits, the isolation,
// the arguments and the environment. The host writes it on the watcher's
// input, where the plugin's own input follows it; the watcher reads exactly
// its length and leaves the rest to the plugin.
//
// On the pipe: its length as four bytes in this machine's order, then that
// many bytes, each field ended by a NUL: the watcher's key (which only the
// bridge and the watcher know: its environment, out of other processes'
// reach), the program file, the directory ("" to stay), the number of
// limits, each limit as resource, soft and hard value, the isolation's
// flags and Landlock cap, the number of its path rules, each as kind ('o'
// or 'y') and path, the number of its ports, each port, the number of
// arguments, the arguments, then every remaining field an environment
// entry. Compiled into the library and into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cocuk_sureci.hpp"

namespace protokol::detail {

// The longest description a watcher reads, past what any exec takes.
inline constexpr std::uint32_t enUzunTarif = 64u << 20;

// The environment variable that gives a waiting watcher its key.
inline constexpr char anahtarDegiskeni[] = "PROTOKOL_GOZCU_ANAHTARI";

// `c`'s description for the watcher holding `anahtar`, length first, ready
// to write.
std::string TarifYaz(const Cocuk& c, std::string_view anahtar);

// The fields of a description read without its length, which stays the
// owner of what `c` then points into. False when the fields are not a
// description (too few, a count that is no number or too large, another
// key than `anahtar`).
struct OkunanTarif {
    std::vector<char*> argv, envp;  // each ended by nullptr
    std::vector<const char*> kuralYollari;
    std::string kuralTurleri;
    std::vector<std::uint16_t> portlar;
};
bool TarifOku(std::string& metin, std::string_view anahtar, Cocuk& c, OkunanTarif& yer);

}  // namespace protokol::detail
