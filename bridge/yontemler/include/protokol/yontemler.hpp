// Typed methods over a connection: handlers registered by method name, with
// params decoded into the handler's own type and results encoded from its
// return value, and every request answered by construction.
//
//   Yontemler y;
//   y.Istek("topla", [](const Toplam& t) { return t.a + t.b; });
//   y.Bildirim("olay", [](const nlohmann::json& p) { ... });
//   y.Merhaba("toplayici");  // answers the bridge's handshake
//   auto i = Yeni(kaynak, hedef, std::move(y));
//
// What the library answers on the handler's behalf:
//   - a request for a method nobody registered: -32601 "metot bulunamadi: M";
//   - params that do not decode into the handler's type: -32602 with where
//     and what was wrong, "gecersiz params: etiketler[2]: expected a string,
//     got a number" (see `detail::cozmeNedeni`);
//   - a handler that throws a `Hata`: that error object, its code and text;
//   - a handler that throws anything else: -32603 with the exception's text
//     (the JSON library's in words, without its tag), or "ic hata" alone
//     once `IcHatalariGizle` was called;
//   - a result that cannot be sent (NaN, over 4 MiB, a to_json that
//     throws): -32603 "yanit gonderilemedi: " and the reason;
//   - a reply handle dropped unanswered: -32603 "yanit verilmedi".
// An unknown request may go to `BilinmeyenIstek` instead; an unknown
// notification is dropped, or handed to `BilinmeyenBildirim`.
// Uses only the connection's public API.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "protokol/protokol.hpp"

namespace protokol {

namespace detail {
struct YontemDurumu;
struct CevapDurumu;
}  // namespace detail

// "Request cancelled", the answer of a handler that gave up on a request
// the peer cancelled (see `Yontemler::IptalKabul`).
inline constexpr std::int64_t KodIptalEdildi = -32800;

// A second answer through the same `Cevap`: nothing was sent.
extern const Err ErrYanitlandi;  // "protokol: istek zaten yanitlandi"

// Raw JSON text that a handler returns as its result, or takes as its
// params: the bytes as they stand (params: as they came; empty when absent).
struct HamDeger {
    std::string metin;
};

// The reply to one request: answers it exactly once, from any thread, at
// any time. Move-only. One dropped unanswered answers -32603 "yanit
// verilmedi" by itself, so no request is left without its answer. An
// answer after the connection closed is not sent: it returns `ErrKapali`.
// Off the connection's handler threads a full outgoing queue refuses the
// answer with `ErrMesgul` (see `Istemci::Yanitla`): the handle then stays
// unanswered, to be tried again. The -32603 of a handle dropped there waits
// for room instead, on the thread that drops it, until the peer reads or
// the connection closes.
class Cevap {
public:
    Cevap(Cevap&&) noexcept = default;
    Cevap& operator=(Cevap&&) noexcept = default;
    Cevap(const Cevap&) = delete;
    Cevap& operator=(const Cevap&) = delete;

