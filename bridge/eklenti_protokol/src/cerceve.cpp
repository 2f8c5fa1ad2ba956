// The frame codec: `Cerceve` writes a frame, `Oku` reads one.
#include "protokol/cerceve.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "baslik.hpp"
#include "cerceve_yap.hpp"
#include "govde.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

namespace {

constexpr std::string_view baslikAdi = "Content-Length";
constexpr std::string_view baslikOnu = "Content-Length: ";
constexpr std::string_view baslikSonu = "\r\n\r\n";

// Bodies from this size on are cut before their large value when read; a
// smaller one costs little to move.
constexpr std::size_t bolmeEsigi = 64 * 1024;

std::size_t basamak(std::uint64_t n) noexcept {
    std::size_t b = 1;
    while (n >= 10) {
        n /= 10;
        ++b;
    }
    return b;
}

// The body's length as `govdeYaz` will make it when the raw texts are
// already compact and nothing needs escaping; used to place the header so
// that the body is written once, in place.
std::size_t govdeTahmini(const Mesaj& m) noexcept {
    std::size_t n = 17;  // {"jsonrpc":"2.0"}
    if (!m.Id.empty()) n += 6 + m.Id.size();
    if (!m.Method.empty()) n += 12 + m.Method.size();
    if (!m.Params.empty()) n += 10 + m.Params.size();
    if (!m.Result.empty()) n += 10 + m.Result.size();
    if (m.Error) n += 33 + 20 + m.Error->Mesaj.size();
    return n;
}

// Unicode white space, as trimmed from both ends of a header's name and
// value: the ASCII ones, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. Returns how many bytes of it end
// (sondan) or begin `s`, 0 if none.
std::size_t boslukBoyu(std::string_view s, bool sondan) noexcept {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(sondan ? s.back() : s.front());
    if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
    auto uc = [&](std::size_t n) { return sondan ? s.substr(s.size() - n) : s.substr(0, n); };
    if (s.size() >= 2) {
        const std::string_view u = uc(2);
        if (u == "\xC2\x85" || u == "\xC2\xA0") return 2;
    }
    if (s.size() >= 3) {
        const std::string_view u = uc(3);
        if (u == "\xE1\x9A\x80" || u == "\xE2\x80\xA8" || u == "\xE2\x80\xA9" || u == "\xE2\x80\xAF" ||
            u == "\xE2\x81\x9F" || u == "\xE3\x80\x80")
            return 3;
        if (u[0] == '\xE2' && u[1] == '\x80' && static_cast<unsigned char>(u[2]) >= 0x80 &&
            static_cast<unsigned char>(u[2]) <= 0x8A)
            return 3;
    }
    return 0;
}

std::string_view kirp(std::string_view s) noexcept {
    while (std::size_t n = boslukBoyu(s, false)) s.remove_prefix(n);
    while (std::size_t n = boslukBoyu(s, true)) s.remove_suffix(n);
    return s;
}

bool harfsizEsit(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// A decimal integer: optional sign, one or more digits, leading zeros
// allowed, within the signed 64-bit range. False for anything else and for
// a negative value ("-0" is zero, not negative).
bool uzunlukCoz(std::string_view s, std::int64_t& deger) noexcept {
    bool eksi = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        eksi = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    std::uint64_t n = 0;
    const std::uint64_t sinir = eksi ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        const auto r = static_cast<std::uint64_t>(c - '0');
        if (n > (sinir - r) / 10) return false;
        n = n * 10 + r;
    }
    if (eksi && n != 0) return false;
    deger = static_cast<std::int64_t>(n);
    return true;
}

}  // namespace

baslikTuru baslikSatiri(std::string_view satir, std::int64_t& uzunluk) noexcept {
    while (!satir.empty() && (satir.back() == '\n' || satir.back() == '\r')) satir.remove_suffix(1);
    if (satir.empty()) return baslikTuru::bos;
    const std::size_t iki = satir.find(':');
    if (iki == std::string_view::npos) return baslikTuru::atlandi;               // not a header
    if (!harfsizEsit(kirp(satir.substr(0, iki)), baslikAdi)) return baslikTuru::atlandi;  // another header
    return uzunlukCoz(kirp(satir.substr(iki + 1)), uzunluk) ? baslikTuru::uzunluk : baslikTuru::gecersiz;
}

std::string_view CerceveKusuruMetni(CerceveKusuru k) noexcept {
    // The limits in the texts are the constants themselves, written once.
    static const std::string satirCokUzun = "header line over " + std::to_string(maksBaslikSatiri) + " bytes";
    static const std::string sinirAsiyor = "Content-Length over " + std::to_string(MaksMesaj);
    switch (k) {
        case CerceveKusuru::Yok: return "no fault of the frame";
        case CerceveKusuru::SatirCokUzun: return satirCokUzun;
        case CerceveKusuru::UzunlukGecersiz: return "Content-Length value is not a non-negative decimal integer";
        case CerceveKusuru::UzunlukYok: return "no Content-Length header";
        case CerceveKusuru::UzunlukSiniriAsiyor: return sinirAsiyor;
        case CerceveKusuru::GovdeGecersiz: return "body is not a JSON-RPC message";
    }
    return "unknown fault";
}

