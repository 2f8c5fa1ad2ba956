// Conformance mode: the checks every plugin must pass, each against a fresh
// run of the plugin, using only what every plugin has: the handshake,
// unknown methods and notifications.
#include <protokol/protokol.hpp>

#include <condition_variable>
#include <deque>
#include <latch>
#include <set>
#include <thread>

#include "kipler.hpp"
#include "oturum.hpp"

namespace eklenti_dene {

using namespace protokol;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Works through a table of checks in order and turns their verdicts into printed lines, a tally
// and an exit code. uygunlukKipi starts a session for a table entry, hands it to the entry's
// function and ends it before printing the result. A check drives the plugin through the session's
// connection, most often after opening with ac, and judges either the answers or what the session
// noted of the raw output in Gozlem. The burst check is the exception: it reads and writes the
// traced streams by hand, so it must stay away from baglanti.
enum class Durum { Gecti, Kaldi, Uyari };

struct Sonuc {
    Durum durum = Durum::Gecti;
    std::string neden;  // why it failed or warns
};

Sonuc gecti() { return {}; }
Sonuc kaldi(std::string neden) { return {Durum::Kaldi, std::move(neden)}; }

// The figure is also spelled out as 5 s in the message of cikis and in the table below; the three
// have to change together.
constexpr auto cikisSuresi = 5s;  // how long a plugin may take to exit after its input ends
constexpr const char* bilinmeyen = "eklenti-dene/bilinmeyen";

// The handshake, whose verdict only the handshake check judges: the other
// checks need an answer, any answer, before they go on.
std::string ac(Oturum& o) {
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), o.ayarlar().sure);
    auto [ad, hata] = ElSikis(ctx, o.baglanti(), "eklenti-dene");
    iptal();
    // An empty string tells the caller to go on. A protocol mismatch or an error object still
    // shows that the plugin reads and answers, so neither stops the other checks; a timeout or a
    // closed connection does.
    if (!hata || hata == ErrProtokolUyumsuz || hata.As<Hata>()) return "";
    return o.cagriHatasi("the handshake", hata);
}

std::pair<std::string, Err> cagir(Oturum& o, std::string_view metot, const Deger& params = {}) {
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), o.ayarlar().sure);
    auto r = o.baglanti().Cagir(ctx, metot, params);
    iptal();
    return r;
}

// The ids of the responses among `govdeler`, as JSON text.
std::vector<std::string> yanitIdleri(const std::deque<std::string>& govdeler) {
    std::vector<std::string> idler;
    for (const auto& g : govdeler) {
        // Parsing is told not to throw: a body that is not whole JSON, such as one kept only by
        // its first bytes, becomes a discarded value, fails is_object and is passed over.
        const json j = json::parse(g, nullptr, false);
        // A method marks a request or notification of the plugin, so those are left out. The id
        // keeps its JSON form: 3 and "3" stay different texts, and a missing id becomes (none).
        if (j.is_object() && !j.contains("method") && (j.contains("result") || j.contains("error")))
            idler.push_back(j.contains("id") ? j["id"].dump() : "(none)");
    }
    return idler;
}

Sonuc merhaba(Oturum& o) {
    auto [ad, hata] = o.elSikis();
    if (!hata.empty()) return kaldi(hata);
    if (ad.empty()) return kaldi("the plugin's name is empty");
    return gecti();
}

Sonuc bilinmeyenMetot(Oturum& o) {
    if (auto h = ac(o); !h.empty()) return kaldi(h);
    auto [sonuc, hata] = cagir(o, bilinmeyen);
    if (!hata) return kaldi("answered with a result: " + kisalt(sonuc, 60));
    auto h = hata.As<Hata>();
    if (!h) return kaldi(o.cagriHatasi(bilinmeyen, hata));
    if (h->Kod != KodMetotYok)
        return kaldi("answered with error " + std::to_string(h->Kod) + " \"" + kisalt(h->Mesaj, 60) + "\"");
    return gecti();
}

