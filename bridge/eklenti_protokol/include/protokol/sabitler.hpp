// The protocol version and the limits. There is no configuration: every
// bound of the library is one of these constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace protokol {

// The protocol version that `ElSikis` announces and requires back.
inline constexpr std::int64_t ProtokolSurumu = 2;
// The largest body in bytes, header block not counted; exactly this passes.
inline constexpr std::int64_t MaksMesaj = 4194304;
// The most calls pending on one connection at a time.
inline constexpr std::int64_t MaksBekleyen = 16;
// Capacity, in frames, of a connection's outgoing queue.
inline constexpr std::int64_t MaksYaziKuyrugu = 32;
// "Busy", from the range JSON-RPC 2.0 leaves to implementations: the answer
// a connection with workers gives a request it has no room for while one of
// its own calls waits for the peer (see `Iscilerle`).
inline constexpr std::int64_t KodMesgul = -32001;
// JSON-RPC 2.0's "method not found": the answer to a request for a method
// the handler does not know.
inline constexpr std::int64_t KodMetotYok = -32601;
// JSON-RPC 2.0's "internal error": `MutlakaYanitla` sends it when the reply
// it was given cannot be sent.
inline constexpr std::int64_t KodIcHata = -32603;
// The default budget, in bytes, of messages handed over to a connection's
// workers (`Iscilerle::butce`): two bodies of the largest size.
inline constexpr std::size_t VarsayilanIsButcesi = 8u << 20;
// The longest header line a reader takes, its line ending included: a
// longer one is a malformed frame (`ErrCerceve`), refused once that many
// bytes have come without a line end.
inline constexpr std::int64_t MaksBaslikSatiri = 1024;

}  // namespace protokol
