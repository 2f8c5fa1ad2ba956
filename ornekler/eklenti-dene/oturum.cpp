/*
 * Carries one session with a plugin process from start to end. Baslat starts the process and puts
 * tracing ends around its pipes; baglanti opens the connection on first use, elSikis runs the
 * handshake over it, and bitir shuts everything down. Whatever the reader takes in passes through
 * gor, which records it in gozlem_ under mu_. The error texts are worked out afterwards from a
 * copy of that record, from the reason the connection closed and from the exit status.
 */
#include "oturum.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "sistem.hpp"

namespace eklenti_dene {

using namespace protokol;
using namespace std::chrono_literals;

namespace {

// Bounds the memory a long run takes: older bodies are dropped, and the search in elSikis sees no
// further back than this.
constexpr std::size_t sonGovdeSayisi = 64;

// Each header line of a header block, its line ending included.
template <class F>
void satirlar(std::string_view baslik, F&& f) {
    // A last piece without LF is passed on as well: "A\r\nB" gives "A\r\n" and then "B".
    while (!baslik.empty()) {
        const std::size_t lf = baslik.find('\n');
        const std::size_t n = lf == std::string_view::npos ? baslik.size() : lf + 1;
        f(baslik.substr(0, n));
        baslik.remove_prefix(n);
    }
}

// Prefix test that ignores letter case, as header names may be written either way. The casts
// matter because tolower is undefined for negative char values.
bool harfsizBasliyor(std::string_view s, std::string_view on) {
    if (s.size() < on.size()) return false;
    for (std::size_t i = 0; i < on.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(on[i])))
            return false;
    return true;
}

}  // namespace