Sonuc eszamanli(Oturum& o) {
    if (auto h = ac(o); !h.empty()) return kaldi(h);
    constexpr int n = MaksBekleyen;
    // Each thread counts down and waits for the rest, so the calls start together instead of the
    // first being answered before the last thread exists.
    std::latch hazir(n);
    std::vector<Err> hatalar(n);
    std::vector<std::thread> t;
    for (int k = 0; k < n; ++k) {
        t.emplace_back([&, k] {
            hazir.arrive_and_wait();
            hatalar[k] = cagir(o, std::string(bilinmeyen) + "-" + std::to_string(k)).second;
        });
    }
    for (auto& x : t) x.join();
    int yanitsiz = 0;
    Err ilk;
    for (const Err& e : hatalar) {
        // An error object came back under the right id, so it counts as an answer; only timeouts,
        // closures and the like are counted here.
        if (e && !e.As<Hata>()) {
            ++yanitsiz;
            if (!ilk) ilk = e;
        }
    }
    if (yanitsiz == 0) return gecti();
    std::string neden = std::to_string(yanitsiz) + " of " + std::to_string(n) + " calls got no answer under their id";
    if (ilk == ErrKapali) return kaldi(neden + ": " + o.kapanmaNedeni());
    // Our ids were 1 (the handshake) to n + 1: name the ids that came instead.
    std::set<std::string> yabanci;
    std::set<long long> gorulen;
    for (const auto& id : yanitIdleri(o.gozlem().sonGovdeler)) {
        const json j = json::parse(id, nullptr, false);
        // With n = 16 the ids in use are 1 to 17. An answer under 18, under the string "5" or
        // without an id lands in yabanci; 5 as a number lands in gorulen. The text (none) does not
        // parse and so is no integer either.
        if (!j.is_number_integer() || j.get<long long>() < 1 || j.get<long long>() > n + 1)
            yabanci.insert(id);
        else
            gorulen.insert(j.get<long long>());
    }
    neden += " within " + std::to_string(o.ayarlar().sure.count()) + " ms";
    if (!yabanci.empty()) {
        neden += "; answers came under ids we did not use:";
        for (const auto& id : yabanci) neden += " " + id;
    } else if (gorulen.size() < static_cast<std::size_t>(n) + 1) {
        neden += "; answers came under " + std::to_string(gorulen.size()) + " distinct ids for " +
                 std::to_string(n + 1) + " requests";
    }
    return kaldi(neden);
}

// Frames read by a thread of their own, for a check that bypasses the
// connection and its limit of pending calls.
class HamOkuyucu {
public:
    explicit HamOkuyucu(std::shared_ptr<Kaynak> k) : r_(std::make_shared<TamponluOkuyucu>(std::move(k))) {
        t_ = std::thread([this] {
            for (;;) {
                // Read without holding mu_, or a silent plugin would keep bekle from returning at
                // its deadline.
                auto [m, hata] = Oku(*r_);
                std::lock_guard<std::mutex> kt(mu_);
                // A failed read, the end of the input included, ends the thread; waiters wake at
                // once and get what has come so far.
                if (hata) {
                    bitti_ = true;
                    cv_.notify_all();
                    return;
                }
                // Only responses count: no method, but an id. Notifications and the plugin's own
                // requests are read and dropped.
                if (m.Method.empty() && !m.Id.empty()) yanitlar_.push_back(m.Id);
                cv_.notify_all();
            }
        });
    }
    ~HamOkuyucu() { t_.join(); }  // the owner ends the input first

    // Waits until `n` responses have come, the input ends, or `son`.
    std::vector<std::string> bekle(std::size_t n, std::chrono::steady_clock::time_point son) {
        std::unique_lock<std::mutex> k(mu_);
        // At the deadline the list may be shorter than n; the caller judges its size.
        cv_.wait_until(k, son, [&] { return bitti_ || yanitlar_.size() >= n; });
        return yanitlar_;
    }

private:
    std::shared_ptr<TamponluOkuyucu> r_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> yanitlar_;
    bool bitti_ = false;
    std::thread t_;
};