    // Answers with `sonuc` (null when absent). A result that cannot be sent
    // as it is goes as the error object -32603 with the reason, which is
    // then returned. `ErrKapali` once closed; `ErrYanitlandi` for a second
    // answer (nothing is sent then).
    Err Sonuc(const Deger& sonuc = {});
    // Answers with any value that has a `to_json`. One whose `to_json`
    // throws answers -32603 "yanit gonderilemedi: json: " and why, the JSON
    // library's exception in words ("ic hata" alone under
    // `IcHatalariGizle`), and returns that reason as a `JSONHatasi`.
    template <class T>
        requires(!std::is_same_v<T, Deger> && !std::is_same_v<T, nlohmann::json> && !std::is_same_v<T, HamJSON> &&
                 !std::is_same_v<T, std::nullopt_t> && std::is_constructible_v<nlohmann::json, const T&>)
    Err Sonuc(const T& sonuc) {
        std::optional<nlohmann::json> j;
        try {
            j.emplace(sonuc);
        } catch (const std::exception& e) {
            return kodlanamadi(e);
        }
        return Sonuc(Deger(*j));
    }
    // Answers with the error object `hata`.
    Err HataIle(std::shared_ptr<const Hata> hata);
    Err HataIle(std::int64_t kod, std::string mesaj) {
        return HataIle(std::make_shared<const Hata>(kod, std::move(mesaj)));
    }
    // True once answered (or dropped).
    bool Verildi() const noexcept;

private:
    friend struct detail::YontemDurumu;
    explicit Cevap(std::shared_ptr<detail::CevapDurumu> d) noexcept : d_(std::move(d)) {}
    // Answers for a result whose `to_json` threw `e`.
    Err kodlanamadi(const std::exception& e);
    std::shared_ptr<detail::CevapDurumu> d_;
};

// What a handler knows of the message it handles.
class IstekBaglami {
public:
    // The connection the message came on: to call the peer back or notify.
    Istemci& Baglanti() const noexcept { return *baglanti_; }
    std::shared_ptr<Istemci> BaglantiPaylas() const { return baglanti_; }
    const std::string& Metot() const noexcept { return metot_; }
    // The request's id as raw JSON text; empty for a notification.
    const std::string& Id() const noexcept { return id_; }
    // Ends when the connection closes; a `Cagir` made with it ends then too.
    const Baglam& Ctx() const noexcept { return ctx_; }

private:
    friend struct detail::YontemDurumu;
    IstekBaglami(std::shared_ptr<Istemci> b, std::string metot, std::string id, Baglam ctx)
        : baglanti_(std::move(b)), metot_(std::move(metot)), id_(std::move(id)), ctx_(std::move(ctx)) {}
    std::shared_ptr<Istemci> baglanti_;
    std::string metot_;
    std::string id_;
    Baglam ctx_;
};

}  // namespace protokol

// What the registry's templates make of a handler, over the types above.
#include "protokol/detay/isleyiciler.hpp"

namespace protokol {

// The registry of a connection's methods. Register, then hand it to `Yeni`;
// it cannot change once the connection runs.
class Yontemler {
public:
    // `params` is the message's own raw text, which a raw handler takes over.
    using IstekIsleyici = std::function<void(std::string& params, IstekBaglami&, Cevap)>;
    using BildirimIsleyici = std::function<void(std::string& params, IstekBaglami&)>;

    // A request handler, called as f(), f(P), f(P, IstekBaglami&) returning
    // the result (any type with `to_json`, `HamDeger` for raw JSON, or void
    // for null), or f(P, IstekBaglami&, Cevap) answering through the handle.
    // P is any type with `from_json`, `nlohmann::json`, or `HamDeger`; f()
    // does not look at the params. Lambdas and functions, noexcept or not.
    // Any other shape fails to compile with a message naming the shapes.
    template <class F>
    Yontemler& Istek(std::string metot, F f) {
        detail::sekliDenetle<F, true>();
        if constexpr (detail::sekliUygun<F, true>) {
            istekler_[std::move(metot)] = [f = std::move(f)](std::string& params, IstekBaglami& b,
                                                              Cevap c) mutable {
                detail::istekCalistir(f, params, b, std::move(c));
            };
        }
        return *this;
    }
    // A notification handler, f(), f(P) or f(P, IstekBaglami&). Params that
    // do not decode drop the notification.
    template <class F>
    Yontemler& Bildirim(std::string metot, F f) {
        detail::sekliDenetle<F, false>();
        if constexpr (detail::sekliUygun<F, false>) {
            bildirimler_[std::move(metot)] = [f = std::move(f)](std::string& params, IstekBaglami& b) mutable {
                detail::bildirimCalistir(f, params, b);
            };
        }
        return *this;
    }
    // Requests of methods nobody registered, instead of the answer -32601
    // "metot bulunamadi: M"; answered by construction like the others.
    Yontemler& BilinmeyenIstek(std::function<void(const Mesaj&, IstekBaglami&, Cevap)> f) {
        bilinmeyenIstek_ = std::move(f);
        return *this;
    }
    // Notifications of methods nobody registered; dropped without it.
    Yontemler& BilinmeyenBildirim(std::function<void(const Mesaj&, IstekBaglami&)> f) {
        bilinmeyenBildirim_ = std::move(f);
        return *this;
    }
    // Exceptions other than `Hata` answer -32603 "ic hata" without their
    // text, which may tell a peer more than it should know.
    Yontemler& IcHatalariGizle(bool gizle = true) {
        icHatalariGizle_ = gizle;
        return *this;
    }
    // Opt-in: the notification "$/cancelRequest" {"id": X} from the peer
    // ends the context (`IstekBaglami::Ctx`) of its request X while it is
    // being handled. The handler decides what to do; one that gives up
    // answers `KodIptalEdildi`, as peers that send it expect. It reaches
    // the context once a worker takes it, in line with the notifications.
    Yontemler& IptalKabul(bool kabul = true) {
        iptalKabul_ = kabul;
        return *this;
    }
    // The plugin's side of the handshake: answers "tesmir/merhaba" with
    // {"protokol": 2, "eklenti": ad}, the version this library speaks,
    // whatever version the bridge announced: the bridge compares them and
    // refuses a mismatch. Params without an integer "protokol" get -32602.
    Yontemler& Merhaba(std::string eklentiAdi);

private:
    friend struct detail::YontemDurumu;
    std::map<std::string, IstekIsleyici, std::less<>> istekler_;
    std::map<std::string, BildirimIsleyici, std::less<>> bildirimler_;
    std::function<void(const Mesaj&, IstekBaglami&, Cevap)> bilinmeyenIstek_;
    std::function<void(const Mesaj&, IstekBaglami&)> bilinmeyenBildirim_;
    bool icHatalariGizle_ = false;
    bool iptalKabul_ = false;
};

// A connection whose incoming requests and notifications go to the methods
// of `y`, bound to it before any message flows (`Baglayici`): each
// handler finds its connection in its `IstekBaglami`. With `iscilerle`
// (the default) the handlers run on workers (see `Iscilerle`), so that they
// may call the peer back; with `std::nullopt`, on the reader thread, as
// the plain connection's `Yeni` runs its handler by default. No handler
// starts once the connection has closed: a message that reaches them
// after it is dropped, though a handler already running then may finish.
std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Yontemler y,
                              std::optional<Iscilerle> iscilerle = Iscilerle{});

