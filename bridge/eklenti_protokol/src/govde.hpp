// The JSON-RPC envelope: a `Mesaj` as the body of a frame, and back.
#pragma once

#include <string>
#include <string_view>

#include "protokol/mesaj.hpp"

namespace protokol {

// Appends the body of `m`: members in field order, "jsonrpc" always "2.0",
// empty members left out, raw texts compacted. Returns the JSON writer's
// error when a raw text is not one JSON value (then `cikti` may hold a part).
// With `hamlarHazir`, Params and Result are the JSON writer's own output,
// already compact and escaped, and are copied as they are instead of being
// scanned a second time.
Err govdeYaz(std::string& cikti, const Mesaj& m, bool hamlarHazir = false);

// Decodes a body into `m`, which starts empty. False when the body is not
// one JSON value, is neither an object nor null, or a member has a type its
// field does not take; `m` then holds whatever was decoded so far.
// When `sahip` holds the body (govde views it), a raw text that fills most
// of it takes over that buffer instead of being copied; `sahip` is then
// left empty.
bool govdeCoz(std::string_view govde, Mesaj& m, std::string* sahip = nullptr);

// A body in two pieces, `onEk` then `govde`, cut where `bolmeNoktasi` said
// (an empty `onEk` is the whole body in `govde`). Decodes as `govdeCoz` of
// the two together; the value `govde` starts with is the one that may take
// over `sahip` without being moved.
bool govdeCoz(std::string_view onEk, std::string_view govde, Mesaj& m, std::string* sahip);

// Where to cut a body whose first bytes are `onEk`, so that the value that
// is most likely to take over the body's buffer starts a buffer of its own:
// the offset in `onEk` of the first member value that does not end inside
// it, when the bytes before are an object's opening and whole members.
// 0 when there is no such place, and the body is then kept in one piece.
std::size_t bolmeNoktasi(std::string_view onEk);

}  // namespace protokol