// Checks that a plugin keeps reading while answers are outstanding. The frames are built and
// written here because the connection limits pending calls. The handshake has id 1, so the burst
// takes 2 to 65.
Sonuc ardisik(Oturum& o) {
    constexpr std::size_t n = 64;
    HamOkuyucu okuyucu(o.kaynak());
    auto istek = [](std::int64_t id, std::string_view metot, std::string params) {
        Mesaj m;
        m.Id = std::to_string(id);
        m.Method = metot;
        m.Params = std::move(params);
        return Cerceve(m).first;
    };
    // Verdicts are stored, not returned, so that each path reaches the closing of the input at the
    // end. A return in between would run okuyucu's destructor while its thread still waits for
    // input, and the join would hang.
    Sonuc s;
    const auto sure = o.ayarlar().sure;
    if (o.hedef()->Yaz(istek(1, "tesmir/merhaba", R"({"bridge":"eklenti-dene","protokol":2})")).second) {
        s = kaldi("cannot write to the plugin: " + o.kapanmaNedeni());
    } else if (okuyucu.bekle(1, std::chrono::steady_clock::now() + sure).empty()) {
        s = kaldi("no answer to the handshake within " + std::to_string(sure.count()) + " ms");
    } else {
        std::string hepsi;  // every request in one write: pipelined, none waits for an answer
        for (std::size_t k = 0; k < n; ++k) hepsi += istek(static_cast<std::int64_t>(k) + 2, bilinmeyen, "[]");
        if (auto h = o.hedef()->Yaz(hepsi).second; h) {
            s = kaldi("cannot write the burst to the plugin: " + h.Error());
        } else {
            // The handshake's answer is in the list too, hence n + 1 and the subtraction, which
            // cannot wrap because that answer was already seen: 61 responses in time give 60 of
            // 64.
            const auto gelen = okuyucu.bekle(n + 1, std::chrono::steady_clock::now() + sure).size() - 1;
            if (gelen < n)
                s = kaldi("only " + std::to_string(gelen) + " of " + std::to_string(n) + " answers came within " +
                          std::to_string(sure.count()) + " ms");
        }
    }
    if (!o.girdiyiKapat(2s)) o.surec().Oldur();  // its end ends the reader's input
    return s;
}

Sonuc bilinmeyenBildirim(Oturum& o) {
    if (auto h = ac(o); !h.empty()) return kaldi(h);
    if (Err e = o.baglanti().Bildir("eklenti-dene/bilinmeyen-bildirim", json{{"x", 1}}))
        return kaldi(o.cagriHatasi("the notification", e));
    // An ordinary exchange after the notification: it shows that the plugin still answers, and
    // gives a wrong answer to the notification time to be read before the bodies are inspected.
    auto [sonuc, hata] = cagir(o, bilinmeyen);
    if (hata && !hata.As<Hata>()) return kaldi("after the notification: " + o.cagriHatasi(bilinmeyen, hata));
    for (const auto& id : yanitIdleri(o.gozlem().sonGovdeler))
        if (id == "null" || id == "(none)") return kaldi("the notification was answered (a response with id " + id + ")");
    return gecti();
}

Sonuc buyukIstek(Oturum& o) {
    if (auto h = ac(o); !h.empty()) return kaldi(h);
    // Params of a size that brings the whole body to 200 bytes under the limit.
    std::string p = "\"" + std::string(static_cast<std::size_t>(MaksMesaj) - 260, 'x') + "\"";
    auto [sonuc, hata] = cagir(o, "eklenti-dene/buyuk", HamJSON{p});
    if (hata && !hata.As<Hata>()) return kaldi("a request of 4194044 bytes: " + o.cagriHatasi("it", hata));
    // A second, small call shows that the large body was consumed to its end and the next frame is
    // still found.
    auto [s2, h2] = cagir(o, bilinmeyen);
    if (h2 && !h2.As<Hata>()) return kaldi("after the large request: " + o.cagriHatasi(bilinmeyen, h2));
    return gecti();
}

Sonuc yalnizCerceve(Oturum& o) {
    if (auto h = ac(o); !h.empty()) return kaldi(h);
    cagir(o, bilinmeyen);
    o.baglanti().Bildir("eklenti-dene/bilinmeyen-bildirim");
    // Ending the input lets the plugin finish, so that its last output is observed too. Whether it
    // exits in time is left to cikis.
    o.girdiyiKapat(cikisSuresi);
    o.ciktiSonunuBekle(2s);  // everything it wrote has been read
    const Gozlem g = o.gozlem();
    if (g.cerceveDisi)
        return kaldi("bytes that are not a frame (" + std::string(CerceveKusuruMetni(g.kusur)) +
                     "): " + alinti(kisalt(*g.cerceveDisi, 40)));
    if (g.yabanciSatir) return kaldi("a stray line among the headers: " + alinti(*g.yabanciSatir));
    return gecti();
}

