// Inside the typed methods (detay/): not part of their API; it may change
// without notice. Installed because the templates of protokol/yontemler.hpp,
// which includes it, are made of it.
//
// What the registry makes of a handler at compile time: its parameter list
// read, its shape checked with one message for each way it can be wrong,
// its params decoded and its result answered. Included by
// protokol/yontemler.hpp once `HamDeger`, `Cevap` and `IstekBaglami` are
// defined, and only there.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace protokol::detail {

// The parameter list of a callable with one non-template call operator,
// or of a function; `bilinir` is false for anything else (a generic or
// overloaded callable).
template <class F, class = void>
struct Imza {
    static constexpr bool bilinir = false;
};
template <class F>
struct Imza<F, std::void_t<decltype(&F::operator())>> : Imza<decltype(&F::operator())> {};
template <class R, class... A>
struct ImzaTemeli {
    static constexpr bool bilinir = true;
    using Donus = R;
    using Argumanlar = std::tuple<std::remove_cvref_t<A>...>;
    using HamArgumanlar = std::tuple<A...>;
    static constexpr std::size_t adet = sizeof...(A);
};
template <class C, class R, class... A>
struct Imza<R (C::*)(A...) const> : ImzaTemeli<R, A...> {};
template <class C, class R, class... A>
struct Imza<R (C::*)(A...)> : ImzaTemeli<R, A...> {};
template <class C, class R, class... A>
struct Imza<R (C::*)(A...) const noexcept> : ImzaTemeli<R, A...> {};
template <class C, class R, class... A>
struct Imza<R (C::*)(A...) noexcept> : ImzaTemeli<R, A...> {};
template <class R, class... A>
struct Imza<R (*)(A...)> : ImzaTemeli<R, A...> {};
template <class R, class... A>
struct Imza<R (*)(A...) noexcept> : ImzaTemeli<R, A...> {};
template <class R, class... A>
struct Imza<R(A...)> : ImzaTemeli<R, A...> {};
template <class R, class... A>
struct Imza<R(A...) noexcept> : ImzaTemeli<R, A...> {};

// The params' type of a handler; `nlohmann::json` for one that takes none
// (its params are then not looked at).
template <class F, bool = (Imza<F>::adet > 0)>
struct ParamsTuruBul {
    using Tur = std::tuple_element_t<0, typename Imza<F>::Argumanlar>;
};
template <class F>
struct ParamsTuruBul<F, false> {
    using Tur = nlohmann::json;
};
template <class F>
using ParamsTuru = typename ParamsTuruBul<F>::Tur;

// Whether params can be decoded into P, and a result encoded from R. P
// decodes when `get<P>()` does, as `paramsCoz` calls it: through a
// `from_json` of P's own (NLOHMANN_DEFINE_TYPE_... or written by hand),
// the library's for standard types and containers, or an `adl_serializer`.
template <class P>
inline constexpr bool cozulur = std::is_same_v<P, nlohmann::json> || std::is_same_v<P, HamDeger> ||
                                requires(const nlohmann::json& j) { j.template get<P>(); };
template <class R>
inline constexpr bool kodlanir = std::is_same_v<std::remove_cvref_t<R>, HamDeger> ||
                                 std::is_constructible_v<nlohmann::json, const std::remove_cvref_t<R>&>;
template <>
inline constexpr bool kodlanir<void> = true;

// The argument at `k` of a handler's parameter list, or void past its end.
template <class F, std::size_t k, bool = (k < Imza<F>::adet)>
struct Arguman {
    using Tur = std::tuple_element_t<k, typename Imza<F>::HamArgumanlar>;
};
template <class F, std::size_t k>
struct Arguman<F, k, false> {
    using Tur = void;
};

// Whether a request handler's third parameter takes the reply handle over:
// by value (or as an rvalue), never as a reference the registry keeps.
template <class C>
inline constexpr bool cevapAlir = std::is_same_v<C, Cevap> || std::is_same_v<C, Cevap&&>;

// Whether a handler has a shape the registry takes. `istek`: a request
// handler (which may take a `Cevap`), else a notification handler.
template <class F, bool istek, bool = Imza<std::remove_cvref_t<F>>::bilinir>
inline constexpr bool sekliUygun = false;
template <class F, bool istek>
inline constexpr bool sekliUygun<F, istek, true> = [] {
    using Y = std::remove_cvref_t<F>;
    constexpr std::size_t adet = Imza<Y>::adet;
    if constexpr (adet > (istek ? 3u : 2u)) {
        return false;
    } else {
        return (adet < 2 || std::is_same_v<typename Arguman<Y, 1>::Tur, IstekBaglami&>) &&
               (adet < 3 || cevapAlir<typename Arguman<Y, 2>::Tur>) &&
               cozulur<ParamsTuru<Y>> && (adet == 3 || !istek || kodlanir<typename Imza<Y>::Donus>);
    }
}();

