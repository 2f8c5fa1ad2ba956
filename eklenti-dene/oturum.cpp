#include "oturum.hpp"

#include <protokol/eklenti.hpp>
#include <protokol/izci.hpp>

#include <nlohmann/json.hpp>

#include "metin.hpp"

namespace eklenti_dene {

using namespace protokol;
using namespace std::chrono_literals;

Sorun bitisSorunu(const std::optional<CikisDurumu>& durum) {
    if (!durum)
        return {"was still running " + std::to_string(CikisSuresi.count()) + " s after its input ended", ipucu::Cikis,
                false};
    if (durum->sinyal != 0) return {"died after its input ended: " + durum->Metin(), ipucu::Cikti, false};
    if (durum->kod != 0)
        return {"exited with status " + std::to_string(durum->kod) +
                    " after its input ended (a bridge counts any status but 0 as a failure)",
                ipucu::Cikis, false};
    return {};
}

// The plugin's output, whose reads can be held (`okumayiTut`).
class Oturum::TutulanKaynak final : public Kaynak {
public:
    explicit TutulanKaynak(std::shared_ptr<Kaynak> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        {
            std::unique_lock<std::mutex> k(mu_);
            cv_.wait(k, [&] { return !tut_; });
        }
        return ic_->Oku(tampon);
    }
    void tut(bool t) {
        {
            std::lock_guard<std::mutex> k(mu_);
            tut_ = t;
        }
        cv_.notify_all();
    }

private:
    const std::shared_ptr<Kaynak> ic_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool tut_ = false;
};

// The plugin's input, counting the writes that have ended.
class Oturum::SayanHedef final : public Hedef {
public:
    explicit SayanHedef(std::shared_ptr<Hedef> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        auto sonuc = ic_->Yaz(bayt);
        std::lock_guard<std::mutex> k(mu_);
        ++sayi_;
        son_ = Saat::now();
        return sonuc;
    }
    std::pair<std::uint64_t, Saat::time_point> yazilanlar() const {
        std::lock_guard<std::mutex> k(mu_);
        return {sayi_, son_};
    }

private:
    const std::shared_ptr<Hedef> ic_;
    mutable std::mutex mu_;
    std::uint64_t sayi_ = 0;
    Saat::time_point son_ = Saat::now();
};

std::pair<std::unique_ptr<Oturum>, std::string> Oturum::Baslat(const Ayarlar& a, Yazici& y, Ses ses) {
    std::unique_ptr<Oturum> o(new Oturum(a, y, ses));
    // The plugin's standard error is the tool's: its own messages show
    // among the tool's, a refusal of its isolation's among them. It is
    // isolated as a bridge isolates it, with the grants given.
    auto [surec, hata] = Surec::Baslat({.argv = a.program, .hataCiktisiPaylasilir = true, .yalitim = a.yalitim});
    if (hata) return {nullptr, "cannot start " + a.program.front() + ": " + icNeden(hata)};
    o->surec_ = std::move(surec);
    // Bodies reach the listener whole (the trace shortens them itself), so
    // that the id of any reply can be read, however large.
    // The reader thread may report the end of the input after the session
    // has gone: the listener reaches it only while it lives.
    o->dinleyen_->oturum = o.get();
    auto izci = std::make_shared<Izci>(
        [d = o->dinleyen_](const IzOlayi& ol) {
            std::lock_guard<std::mutex> k(d->mu);
            if (d->oturum != nullptr) d->oturum->gor(ol);
        },
        static_cast<std::size_t>(MaksMesaj));
    o->tutulan_ = std::make_shared<TutulanKaynak>(std::make_shared<FdKaynak>(o->surec_->Cikti()));
    o->sayan_ = std::make_shared<SayanHedef>(std::make_shared<FdHedef>(o->surec_->Girdi()));
    o->kaynak_ = std::make_shared<IzliKaynak>(o->tutulan_, izci);
    o->hedef_ = std::make_shared<IzliHedef>(o->sayan_, izci);
    return {std::move(o), ""};
}

Oturum::~Oturum() {
    if (tutulan_) tutulan_->tut(false);
    if (i_) i_->Kapat();
    std::lock_guard<std::mutex> k(dinleyen_->mu);  // waits for a report in progress
    dinleyen_->oturum = nullptr;
}

// Runs under the tracer's lock, on the thread that read or wrote.
void Oturum::gor(const IzOlayi& o) {
    if (a_.iz) {
        // Shortened to the tool's limit, as a tracer made with it would.
        IzOlayi kisa = o;
        kisa.bayt = o.bayt.substr(0, a_.izSinir);
        kisa.baslik = o.baslik.substr(0, a_.izSinir);
        y_.iz(IzSatiri(kisa));
    }
    Bulgu b;
    {
        std::lock_guard<std::mutex> k(mu_);
        b = gozlemci_.gor(o, Saat::now(), !bekleyisler_.empty());
        if (gozlemci_.gozlem().girdiBitti) bitti_.notify_all();
        // The reply of the one call waiting, under a wrong id: that call
        // fails now, naming both ids, instead of at the end of its wait.
        if (b.yabanci && b.yabanci->sahipli && bekleyisler_.size() == 1 && bekleyisler_.front()->neden.empty()) {
            bekleyisler_.front()->neden = b.yabanci->metin;
            bekleyisler_.front()->iptal();
            b.yabanci.reset();
        }
    }
    if (ses_ == Ses::Sessiz) return;
    for (const auto& u : b.uyarilar) y_.uyari(u);
    if (b.yabanci && b.yabanci->ilk) y_.uyari(b.yabanci->metin + " (" + ipucu::Id + ")");
}

template <class F>
auto Oturum::bekle(const Baglam& ust, F&& f) -> std::pair<decltype(f(Baglam())), std::string> {
    auto [ctx, iptal] = ZamanAsimiyla(ust, a_.sure);
    Bekleyis b{iptal, ""};
    {
        std::lock_guard<std::mutex> k(mu_);
        bekleyisler_.push_back(&b);
    }
    auto sonuc = f(ctx);
    iptal();
    std::lock_guard<std::mutex> k(mu_);
    bekleyisler_.remove(&b);
    return {std::move(sonuc), std::move(b.neden)};
}

Istemci& Oturum::baglanti() {
    if (i_) return *i_;
    // The plugin's notifications are printed; its requests are answered
    // with the results given by --yanitla, or with -32601.
    // With --json each is a line of JSON, its params whole.
    const bool yaz = ses_ == Ses::Tam;
    auto istek = [this, yaz](const std::string& metot, const std::string& params, const std::string& nasil) {
        if (!yaz) return;
        if (a_.json)
            y_.satir(nlohmann::json{{"request", metot}, {"params", jsonOlarak(params)}, {"answer", nasil}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace));
        else
            y_.satir("request " + metot + (params.empty() ? "" : " " + kisalt(params)) + ": " + nasil);
    };
    Yontemler y;
    for (const auto& [metot, sonuc] : a_.yanitlar) {
        y.Istek(metot, [istek, metot = metot, sonuc = sonuc](const HamDeger& p) {
            istek(metot, p.metin, "answered with the result given by --yanitla");
            return HamDeger{sonuc};
        });
    }
    y.BilinmeyenIstek([istek](const Mesaj& m, IstekBaglami&, Cevap c) {
        c.HataIle(KodMetotYok, "eklenti-dene does not answer " + m.Method);
        istek(m.Method, m.Params, "answered with error -32601");
    });
    y.BilinmeyenBildirim([this, yaz](const Mesaj& m, IstekBaglami&) {
        if (!yaz) return;
        if (a_.json)
            y_.satir(nlohmann::json{{"notification", m.Method}, {"params", jsonOlarak(m.Params)}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace));
        else
            y_.satir("notification " + m.Method + (m.Params.empty() ? "" : " " + kisalt(m.Params)));
    });
    i_ = Yeni(kaynak_, hedef_, std::move(y), std::nullopt);
    return *i_;
}

std::pair<std::string, Err> Oturum::cagir(std::string_view metot, const Deger& params, const Baglam& ust) {
    auto [sonuc, neden] = bekle(ust, [&](const Baglam& ctx) { return baglanti().Cagir(ctx, metot, params); });
    if (!neden.empty()) return {"", Err(std::make_shared<YabanciIdHatasi>(std::move(neden)))};
    return sonuc;
}

std::pair<std::string, Sorun> Oturum::elSikis() {
    auto [sonuc, neden] = bekle({}, [&](const Baglam& ctx) { return ElSikis(ctx, baglanti(), "eklenti-dene"); });
    if (!neden.empty()) return {"", {neden, ipucu::Id, true}};
    const Err hata = sonuc.second;
    if (!hata) return {kisalt(GuvenliMetin(sonuc.first), EklentiAdiSiniri), {}};  // printed: made inert
    if (hata != ErrProtokolUyumsuz) return {"", cagriSorunu("the handshake", hata)};
    // Find the reply among the frames read to say what was wrong with it.
    const Gozlem g = gozlem();
    for (auto it = g.sonGovdeler.rbegin(); it != g.sonGovdeler.rend(); ++it) {
        auto j = nlohmann::json::parse(*it, nullptr, false);
        if (!j.is_object() || !j.contains("result") || j.value("id", nlohmann::json()) != 1) continue;
        const auto& s = j["result"];
        if (s.is_object() && s.contains("protokol") && s["protokol"] != ProtokolSurumu)
            return {"", yanitli("version mismatch: the plugin announced protocol " + s["protokol"].dump() +
                                ", expected " + std::to_string(ProtokolSurumu))};
        return {"", yanitli("the handshake reply is not {\"protokol\":2,\"eklenti\":NAME}: " + kisalt(s.dump()))};
    }
    return {"", yanitli("version mismatch: the plugin does not answer the handshake with protocol " +
                        std::to_string(ProtokolSurumu))};
}

Sorun Oturum::cagriSorunu(std::string_view ne, const Err& hata) {
    const std::string kim(ne);
    if (auto y = hata.As<YabanciIdHatasi>()) return {y->Error(), ipucu::Id, true};
    if (hata == ErrKapali) return kapanisSorunu();
    if (hata == ErrZamanAsimi) {
        Sorun s{"no answer to " + kim + " within " + std::to_string(a_.sure.count()) + " ms", "", true};
        if (const Gozlem g = gozlem(); g.yabanciId) {
            s.neden += "; " + *g.yabanciId;
            s.ipucu = ipucu::Id;
        }
        return s;
    }
    if (auto h = hata.As<Hata>())
        return yanitli(kim + ": the plugin answered with error " + std::to_string(h->Kod) + " " + alinti(h->Mesaj));
    return yanitli(kim + ": " + hataTuru(hata, a_.sure));
}

Sorun Oturum::kapanisSorunu() {
    const Err neden = i_ ? i_->KapanisNedeni() : Err();
    if (neden == ErrCerceve) {
        const Gozlem g = gozlem();
        // The refused bytes, whatever rule they broke, are the end of a frame
        // cut short by another's.
        if (g.arayaGirme) return {*g.arayaGirme, ipucu::AraYazma, true};
        if (g.kisaGovde) return {*g.kisaGovde, ipucu::Baytlar, true};
        if (g.cerceveDisi) {
            const bool gunluk = g.kusur == CerceveKusuru::UzunlukYok || g.kusur == CerceveKusuru::SatirCokUzun;
            return {"the plugin sent a malformed frame: " + std::string(CerceveKusuruMetni(g.kusur)) + ", starting " +
                        alinti(kisalt(*g.cerceveDisi, 60)),
                    gunluk ? ipucu::Gunluk : ipucu::Govde, true};
        }
        const std::string son = g.sonGovdeler.empty() ? "" : ": " + alinti(kisalt(g.sonGovdeler.back(), 60));
        return {"the plugin sent a malformed frame: " +
                    std::string(CerceveKusuruMetni(CerceveKusuru::GovdeGecersiz)) + son,
                ipucu::Govde, true};
    }
    if (auto durum = surec_->Bekle(500ms)) return {"the plugin exited (" + durum->Metin() + ")", ipucu::Cikti, true};
    if (neden == ErrAkisSonu) return {"the plugin closed its standard output", ipucu::CiktiAcik, true};
    if (neden) return {"the connection failed: " + neden.Error(), "", true};
    return {"the connection closed", "", true};
}

std::string Oturum::ipucu(const Sorun& s, Ne ne) {
    std::string metin = ipucuSec(s, ne);
    std::lock_guard<std::mutex> k(mu_);
    if (metin.empty() || !ipuclari_.insert(metin).second) return "";
    return metin;
}

void Oturum::sorunYaz(const Sorun& s, Ne ne) {
    y_.hata(s.neden);
    if (const std::string i = ipucu(s, ne); !i.empty()) y_.ipucu(i);
}

std::optional<CikisDurumu> Oturum::girdiyiKapat(std::chrono::milliseconds sure) {
    if (i_) {
        i_->Kapat();
        // The writer thread may be inside its last write: the plugin's input
        // is closed only once it has ended. Closed under a write that is
        // stuck, its descriptor could be another's by the write's next piece.
        if (!i_->YazmaBitti().BekleSure(sure)) return surec_->Durum();
    }
    surec_->GirdiyiKapat();
    return surec_->Bekle(sure);
}

bool Oturum::ciktiSonunuBekle(std::chrono::milliseconds sure) {
    std::unique_lock<std::mutex> k(mu_);
    return bitti_.wait_for(k, sure, [&] { return gozlemci_.gozlem().girdiBitti; });
}

void Oturum::okumayiTut() { tutulan_->tut(true); }

void Oturum::okumayaDevam() { tutulan_->tut(false); }

std::pair<std::uint64_t, Saat::time_point> Oturum::yazilanlar() const { return sayan_->yazilanlar(); }

int Oturum::bitir(int kod) {
    okumayaDevam();  // what the plugin wrote is read to its end
    // After a refused frame nothing reads the plugin's output any more: a
    // plugin blocked writing to it cannot see its input end, and is not
    // blamed for that.
    auto okunuyor = [&] { return !gozlem().cerceveDisi && !(i_ && i_->KapanisNedeni() == ErrCerceve); };
    // How a plugin that had ended already ended is told where that was seen.
    const bool calisiyordu = !surec_->Durum();
    // A wait for an exit only this would judge; the checks judge it
    // themselves ("cikis").
    const bool yargila = ses_ != Ses::Sessiz && calisiyordu && okunuyor();
    const auto durum = girdiyiKapat(yargila ? std::chrono::milliseconds(CikisSuresi) : 2s);
    if (!durum) {
        surec_->Oldur();
        surec_->Bekle(2s);
        // Its end ends a write to it still under way; its input is closed
        // after that, with `Surec`.
        if (i_) i_->YazmaBitti().BekleSure(2s);
    }
    const bool okundu = okunuyor();
    if (yargila && okundu) {
        if (const Sorun s = bitisSorunu(durum)) y_.uyari("the plugin " + s.neden + ": " + s.ipucu);
    }
    // The plugin has ended and so has its output: wait until it has all
    // been read (and traced), a late reply included.
    if (okundu) ciktiSonunuBekle(2s);
    return kod;
}

std::string Oturum::yalitimSatiri() const { return "isolation: " + surec_->Yalitimi().Metin(); }

nlohmann::json Oturum::yalitimJson() const {
    const YalitimDurumu d = surec_->Yalitimi();
    nlohmann::json katmanlar = nlohmann::json::object(), nedenler = nlohmann::json::object();
    for (std::size_t k = 0; k < KatmanSayisi; ++k) {
        const char* ad = KatmanAdi(static_cast<Katman>(k));
        switch (d.katmanlar[k]) {
            case YalitimDurumu::Tutma::Istenmedi: katmanlar[ad] = "not asked"; break;
            case YalitimDurumu::Tutma::Tutuyor: katmanlar[ad] = "yes"; break;
            case YalitimDurumu::Tutma::Tutmuyor:
                katmanlar[ad] = "no";
                if (d.nedenler[k] != nullptr && *d.nedenler[k] != '\0') nedenler[ad] = d.nedenler[k];
                break;
        }
    }
    return {{"layers", katmanlar}, {"reasons", nedenler}, {"landlock", d.landlock}};
}

Gozlem Oturum::gozlem() const {
    std::lock_guard<std::mutex> k(mu_);
    return gozlemci_.gozlem();
}

}  // namespace eklenti_dene
