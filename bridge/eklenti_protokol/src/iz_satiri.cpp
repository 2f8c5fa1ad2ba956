// A tracer's report as one printable line, whatever the bytes were.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "json/metin.hpp"
#include "protokol/izci.hpp"

namespace protokol {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` whose code
// point is safe on a terminal, or 0. Left out: C1 controls, and the marks
// that reorder or hide text (bidirectional controls, line and paragraph
// separators, the byte order mark).
std::size_t gosterilebilirUtf8(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = json::utf8Uzunluk(p, p + s.size());
    if (n < 2) return 0;
    // A valid sequence: the lead byte's payload bits, then six from each
    // continuation byte.
    std::uint32_t cp = p[0] & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
    if (cp < 0xA0 || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF)
        return 0;
    return n;
}

// Appends `b` so that any bytes are safe to print: see `IzSatiri`.
// `tersBolu`: a backslash is shown doubled (bytes that are no JSON body).
void guvenliEkle(std::string& cikti, std::string_view b, bool tersBolu = true) {
    static constexpr char onaltilik[] = "0123456789abcdef";
    while (!b.empty()) {
        const auto c = static_cast<unsigned char>(b[0]);
        if (c >= 0x20 && c < 0x7F && (c != '\\' || !tersBolu)) {
            cikti.push_back(static_cast<char>(c));
            b.remove_prefix(1);
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t n = gosterilebilirUtf8(b)) {
                cikti.append(b.substr(0, n));
                b.remove_prefix(n);
                continue;
            }
        }
        switch (c) {
            case '\\': cikti += "\\\\"; break;
            case '\n': cikti += "\\n"; break;
            case '\r': cikti += "\\r"; break;
            case '\t': cikti += "\\t"; break;
            default:
                cikti += "\\x";
                cikti.push_back(onaltilik[c >> 4]);
                cikti.push_back(onaltilik[c & 15]);
        }
        b.remove_prefix(1);
    }
}

// "..." and the whole size, after bytes shown shortened.
void kisaltmaEki(std::string& cikti, std::size_t gosterilen, std::size_t boy) {
    if (gosterilen < boy) cikti += "... (" + std::to_string(boy) + " bytes, first " + std::to_string(gosterilen) + " shown)";
}

}  // namespace

bool IzOlayi::OlaganBaslik() const {
    return tur == Tur::Cerceve && baslikBoyu == baslik.size() &&
           baslik == "Content-Length: " + std::to_string(boy) + "\r\n\r\n";
}

std::string GuvenliMetin(std::string_view bayt) {
    std::string s;
    s.reserve(bayt.size());
    guvenliEkle(s, bayt);
    return s;
}

std::string IzSatiri(const IzOlayi& o) {
    char zaman[32];
    const double saniye = std::chrono::duration<double>(o.zaman).count();
    std::snprintf(zaman, sizeof zaman, "%8.3f %s ", saniye, o.yon == IzYonu::Giden ? "->" : "<-");
    std::string s = zaman;
    switch (o.tur) {
        case IzOlayi::Tur::Cerceve:
            s += std::to_string(o.boy) + " ";
            guvenliEkle(s, o.bayt, false);
            kisaltmaEki(s, o.bayt.size(), o.boy);
            if (!o.OlaganBaslik()) {
                s += " (header \"";
                guvenliEkle(s, o.baslik);
                kisaltmaEki(s, o.baslik.size(), o.baslikBoyu);
                s += "\")";
            }
            break;
        case IzOlayi::Tur::CerceveDisi:
            if (o.kusur != CerceveKusuru::Yok)
                s += "not a frame (" + std::string(CerceveKusuruMetni(o.kusur)) + "): ";
            else
                s += "outside any frame: ";
            s += std::to_string(o.boy) + " bytes \"";
            guvenliEkle(s, o.bayt);
            kisaltmaEki(s, o.bayt.size(), o.boy);
            s += "\"";
            break;
        case IzOlayi::Tur::Son:
            s += o.yon == IzYonu::Gelen ? "end of input (" : "write failed (";
            s += o.hata.Error() + ")";
            if (o.boy > 0)
                s += o.yon == IzYonu::Gelen ? ", inside a frame after " + std::to_string(o.boy) + " of its bytes"
                                            : ", " + std::to_string(o.boy) + " bytes not written";
            break;
    }
    s += '\n';
    return s;
}

}  // namespace protokol