// The error of a result that does not decode into the type asked for.
class SonucHatasi final : public MetinliHata {
public:
    using MetinliHata::MetinliHata;
};

// The answer of a call of `metot` (raw result text, error) with the result
// decoded into T (any type with `from_json`). The error, beside a default
// T: the call's own, or a `SonucHatasi` saying what did not fit.
template <class T>
std::pair<T, Err> SonucuCoz(std::string_view metot, std::pair<std::string, Err> cevap) {
    static_assert(detail::cozulur<T>,
                  "protokol::Cagir<T>: T has no from_json: define one (for example with "
                  "NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE), or ask for nlohmann::json");
    if (cevap.second) return {T{}, std::move(cevap.second)};
    if constexpr (detail::cozulur<T>) {
        std::string neden;
        nlohmann::json j = nlohmann::json::parse(cevap.first, nullptr, false);
        if (j.is_discarded()) {
            neden = "JSON degil";  // a string that is not UTF-8, which the connection lets through
        } else {
            try {
                return {j.template get<T>(), Err()};
            } catch (const std::exception& e) {
                neden = detail::cozmeNedeni(e, &j, detail::sablonu<T>());
            }
        }
        return {T{}, Err(std::make_shared<SonucHatasi>("sonuc cozulemedi: " + std::string(metot) + ": " + neden))};
    } else {
        return {T{}, Err()};
    }
}

// `Cagir` with the result decoded into T (any type with `from_json`). The
// error, beside a default T: the peer's `Hata`, the library's own, or a
// `SonucHatasi` saying what did not fit.
template <class T>
std::pair<T, Err> Cagir(const Baglam& ctx, Istemci& i, std::string_view metot, const Deger& params = {}) {
    return SonucuCoz<T>(metot, i.Cagir(ctx, metot, params));
}
// Params that are no `Deger` (no `to_json`): the one message of a call that
// cannot be made, in place of the conversions the compiler tried.
template <class T, class P>
    requires(!std::is_convertible_v<const P&, const Deger&>)
std::pair<T, Err> Cagir(const Baglam& ctx, Istemci& i, std::string_view metot, [[maybe_unused]] const P& params) {
    static_assert(std::is_convertible_v<const P&, const Deger&>,
                  "protokol::Cagir<T>: the params type has no to_json: define one (for example with "
                  "NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE), or pass nlohmann::json or HamJSON");
    return Cagir<T>(ctx, i, metot);
}

}  // namespace protokol
