// The handshake, run by the bridge over a connection to a plugin.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "protokol/baglam.hpp"
#include "protokol/istemci.hpp"

namespace protokol {

// Sends "tesmir/merhaba" with {"bridge": bridgeSurum, "protokol": 2} and
// returns the plugin's name. `ctx` bounds the whole exchange. Errors: those
// of `Cagir` unchanged (the plugin's `Hata` among them); `ErrProtokolUyumsuz`
// when the result is not a handshake reply or names another version. The
// connection is left as it was either way. Runs on the caller's thread, from
// any thread, and waits as `Cagir` does; while it waits it counts as one of
// the 16 pending calls.
std::pair<std::string, Err> ElSikis(const Baglam& ctx, Istemci& i, std::string_view bridgeSurum);

}  // namespace protokol