std::string alinti(std::string_view s) {
    // Escapes line breaks and all non-ASCII characters, so a quoted piece stays on one line. The
    // plugin's bytes may not be UTF-8, on which dump would throw without the replace handler.
    return nlohmann::json(std::string(s)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string kisalt(std::string_view metin, std::size_t sinir) {
    if (metin.size() <= sinir) return std::string(metin);
    // The limit counts bytes and the number shown is the full size: 100 bytes with a limit of 60
    // give the first 60 and "... (100 bytes)".
    return std::string(metin.substr(0, sinir)) + "... (" + std::to_string(metin.size()) + " bytes)";
}

std::pair<std::unique_ptr<Oturum>, std::string> Oturum::Baslat(const Ayarlar& a, Yazici& y, bool sessiz) {
    std::unique_ptr<Oturum> o(new Oturum(a, y, sessiz));
    if (a.iz) {
        int fd = 2;
        if (!a.izDosyasi.empty()) {
            fd = yazmakIcinAc(a.izDosyasi);
            if (fd < 0) return {nullptr, "cannot write the trace to " + a.izDosyasi + ": " + std::strerror(errno)};
            // Set just for a file opened here, so that the destructor closes that file and leaves
            // standard error open.
            o->izFd_ = fd;
        }
        o->izCikti_ = std::make_shared<FdHedef>(fd);
    }
    // The plugin's standard error is the tool's: its own messages show
    // among the tool's.
    auto [surec, hata] = Surec::Baslat({.argv = a.program, .hataCiktisiPaylasilir = true});
    if (hata) return {nullptr, "cannot start " + a.program.front() + ": " + hata.Error()};
    o->surec_ = std::move(surec);
    // The callback keeps the bare address of the session. Moving the unique_ptr to the caller does
    // not move the object, so the address stays valid. Both directions share one tracer.
    auto izci = std::make_shared<Izci>([p = o.get()](const IzOlayi& ol) { p->gor(ol); }, a.izSinir);
    o->kaynak_ = std::make_shared<IzliKaynak>(std::make_shared<FdKaynak>(o->surec_->Cikti()), izci);
    o->hedef_ = std::make_shared<IzliHedef>(std::make_shared<FdHedef>(o->surec_->Girdi()), izci);
    return {std::move(o), ""};
}

Oturum::~Oturum() {
    if (i_) i_->Kapat();
    if (izFd_ >= 0) kapat(izFd_);
}

// Runs under the tracer's lock, on the thread that read or wrote.
void Oturum::gor(const IzOlayi& o) {
    if (izCikti_) izCikti_->Yaz(IzSatiri(o));
    // Outgoing frames are traced but not recorded: the record describes what the plugin sent.
    if (o.yon != IzYonu::Gelen) return;
    std::lock_guard<std::mutex> k(mu_);
    Gozlem& g = gozlem_;
    if (o.tur == IzOlayi::Tur::Son) {
        g.girdiBitti = true;
        bitti_.notify_all();
    }
    // The first stray bytes are kept with their fault, as kapanmaNedeni quotes where the trouble
    // began.
    if (o.tur == IzOlayi::Tur::CerceveDisi && !g.cerceveDisi) {
        g.cerceveDisi = std::string(o.bayt);
        g.kusur = o.kusur;
    }
    if (o.tur != IzOlayi::Tur::Cerceve) return;
    ++g.gelenCerceve;
    g.sonGovdeler.emplace_back(o.bayt);
    if (g.sonGovdeler.size() > sonGovdeSayisi) g.sonGovdeler.pop_front();
    satirlar(o.baslik, [&](std::string_view s) {
        // "\r\r\n" is what "\r\n" turns into on a text-mode stream on Windows. It still ends the
        // header block and is not an unknown header.
        const bool bos = s == "\r\n" || s == "\n" || s == "\r\r\n";
        if (!bos && !g.yabanciSatir && !harfsizBasliyor(s, "Content-Length:") && !harfsizBasliyor(s, "Content-Type:"))
            g.yabanciSatir = std::string(s);
        // A line must end in CR LF and hold no other CR: "Content-Length: 5\n" fails the first
        // part, "Content-Length: 5\r\r\n" the second. The size test comes first because substr
        // would throw on a lone "\n".
        if (!g.crlfDisi && (s.size() < 2 || s.substr(s.size() - 2) != "\r\n" || s.substr(0, s.size() - 2).find('\r') != std::string_view::npos))
            g.crlfDisi = std::string(o.baslik);
    });
}

Istemci& Oturum::baglanti() {
    if (i_) return *i_;
    // The plugin's notifications are printed; its requests are answered
    // with the results given by --yanitla, or with -32601.
    auto yaz = [this](const std::string& metot, const std::string& params, const std::string& nasil) {
        if (!sessiz_) y_.satir("request " + metot + (params.empty() ? "" : " " + kisalt(params)) + ": " + nasil);
    };
    Yontemler y;
    for (const auto& [metot, sonuc] : a_.yanitlar) {
        // Captured by value, because the handler is called long after this loop has ended.
        y.Istek(metot, [yaz, metot, sonuc](const HamDeger& p) {
            yaz(metot, p.metin, "answered with the result given by --yanitla");
            return HamDeger{sonuc};
        });
    }
    y.BilinmeyenIstek([yaz](const Mesaj& m, IstekBaglami&, Cevap c) {
        c.HataIle(KodMetotYok, "eklenti-dene does not answer " + m.Method);
        yaz(m.Method, m.Params, "answered with error -32601");
    });
    y.BilinmeyenBildirim([this](const Mesaj& m, IstekBaglami&) {
        if (!sessiz_) y_.satir("notification " + m.Method + (m.Params.empty() ? "" : " " + kisalt(m.Params)));
    });
    i_ = Yeni(kaynak_, hedef_, std::move(y), std::nullopt);
    return *i_;
}

std::pair<std::string, std::string> Oturum::elSikis() {
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), a_.sure);
    auto [ad, hata] = ElSikis(ctx, baglanti(), "eklenti-dene");
    iptal();
    if (!hata) return {ad, ""};
    if (hata != ErrProtokolUyumsuz) return {"", cagriHatasi("the handshake", hata)};
    // Find the reply among the frames read to say what was wrong with it.
    const Gozlem g = gozlem();
    // Newest first. Bodies that do not parse come back as a discarded value rather than an
    // exception, and are skipped as non-objects.
    for (auto it = g.sonGovdeler.rbegin(); it != g.sonGovdeler.rend(); ++it) {
        auto j = nlohmann::json::parse(*it, nullptr, false);
        // The handshake is the first request on the connection, so its reply is looked for under
        // id 1; a missing id reads as null and does not match.
        if (!j.is_object() || !j.contains("result") || j.value("id", nlohmann::json()) != 1) continue;
        const auto& s = j["result"];
        if (s.is_object() && s.contains("protokol") && s["protokol"] != ProtokolSurumu)
            return {"", "version mismatch: the plugin announced protocol " + s["protokol"].dump() + ", expected " +
                            std::to_string(ProtokolSurumu)};
        // Also reached when the version is right but the rest of the reply is not.
        return {"", "the handshake reply is not {\"protokol\":2,\"eklenti\":NAME}: " + kisalt(s.dump())};
    }
    return {"", "version mismatch: the plugin does not answer the handshake with protocol " +
                    std::to_string(ProtokolSurumu)};
}

