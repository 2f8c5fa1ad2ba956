// What the host tells a started watcher program about the plugin it is to
// run: the program file, the working directory, the limits, the arguments
// and the environment. The host writes it on the watcher's input, where
// the plugin's own input follows it; the watcher reads exactly its length
// and leaves the rest to the plugin.
//
// On the pipe: its length as four bytes in this machine's order, then that
// many bytes, each field ended by a NUL: the program file, the directory
// ("" to stay), the number of limits, each limit as resource, soft and hard
// value, the number of arguments, the arguments, then every remaining field
// an environment entry. Compiled into the library and into the program.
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

// `c`'s program, directory, limits, arguments and environment, length
// first, ready to write.
std::string TarifYaz(const Cocuk& c);

// The fields of a description read without its length, which stays the
// owner of what `c` then points into. False when the fields are not a
// description (too few, a count that is no number or too large).
struct OkunanTarif {
    std::vector<char*> argv, envp;  // each ended by nullptr
};
bool TarifOku(std::string& metin, Cocuk& c, OkunanTarif& yer);

}  // namespace protokol::detail