std::pair<std::string, Err> Cerceve(const Mesaj& m) { return cerceveYap(m, false); }

std::pair<std::string, Err> cerceveYap(const Mesaj& m, bool hamlarHazir) {
    const std::size_t tahmin = govdeTahmini(m);
    std::size_t baslikBoyu =
        baslikOnu.size() + basamak(std::min<std::size_t>(tahmin, MaksMesaj)) + baslikSonu.size();
    // Room for a few escapes beyond the guess, so that one allocation holds
    // the frame; the rare body that needs more grows the buffer.
    std::string c;
    c.reserve(baslikBoyu + tahmin + tahmin / 16 + 32);
    c.resize(baslikBoyu);
    if (Err e = govdeYaz(c, m, hamlarHazir)) return {std::string(), e};
    const std::size_t govdeBoyu = c.size() - baslikBoyu;
    if (govdeBoyu > static_cast<std::size_t>(MaksMesaj)) return {std::string(), ErrCerceve};

    // Escapes or white space made the body longer or shorter than guessed:
    // make room for the header's true number of digits.
    const std::size_t gercek = baslikOnu.size() + basamak(govdeBoyu) + baslikSonu.size();
    if (gercek > baslikBoyu)
        c.insert(0, gercek - baslikBoyu, ' ');
    else if (gercek < baslikBoyu)
        c.erase(0, baslikBoyu - gercek);
    baslikBoyu = gercek;

    char* p = c.data();
    std::memcpy(p, baslikOnu.data(), baslikOnu.size());
    char* rakam = p + baslikBoyu - baslikSonu.size();
    std::memcpy(rakam, baslikSonu.data(), baslikSonu.size());
    std::size_t n = govdeBoyu;
    do {
        *--rakam = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return {std::move(c), Err()};
}

std::pair<Mesaj, Err> Oku(TamponluOkuyucu& r) {
    CerceveKusuru kusur;
    return Oku(r, kusur);
}

std::pair<Mesaj, Err> Oku(TamponluOkuyucu& r, CerceveKusuru& kusur) {
    // Only the refusals below set a fault, so a frame read whole costs one store.
    kusur = CerceveKusuru::Yok;
    auto reddet = [&kusur](CerceveKusuru k) {
        kusur = k;
        return std::pair<Mesaj, Err>{Mesaj{}, ErrCerceve};
    };
    std::int64_t uzunluk = -1;  // -1: no Content-Length line yet
    std::string yedek;          // holds a line only when the buffer is too small for it
    for (;;) {
        auto [satir, hata] = r.SatirOku(static_cast<std::size_t>(maksBaslikSatiri), yedek);
        if (hata == ErrSatirSiniri) return reddet(CerceveKusuru::SatirCokUzun);
        if (hata) return {Mesaj{}, hata};
        const baslikTuru tur = baslikSatiri(satir, uzunluk);
        if (tur == baslikTuru::bos) break;  // the empty line ends the header block
        if (tur == baslikTuru::gecersiz) return reddet(CerceveKusuru::UzunlukGecersiz);
    }
    if (uzunluk < 0) return reddet(CerceveKusuru::UzunlukYok);
    if (uzunluk > MaksMesaj) return reddet(CerceveKusuru::UzunlukSiniriAsiyor);

    const auto n = static_cast<std::size_t>(uzunluk);
    // Nothing is allocated for the body before its first byte has come: a
    // peer that announces a length and sends nothing costs nothing.
    if (n > 0) {
        if (Err hata = r.EnAzBirBayt()) return {Mesaj{}, hata};
    }
    Mesaj m;
    if (const char* hazir = r.HazirsaAl(n)) {
        // Already buffered: decoded in place, without a body buffer.
        if (!govdeCoz(std::string_view(hazir, n), m)) return reddet(CerceveKusuru::GovdeGecersiz);
    } else {
        // The body's first bytes are buffered. A large body is cut before the
        // value that starts past them (see bolmeNoktasi), so that this
        // value, most often the result or the params, starts a buffer that
        // it then takes over as it is, without being moved to its front.
        const std::size_t k = r.Tamponda();
        const char* onEk = r.HazirsaAl(k);
        const std::size_t bol = n >= bolmeEsigi ? bolmeNoktasi(std::string_view(onEk, k)) : 0;
        const std::string bas(onEk, bol);
        std::string govde(n - bol, '\0');
        std::memcpy(govde.data(), onEk + bol, k - bol);
        if (Err hata = r.TamOku(std::span<char>(govde.data() + (k - bol), n - k)))
            return {Mesaj{}, hata == ErrAkisSonu ? ErrBeklenmeyenAkisSonu : hata};  // the body had begun
        if (!govdeCoz(bas, govde, m, &govde)) return reddet(CerceveKusuru::GovdeGecersiz);
    }
    return {std::move(m), Err()};
}

}  // namespace protokol
