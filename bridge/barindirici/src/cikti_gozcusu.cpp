#include "cikti_gozcusu.hpp"

#include <protokol/izli_akis.hpp>

#include <atomic>
#include <cctype>
#include <string_view>

namespace protokol::detail {

namespace {

// The findings one run reports at most: a plugin that logs to its
// standard output at every message would fill the bridge's log.
constexpr int enCokBulgu = 20;

bool basliyor(std::string_view satir, std::string_view on) {
    if (satir.size() < on.size()) return false;
    for (std::size_t k = 0; k < on.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(satir[k])) != on[k]) return false;
    }
    return true;
}

// `b` up to the end of its first header block: through the first empty
// line (one of nothing but CRs before its LF), or all of it.
std::string_view basliginSonuna(std::string_view b) {
    for (std::size_t bas = 0, lf; (lf = b.find('\n', bas)) != std::string_view::npos; bas = lf + 1) {
        if (bas > 0 && b.find_first_not_of('\r', bas) == lf) return b.substr(0, lf + 1);
    }
    return b;
}

struct Durum {
    std::function<void(std::string)> bildir;
    std::atomic<int> bulgu{0};

    void ekle(std::string metin) {
        const int n = ++bulgu;
        if (n < enCokBulgu) bildir("(host) " + std::move(metin));
        else if (n == enCokBulgu) bildir("(host) more of the same on standard output is not reported");
    }
};

}  // namespace

std::shared_ptr<Kaynak> ciktiyiGozle(std::shared_ptr<Kaynak> ic, std::function<void(std::string)> bildir) {
    auto d = std::make_shared<Durum>();
    d->bildir = std::move(bildir);
    // The first 256 bytes of each header block and of bytes outside frames
    // are enough to show what they were.
    auto izci = std::make_shared<Izci>(
        [d](const IzOlayi& o) {
            if (o.yon != IzYonu::Gelen) return;
            if (o.tur == IzOlayi::Tur::CerceveDisi) {
                std::string s = "bytes on standard output that are no frame";
                if (o.kusur != CerceveKusuru::Yok) s += " (" + std::string(CerceveKusuruMetni(o.kusur)) + ")";
                // The refused header block, up to its empty line: what
                // followed it in the same read is not part of the fault.
                const std::string_view b = basliginSonuna(o.bayt);
                d->ekle(s + ": " + std::string(b) + (b.size() == o.bayt.size() && b.size() < o.boy ? "..." : ""));
                return;
            }
            if (o.tur != IzOlayi::Tur::Cerceve || o.OlaganBaslik()) return;
            // The lines of the header block that are no header: text the
            // plugin printed, which the reader skips.
            std::string_view b = o.baslik;
            while (!b.empty()) {
                const std::size_t lf = b.find('\n');
                std::string_view satir = b.substr(0, lf);
                b.remove_prefix(lf == std::string_view::npos ? b.size() : lf + 1);
                while (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
                if (satir.empty() || basliyor(satir, "content-length:") || basliyor(satir, "content-type:")) continue;
                d->ekle("a line on standard output that is no header, skipped: " + std::string(satir));
            }
        },
        256);
    return std::make_shared<IzliKaynak>(std::move(ic), std::move(izci));
}

}  // namespace protokol::detail
