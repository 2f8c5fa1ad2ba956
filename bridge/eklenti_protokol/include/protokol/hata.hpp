// Error values: a small copyable handle, empty on success, compared by
// identity. The library's own failures are six shared values; an error
// object received from the peer travels as the very `Hata` record it was
// decoded into.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace protokol {

// What every error value points at. Immutable once built, so handles to it
// may be copied and shared between threads freely.
class HataNesnesi {
public:
    virtual ~HataNesnesi() = default;
    virtual std::string Error() const = 0;
    // The error this one wraps, or nullptr. `Is` and `Err::As` follow it.
    virtual const HataNesnesi* Sarilan() const noexcept { return nullptr; }
};

// An error object that is just its text. Errors of a kind of their own
// derive from it (`JSONHatasi`, `SonucHatasi`), so that `Err::As` finds
// them by type.
class MetinliHata : public HataNesnesi {
public:
    explicit MetinliHata(std::string metin) : metin_(std::move(metin)) {}
    std::string Error() const override { return metin_; }

private:
    std::string metin_;
};

// An error value. Empty means success; `==` compares identity.
class Err {
public:
    Err() noexcept = default;
    Err(std::nullptr_t) noexcept {}
    template <class T>
        requires std::is_base_of_v<HataNesnesi, T>
    Err(std::shared_ptr<T> p) noexcept : p_(std::move(p)) {}

    explicit operator bool() const noexcept { return p_ != nullptr; }
    // The error's text; "<nil>" for an empty value.
    std::string Error() const { return p_ ? p_->Error() : std::string("<nil>"); }
    const HataNesnesi* get() const noexcept { return p_.get(); }

    // The first error of type T along the wrap chain, or nullptr. For an
    // error received from the peer, `err.As<Hata>()` gives back that record.
    template <class T>
    std::shared_ptr<const T> As() const noexcept;

    friend bool operator==(const Err& a, const Err& b) noexcept { return a.p_ == b.p_; }

private:
    std::shared_ptr<const HataNesnesi> p_;
};

// True when `err` is `hedef` itself or wraps it. An empty `hedef` matches only
// an empty `err`.
bool Is(const Err& err, const Err& hedef) noexcept;

// A new error value with a fixed text, distinct from every other.
Err MetinHatasi(std::string metin);

// A new error value "baglam: <text of ic>" that wraps `ic`, so that
// `Is(Sar(ic, ...), ic)` holds.
Err Sar(Err ic, std::string baglam);

// The JSON-RPC 2.0 error object. A plain record (`Kod`, `Mesaj`) and at the
// same time an error value whose text is "rpc <Kod>: <Mesaj>". Never changed
// after it is built, so a `Mesaj` and its copies share one.
class Hata final : public HataNesnesi {
public:
    Hata() = default;
    Hata(std::int64_t kod, std::string mesaj) : Kod(kod), Mesaj(std::move(mesaj)) {}

    std::int64_t Kod = 0;  // "code"
    std::string Mesaj;     // "message"

    std::string Error() const override;
};

// The library's own failures. Returned unchanged, never wrapped; recognise
// them with `==` or `Is`.
extern const Err ErrProtokolUyumsuz;  // "protokol: eklenti protokol surumunu desteklemiyor"
extern const Err ErrMesgul;           // "protokol: bekleyen istek siniri dolu"
extern const Err ErrKapali;           // "protokol: baglanti kapali"
extern const Err ErrZamanAsimi;       // "protokol: zaman asimi"
extern const Err ErrCerceve;          // "protokol: gecersiz cerceve"
// A `Cagir` made on the reader thread (from a handler without workers): no
// response can be read until the handler returns, so it is refused at once.
extern const Err ErrOkuyucuIpligi;  // "protokol: okuyucu ipliginde cagri cevabini alamaz"

// The streams' errors (akis.hpp, tamponlu_okuyucu.hpp). Every error value
// the library makes itself is declared in this header.
// The end of a stream: a read that got no byte because the stream ended.
extern const Err ErrAkisSonu;  // "EOF"
// A stream that ended inside something that had begun (a frame's body).
extern const Err ErrBeklenmeyenAkisSonu;  // "unexpected EOF"
// A write or read on a pipe end that has been closed.
extern const Err ErrKapaliBoru;  // "io: read/write on closed pipe"
// A line read gave up: `sinir` bytes came without an LF.
extern const Err ErrSatirSiniri;  // "satir siniri asildi"
// The source answered a hundred reads in a row with neither bytes nor an error.
extern const Err ErrIlerlemeYok;  // "multiple Read calls return no data or error"

template <class T>
std::shared_ptr<const T> Err::As() const noexcept {
    // Walk the chain by raw pointer, then re-share the owner of the match.
    // Only the outermost link is owned by this handle; inner links are kept
    // alive by it, so aliasing the outer owner is safe.
    for (const HataNesnesi* h = p_.get(); h != nullptr; h = h->Sarilan()) {
        if (auto* t = dynamic_cast<const T*>(h)) return std::shared_ptr<const T>(p_, t);
    }
    return nullptr;
}

}  // namespace protokol