Sonuc cikis(Oturum& o) {
    if (auto h = ac(o); !h.empty()) return kaldi(h);
    auto durum = o.girdiyiKapat(cikisSuresi);
    if (!durum) return kaldi("still running 5 s after its input ended");
    // Only death by a signal fails; a nonzero exit code passes.
    if (durum->sinyal != 0) return kaldi("it died: " + durum->Metin());
    return gecti();
}

Sonuc crlf(Oturum& o) {
    if (auto h = ac(o); !h.empty()) return kaldi(h);
    cagir(o, bilinmeyen);
    const Gozlem g = o.gozlem();
    if (g.crlfDisi) return {Durum::Uyari, "a header block is " + alinti(*g.crlfDisi)};
    return gecti();
}

struct Denetim {
    const char* ad;
    const char* ne;     // what passing means
    const char* ipucu;  // what to do after a failure
    Sonuc (*calistir)(Oturum&);
};

// Run and printed in this order. The texts repeat figures held in the code (16, 64, 5 s), so a
// changed constant needs its text changed as well.
constexpr Denetim denetimler[] = {
    {"merhaba", "the handshake is answered with protocol 2 and a name, in time",
     "answer \"tesmir/merhaba\" with {\"protokol\": 2, \"eklenti\": \"<your name>\"}", merhaba},
    {"bilinmeyen-metot", "an unknown method gets the error -32601",
     "answer a method you do not know with the error object -32601 (method not found)", bilinmeyenMetot},
    {"eszamanli", "16 concurrent calls are each answered under their own id",
     "answer each request with the very id it came with, even while others are in flight", eszamanli},
    {"ardisik", "a burst of 64 pipelined requests is fully answered",
     "keep reading requests while you work, and answer every one; never drop a request", ardisik},
    {"bilinmeyen-bildirim", "an unknown notification changes nothing",
     "a message without an id is a notification: never answer it, and ignore one you do not know",
     bilinmeyenBildirim},
    {"buyuk-istek", "a request of nearly 4 MiB is answered or refused cleanly",
     "read bodies of up to 4194304 bytes; answer, or refuse with an error object, and keep going", buyukIstek},
    {"yalniz-cerceve", "nothing but frames appears on standard output",
     "write logs to standard error: standard output carries frames only", yalnizCerceve},
    {"cikis", "the plugin exits within 5 s after its input ends",
     "when a read of standard input reports its end, exit", cikis},
    {"crlf", "header lines end with exactly CR LF",
     "end each header line, and the empty line after them, with \\r\\n: some readers need it", crlf},
};

}  // namespace

int uygunlukKipi(const Ayarlar& a, Yazici& y) {
    std::size_t gecen = 0, kalan = 0, uyari = 0;
    for (const Denetim& d : denetimler) {
        auto [o, neden] = Oturum::Baslat(a, y, true);
        // A plugin that cannot be started ends the whole mode at once, without a tally; the comma
        // prints the reason before Kullanim is returned.
        if (!o) return y.hata(neden), Kullanim;
        const Sonuc s = d.calistir(*o);
        // Ended before the next one starts, so that two runs do not overlap. The code returned
        // here is unused.
        o->bitir(0);
        switch (s.durum) {
            case Durum::Gecti:
                ++gecen;
                y.satir(std::string("PASS ") + d.ad + ": " + d.ne);
                break;
            case Durum::Kaldi:
                ++kalan;
                y.satir(std::string("FAIL ") + d.ad + ": " + d.ne + ": " + s.neden);
                y.satir(std::string("     hint: ") + d.ipucu);
                break;
            case Durum::Uyari:
                ++uyari;
                y.satir(std::string("WARN ") + d.ad + ": " + d.ne + ": " + s.neden);
                y.satir(std::string("     hint: ") + d.ipucu);
                break;
        }
    }
    y.satir(std::to_string(std::size(denetimler)) + " checks: " + std::to_string(gecen) + " passed, " +
            std::to_string(kalan) + " failed, " + std::to_string(uyari) + " warned");
    // Warnings leave the exit code alone: 8 passed, 0 failed and 1 warned gives Basarili.
    return kalan == 0 ? Basarili : Basarisiz;
}

}  // namespace eklenti_dene
