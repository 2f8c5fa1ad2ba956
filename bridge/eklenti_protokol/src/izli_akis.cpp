// Traced streams: frames split out of passing bytes, and their reports.
#include "protokol/izli_akis.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "baslik.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` whose code
// point is safe on a terminal, or 0. Left out: C1 controls, and the marks
// that reorder or hide text (bidirectional controls, line and paragraph
// separators, the byte order mark).
std::size_t gosterilebilirUtf8(std::string_view s) noexcept {
    auto devam = [&](std::size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n;
    std::uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (!devam(i)) return 0;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3Fu);
    }
    const std::uint32_t enAz[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < enAz[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, surrogate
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

Izci::Izci(Dinleyici dinleyici, std::size_t sinir)
    : dinleyici_(std::move(dinleyici)), sinir_(sinir), baslangic_(std::chrono::steady_clock::now()) {}

void Izci::bildir(IzOlayi& o) {
    KilitTut k(mu_);
    // Stamped under the lock, so that times grow in the order of the reports.
    o.zaman = std::chrono::steady_clock::now() - baslangic_;
    try {
        if (dinleyici_) dinleyici_(o);
    } catch (...) {
    }
}

Izci::Dinleyici IzYazici(std::shared_ptr<Hedef> cikti) {
    return [cikti = std::move(cikti)](const IzOlayi& o) { cikti->Yaz(IzSatiri(o)); };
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

namespace detail {

void cerceveAyirici::kisaEkle(std::string& s, std::string_view b) const {
    if (s.size() < izci_->Sinir()) s.append(b.substr(0, izci_->Sinir() - s.size()));
}

void cerceveAyirici::sifirla() {
    durum_ = durum::baslik;
    satir_.clear();
    baslik_.clear();
    baslikBoyu_ = 0;
    uzunluk_ = -1;
    kalan_ = 0;
    govde_.clear();
    govdeBoyu_ = 0;
}

std::size_t cerceveAyirici::yarim() const noexcept {
    return durum_ == durum::bozuk ? 0 : baslikBoyu_ + govdeBoyu_;
}

// The header seen so far and `kalan` are bytes no frame holds; so is
// everything after them.
void cerceveAyirici::reddet(CerceveKusuru k, std::string_view kalan) {
    std::string bayt = std::move(baslik_);
    kisaEkle(bayt, kalan);
    IzOlayi o;
    o.tur = IzOlayi::Tur::CerceveDisi;
    o.yon = yon_;
    o.boy = baslikBoyu_ + kalan.size();
    o.bayt = bayt;
    o.kusur = k;
    sifirla();
    durum_ = durum::bozuk;
    izci_->bildir(o);
}

void cerceveAyirici::besle(std::string_view b) {
    while (!b.empty()) {
        if (durum_ == durum::bozuk) {
            IzOlayi o;
            o.tur = IzOlayi::Tur::CerceveDisi;
            o.yon = yon_;
            o.boy = b.size();
            o.bayt = b.substr(0, izci_->Sinir());
            izci_->bildir(o);
            return;
        }
        if (durum_ == durum::baslik) {
            const std::size_t lf = b.find('\n');
            const std::size_t al = lf == std::string_view::npos ? b.size() : lf + 1;
            // The codec refuses a line once more than its limit came without an LF.
            if (satir_.size() + al > static_cast<std::size_t>(maksBaslikSatiri)) {
                return reddet(CerceveKusuru::SatirCokUzun, b);
            }
            satir_.append(b.substr(0, al));
            kisaEkle(baslik_, b.substr(0, al));
            baslikBoyu_ += al;
            b.remove_prefix(al);
            if (lf == std::string_view::npos) return;
            const baslikTuru tur = baslikSatiri(satir_, uzunluk_);
            satir_.clear();
            if (tur == baslikTuru::gecersiz) return reddet(CerceveKusuru::UzunlukGecersiz, b);
            if (tur != baslikTuru::bos) continue;
            if (uzunluk_ < 0) return reddet(CerceveKusuru::UzunlukYok, b);
            if (uzunluk_ > MaksMesaj) return reddet(CerceveKusuru::UzunlukSiniriAsiyor, b);
            durum_ = durum::govde;
            kalan_ = static_cast<std::size_t>(uzunluk_);
        } else {
            const std::size_t al = std::min(kalan_, b.size());
            kisaEkle(govde_, b.substr(0, al));
            govdeBoyu_ += al;
            kalan_ -= al;
            b.remove_prefix(al);
        }
        if (durum_ == durum::govde && kalan_ == 0) {
            IzOlayi o;
            o.tur = IzOlayi::Tur::Cerceve;
            o.yon = yon_;
            o.boy = govdeBoyu_;
            o.bayt = govde_;
            o.baslik = baslik_;
            o.baslikBoyu = baslikBoyu_;
            izci_->bildir(o);
            sifirla();
        }
    }
}

void cerceveAyirici::son(Err hata, std::size_t kalan) {
    IzOlayi o;
    o.tur = IzOlayi::Tur::Son;
    o.yon = yon_;
    o.boy = kalan;
    o.hata = std::move(hata);
    izci_->bildir(o);
}

}  // namespace detail

IzliKaynak::IzliKaynak(std::shared_ptr<Kaynak> ic, std::shared_ptr<Izci> izci)
    : ic_(std::move(ic)), ayirici_(std::move(izci), IzYonu::Gelen) {}

std::pair<std::size_t, Err> IzliKaynak::Oku(std::span<char> tampon) {
    auto [n, hata] = ic_->Oku(tampon);
    ayirici_.besle(std::string_view(tampon.data(), n));
    if (hata) ayirici_.son(hata, ayirici_.yarim());
    return {n, hata};
}

IzliHedef::IzliHedef(std::shared_ptr<Hedef> ic, std::shared_ptr<Izci> izci)
    : ic_(std::move(ic)), ayirici_(std::move(izci), IzYonu::Giden) {}

std::pair<std::size_t, Err> IzliHedef::Yaz(std::string_view bayt) {
    // Reported before the write: the peer cannot answer a frame before it is
    // written, so a frame's report always comes before its answer's.
    ayirici_.besle(bayt);
    auto [n, hata] = ic_->Yaz(bayt);
    if (hata) ayirici_.son(hata, bayt.size() - std::min(n, bayt.size()));
    return {n, hata};
}

}  // namespace protokol