std::string Oturum::cagriHatasi(std::string_view metot, const Err& hata) {
    const std::string ms = std::to_string(a_.sure.count());
    if (hata == ErrZamanAsimi) return "no answer to " + std::string(metot) + " within " + ms + " ms";
    // A closed connection says nothing about the cause, so that is looked up separately.
    if (hata == ErrKapali) return kapanmaNedeni();
    if (auto h = hata.As<Hata>()) return std::string(metot) + ": the plugin answered with error " +
                                          std::to_string(h->Kod) + " \"" + h->Mesaj + "\"";
    return std::string(metot) + " failed: " + hata.Error();
}

std::string Oturum::kapanmaNedeni() {
    const Err neden = i_ ? i_->KapanisNedeni() : Err();
    // With stray bytes on record the framing itself broke. Without them the frame was read but its
    // body was refused, so the last body is quoted instead.
    if (neden == ErrCerceve) {
        const Gozlem g = gozlem();
        if (g.cerceveDisi)
            return "the plugin sent a malformed frame: " + std::string(CerceveKusuruMetni(g.kusur)) + ", starting " +
                   alinti(kisalt(*g.cerceveDisi, 60));
        const std::string son = g.sonGovdeler.empty() ? "" : ": " + alinti(kisalt(g.sonGovdeler.back(), 60));
        return "the plugin sent a malformed frame: " +
               std::string(CerceveKusuruMetni(CerceveKusuru::GovdeGecersiz)) + son;
    }
    // Asked before the end of the stream is considered, since a plugin that exits closes its
    // output too and the status tells more.
    if (auto durum = surec_->Bekle(500ms)) return "the plugin exited (" + durum->Metin() + ")";
    if (neden == ErrAkisSonu) return "the plugin closed its standard output";
    if (neden) return "the connection failed: " + neden.Error();
    return "the connection closed";
}

std::optional<CikisDurumu> Oturum::girdiyiKapat(std::chrono::milliseconds sure) {
    if (i_) {
        i_->Kapat();
        // The writer thread may be inside its last write: the plugin's input
        // is closed only once it has ended (or, stuck, after a bound).
        i_->YazmaBitti().BekleSure(sure);
    }
    surec_->GirdiyiKapat();
    // Empty when the plugin is still running after the wait; bitir then kills it.
    return surec_->Bekle(sure);
}

bool Oturum::ciktiSonunuBekle(std::chrono::milliseconds sure) {
    std::unique_lock<std::mutex> k(mu_);
    // The condition is tested before waiting, so an end that was already read returns at once.
    return bitti_.wait_for(k, sure, [&] { return gozlem_.girdiBitti; });
}

int Oturum::bitir(int kod) {
    if (!girdiyiKapat(2s)) {
        surec_->Oldur();
        surec_->Bekle(2s);
    }
    // The plugin has ended and so has its output: wait until the reader
    // thread has read (and traced) all of it.
    if (i_) ciktiSonunuBekle(2s);
    return kod;
}

Gozlem Oturum::gozlem() const {
    std::lock_guard<std::mutex> k(mu_);
    // Returns a copy, so the caller can go through it without the lock while the reader keeps
    // recording.
    return gozlem_;
}

}  // namespace eklenti_dene
