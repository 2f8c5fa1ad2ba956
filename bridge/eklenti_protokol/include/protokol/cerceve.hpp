// The frame codec, which owns the wire format. A frame is a header block
// ("Content-Length: N" CR LF, then an empty line) and a body of exactly N
// bytes holding one JSON object.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "protokol/mesaj.hpp"
#include "protokol/tamponlu_okuyucu.hpp"

namespace protokol {

// Frames `m`: header block and body in one new buffer. `m` itself is not
// changed; "jsonrpc" is always written as "2.0". Fails with the JSON
// writer's error when a raw text of `m` is not exactly one JSON value, and
// with `ErrCerceve` when the body would exceed `MaksMesaj` bytes.
// Touches no shared state: any number of threads may call it at once.
std::pair<std::string, Err> Cerceve(const Mesaj& m);

// Reads exactly one frame from `r` and decodes its body. Blocks until the
// frame is whole or the stream fails. Errors, each beside the empty record:
// the stream's own (`ErrAkisSonu` at the end of the input, also inside the
// header block or before the first body byte; `ErrBeklenmeyenAkisSonu`
// inside the body), or `ErrCerceve` for a header line over 1024 bytes, a bad
// or missing length, a length over `MaksMesaj`, or a body that does not
// decode. No body byte is read or allocated for a refused length.
// `r` must have one reader at a time; it keeps any following frame.
std::pair<Mesaj, Err> Oku(TamponluOkuyucu& r);

// Which rule of the frame a refused frame broke. For diagnostics only: the
// error returned is `ErrCerceve` all the same.
enum class CerceveKusuru {
    Yok,                  // no refusal: a frame was read, or the stream ended or failed
    SatirCokUzun,         // a header line over 1024 bytes, line ending included
    UzunlukGecersiz,      // a Content-Length value that is no non-negative decimal integer
    UzunlukYok,           // no Content-Length line in the header block
    UzunlukSiniriAsiyor,  // a length over `MaksMesaj`
    GovdeGecersiz,        // a body that does not decode into a message
};

// One English phrase for the fault, e.g. "header line over 1024 bytes".
std::string_view CerceveKusuruMetni(CerceveKusuru k) noexcept;

// `Oku`, and in `kusur` the rule a refused frame broke: set to a fault
// exactly when the error is `ErrCerceve`, to `Yok` otherwise.
std::pair<Mesaj, Err> Oku(TamponluOkuyucu& r, CerceveKusuru& kusur);

}  // namespace protokol