// Checks, at compile time, a handler's shape, with one message for each
// way it can be wrong; the registry adds nothing else then, so that the
// message is the one error.
template <class F, bool istek>
constexpr void sekliDenetle() {
    using Y = std::remove_cvref_t<F>;
    static_assert(Imza<Y>::bilinir,
                  "protokol::Yontemler: a handler must be a function or a callable with one call operator that is "
                  "not a template (no auto parameters, no overloads): f(), f(P), f(P, IstekBaglami&) or, for a "
                  "request, f(P, IstekBaglami&, Cevap)");
    if constexpr (Imza<Y>::bilinir) {
        constexpr std::size_t adet = Imza<Y>::adet;
        static_assert(adet <= (istek ? 3u : 2u),
                      "protokol::Yontemler: too many parameters: a request handler takes f(), f(P), "
                      "f(P, IstekBaglami&) or f(P, IstekBaglami&, Cevap); a notification handler f(), f(P) or "
                      "f(P, IstekBaglami&)");
        static_assert(adet < 2 || std::is_same_v<typename Arguman<Y, 1>::Tur, IstekBaglami&>,
                      "protokol::Yontemler: a handler's second parameter must be IstekBaglami&");
        static_assert(adet < 3 || cevapAlir<typename Arguman<Y, 2>::Tur>,
                      "protokol::Yontemler: a request handler's third parameter must be Cevap, taken by value "
                      "(not Cevap& nor const Cevap&): the handle is the handler's, to answer through or to move on");
        static_assert(cozulur<ParamsTuru<Y>>,
                      "protokol::Yontemler: the handler's params type has no from_json: define one (for example "
                      "with NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE), or take nlohmann::json or HamDeger");
        static_assert(adet == 3 || !istek || kodlanir<typename Imza<Y>::Donus>,
                      "protokol::Yontemler: the handler's result type has no to_json: define one (for example "
                      "with NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE), return nlohmann::json or HamDeger, or void for null");
    }
}

// An exception's text for a peer or a caller: the JSON library's in words,
// without its tag ("expected a number, got a string", "the member \"a\"
// is missing"); any other exception's own text.
std::string istisnaMetni(const std::exception& e);

// Why a value did not decode into a type, from the decoder's exception `e`,
// naming the place when it can be told: "etiketler[2]: expected a string,
// got a number", "adres.sehir: missing, expected a string", "expected an
// object, got an array" (the value itself); without a place, what
// `istisnaMetni` says. `gelen` is the value, nullptr when none came ("missing,
// expected an object"); `sablon` what a default value of the type encodes to
// (`sablonu`), null when unknown. How the place is found, and when it is
// not: src/cozme_yolu.cpp.
std::string cozmeNedeni(const std::exception& e, const nlohmann::json* gelen, const nlohmann::json& sablon);

// What a default T encodes to, the shape a value that did not decode into T
// is held against; null when T has no default or no `to_json`, or they throw.
// Only made once a value has failed to decode.
template <class T>
nlohmann::json sablonu() {
    if constexpr (std::is_default_constructible_v<T> && std::is_constructible_v<nlohmann::json, const T&>) {
        try {
            return nlohmann::json(T{});
        } catch (...) {
            return nullptr;
        }
    } else {
        return nullptr;
    }
}

// Decodes `ham` (raw params; empty when absent, read as null) into P; on
// failure returns nothing, and the reason in `neden` unless it is nullptr.
// Raw params take `ham` over.
template <class P>
std::optional<P> paramsCoz(std::string& ham, std::string* neden) {
    if constexpr (std::is_same_v<P, HamDeger>) {
        return HamDeger{std::move(ham)};
    } else {
        nlohmann::json j = ham.empty() ? nlohmann::json() : nlohmann::json::parse(ham, nullptr, false);
        if (j.is_discarded()) {
            if (neden != nullptr) *neden = "params JSON degil";
            return std::nullopt;
        }
        try {
            if constexpr (std::is_same_v<P, nlohmann::json>) return j;  // moved: a local returned
            else return j.get<P>();
        } catch (const std::exception& e) {
            if (neden != nullptr) *neden = cozmeNedeni(e, ham.empty() ? nullptr : &j, sablonu<P>());
            return std::nullopt;
        }
    }
}

// Answers through `c` with what a handler returned.
template <class R>
void sonucVer(Cevap& c, R&& r) {
    if constexpr (std::is_same_v<std::remove_cvref_t<R>, HamDeger>) c.Sonuc(HamJSON{r.metin});
    else c.Sonuc(r);
}

// Runs a request handler `f` on the message's params: f(P), f(P, IstekBaglami&)
// returning the result, or f(P, IstekBaglami&, Cevap) answering itself.
template <class F>
void istekCalistir(F& f, std::string& params, IstekBaglami& b, Cevap c) {
    using P = ParamsTuru<F>;
    constexpr std::size_t adet = Imza<F>::adet;
    std::string neden;
    std::optional<P> p = paramsCoz<P>(params, &neden);
    if (!p) {
        c.HataIle(-32602, "gecersiz params: " + neden);
        return;
    }
    if constexpr (adet == 3) {
        f(std::move(*p), b, std::move(c));
    } else {
        using R = typename Imza<F>::Donus;
        if constexpr (std::is_void_v<R>) {
            if constexpr (adet == 0) f();
            else if constexpr (adet == 1) f(std::move(*p));
            else f(std::move(*p), b);
            c.Sonuc();
        } else if constexpr (adet == 0) {
            sonucVer(c, f());
        } else if constexpr (adet == 1) {
            sonucVer(c, f(std::move(*p)));
        } else {
            sonucVer(c, f(std::move(*p), b));
        }
    }
}

template <class F>
void bildirimCalistir(F& f, std::string& params, IstekBaglami& b) {
    using P = ParamsTuru<F>;
    std::optional<P> p = paramsCoz<P>(params, nullptr);
    if (!p) return;  // nobody to tell: a notification has no answer
    if constexpr (Imza<F>::adet == 0) f();
    else if constexpr (Imza<F>::adet == 1) f(std::move(*p));
    else f(std::move(*p), b);
}

}  // namespace protokol::detail
