#include "denetimler.hpp"

#include <protokol/protokol.hpp>

#include <condition_variable>
#include <future>
#include <latch>
#include <optional>
#include <tuple>
#include <mutex>
#include <set>
#include <thread>

#include "ham_okuyucu.hpp"
#include "metin.hpp"

namespace eklenti_dene {

using namespace protokol;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char* bilinmeyen = "eklenti-dene/bilinmeyen";
// The size of each echo "buyuk-yanit" asks for: a reply of several writes
// of the plugin's, and more than a pipe holds, so that one writer is held
// up inside a frame while others are ready.
constexpr std::size_t buyukYanitBoyu = 128 * 1024;
// How deep a bridge may nest a body it sends, the message object the
// first level (belgeler/tel.md): "derinlik" sends exactly this deep.
constexpr int enDerin = 64;
// How long after "yavas" the check "iptal" cancels it.
constexpr auto iptalGecikmesi = 100ms;
// How long the plugin's input must not move before "buyuk-yanit" reads its
// output again.
constexpr auto tutmaSuresi = 200ms;
// Text that is not ASCII, for every check that gets its params echoed: a
// character of two, three and four bytes in UTF-8, and one given as a JSON
// escape, which the plugin may echo as its two bytes.
constexpr const char* asciiDisi = "\u00e7ay \u011f\u00fc\u015f \u20ac \u65e5\u672c \U0001F600";
constexpr const char* asciiDisiKacisli = "\\u00e9";

// `boy` bytes of text, ASCII and not, as a JSON string.
std::string karisikMetin(std::size_t boy) {
    std::string s = "\"";
    while (s.size() < boy) s += std::string("xx ") + asciiDisi + " " + asciiDisiKacisli + " ";
    return s + "\"";
}

Sonuc gecti() { return {}; }
Sonuc kaldi(std::string neden) { return {Durum::Kaldi, std::move(neden), "", false}; }
Sonuc kaldi(const Sorun& s) { return {Durum::Kaldi, s.neden, s.ipucu, s.yanitYok}; }
Sonuc uyar(std::string neden) { return {Durum::Uyari, std::move(neden), "", false}; }

std::string ms(std::chrono::milliseconds sure) { return std::to_string(sure.count()) + " ms"; }

// The handshake, whose verdict only "merhaba" judges: the other checks need
// an answer, any answer, before they go on.
Sorun ac(Oturum& o) {
    auto [ad, sorun] = o.elSikis();
    return sorun.yanitYok ? sorun : Sorun{};
}

// The replies under ids that matched no request, if any, as a clause.
std::string yabanciIdler(const Gozlem& g) {
    if (!g.yabanciId) return "";
    if (g.yabanciIdSayisi == 1) return "; " + *g.yabanciId;
    return "; " + std::to_string(g.yabanciIdSayisi) + " replies under wrong ids, the first: " + *g.yabanciId;
}

// The ids of the responses among `govdeler`, as JSON text.
std::vector<std::string> yanitIdleri(const std::deque<std::string>& govdeler) {
    std::vector<std::string> idler;
    for (const auto& g : govdeler) {
        const json j = json::parse(g, nullptr, false);
        if (j.is_object() && !j.contains("method") && (j.contains("result") || j.contains("error")))
            idler.push_back(j.contains("id") ? j["id"].dump() : "(none)");
    }
    return idler;
}

Sonuc merhaba(Oturum& o, const Bulgular&) {
    auto [ad, sorun] = o.elSikis();
    if (sorun) {
        Sonuc s = kaldi(sorun);
        s.ipucu = ipucuSec(sorun, Ne::ElSikis);
        return s;
    }
    if (ad.empty()) return kaldi("the plugin's name is empty");
    return gecti();
}

Sonuc bilinmeyenMetot(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    auto [sonuc, hata] = o.cagir(bilinmeyen);
    if (!hata) return kaldi("answered with a result: " + kisalt(sonuc, 60));
    auto h = hata.As<Hata>();
    if (!h) return kaldi(o.cagriSorunu(bilinmeyen, hata));
    if (h->Kod != KodMetotYok)
        return kaldi("answered with error " + std::to_string(h->Kod) + " " + alinti(kisalt(h->Mesaj, 60)));
    return gecti();
}

// The most calls the connection lets wait at once, all made together, the
// k-th of `metot(k)` with the params `params(k)` (JSON text; empty: none):
// passes when each is answered under its id, with a result or an error
// object.
template <class Metot, class Params>
Sonuc hepBirden(Oturum& o, Metot&& metot, Params&& params) {
    constexpr int n = MaksBekleyen;
    std::latch hazir(n);
    std::vector<Err> hatalar(n);
    std::vector<std::thread> t;
    for (int k = 0; k < n; ++k) {
        t.emplace_back([&, k] {
            const std::string m = metot(k), p = params(k);
            hazir.arrive_and_wait();
            hatalar[k] = (p.empty() ? o.cagir(m) : o.cagir(m, HamJSON{p})).second;
        });
    }
    for (auto& x : t) x.join();
    int yanitsiz = 0;
    Err ilk;
    for (const Err& e : hatalar) {
        if (e && !e.As<Hata>()) {
            ++yanitsiz;
            if (!ilk) ilk = e;
        }
    }
    if (yanitsiz == 0) return gecti();
    std::string neden = std::to_string(yanitsiz) + " of " + std::to_string(n) + " calls got no answer under their id";
    if (ilk == ErrKapali) {
        const Sorun s = o.kapanisSorunu();
        return {Durum::Kaldi, neden + ": " + s.neden, s.ipucu, true};
    }
    // No answer at all: a late reply, if one came, tells why.
    Sonuc s = kaldi(neden + " within " + ms(o.ayarlar().sure) + yabanciIdler(o.gozlem()));
    s.yanitYok = true;
    return s;
}

Sonuc eszamanli(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    return hepBirden(
        o, [](int k) { return std::string(bilinmeyen) + "-" + std::to_string(k); }, [](int) { return std::string(); });
}

// Large echoes at once: a plugin that writes a frame in more than one write,
// from more than one thread, without a lock, mixes them. One without
// "yankila" refuses them, and its small replies pass.
//
// Made certain: the plugin's output is not read while the requests go in,
// so that its replies, each more than a pipe holds, wait for room side by
// side, the first writer stopped inside its frame. Once the plugin's input
// has not moved for `tutmaSuresi` (every request taken, or a plugin that
// answers one at a time stuck on its first reply), the output is read
// again, and the writers take turns at the room it frees: a frame not
// written whole is then cut into by another writer's.
Sonuc buyukYanit(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    const std::string metin = karisikMetin(buyukYanitBoyu);
    o.okumayiTut();
    std::mutex mu;
    std::condition_variable cv;
    bool bitti = false;
    std::thread serbest([&] {
        std::unique_lock<std::mutex> k(mu);
        for (auto onceki = o.yazilanlar().first;;) {
            if (cv.wait_for(k, tutmaSuresi, [&] { return bitti; })) break;
            const auto simdi = o.yazilanlar().first;
            if (simdi == onceki) break;
            onceki = simdi;
        }
        o.okumayaDevam();
    });
    Sonuc s = hepBirden(
        o, [](int) { return std::string("yankila"); }, [&](int k) { return "[" + std::to_string(k) + "," + metin + "]"; });
    {
        std::lock_guard<std::mutex> k(mu);
        bitti = true;
    }
    cv.notify_all();
    serbest.join();
    return s;
}

// Text that is not ASCII both ways: in the name and params of an unknown
// method, which any plugin answers (and many echo the name in the error's
// message), and in an echo, which must come back as sent, as JSON values.
// Each body's Content-Length counts its bytes; a reply whose length counts
// characters is cut short, and named so (`Gozlem::kisaGovde`).
Sonuc utf8(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    const std::string metot = std::string(bilinmeyen) + "-\u00e7a\u011fr\u0131";
    const std::string params = std::string("{\"metin\":\"") + asciiDisi + " " + asciiDisiKacisli +
                               "\",\"\u00e7ift\":[\"\u00e4\",\"\U0001F600\"]}";
    auto [sonuc, hata] = o.cagir(metot, HamJSON{params});
    if (hata && !hata.As<Hata>()) return kaldi(o.cagriSorunu("an unknown method named in text that is not ASCII", hata));
    auto [yanki, h] = o.cagir("yankila", HamJSON{params});
    if (h && !h.As<Hata>()) return kaldi(o.cagriSorunu("an echo of text that is not ASCII", h));
    if (!h && json::parse(yanki, nullptr, false) != json::parse(params))
        return kaldi("the echo came back changed: sent " + alinti(params) + ", got " + alinti(kisalt(yanki, 120)));
    return gecti();
}

Sonuc ardisik(Oturum& o, const Bulgular&) {
    constexpr std::int64_t n = 64;
    HamOkuyucu okuyucu(o.kaynak());
    auto istek = [](std::int64_t id, std::string_view metot, std::string params) {
        Mesaj m;
        m.Id = std::to_string(id);
        m.Method = metot;
        m.Params = std::move(params);
        return Cerceve(m).first;
    };
    Sonuc s;
    const auto sure = o.ayarlar().sure;
    if (o.hedef()->Yaz(istek(1, "tesmir/merhaba", R"({"bridge":"eklenti-dene","protokol":2})")).second) {
        s = kaldi("cannot write to the plugin: " + o.kapanisSorunu().neden);
    } else if (okuyucu.bekle({"1"}, Saat::now() + sure) == 0) {
        s = kaldi("no answer to the handshake within " + ms(sure) + yabanciIdler(o.gozlem()));
    } else {
        std::string hepsi;  // every request in one write: pipelined, none waits for an answer
        std::set<std::string> idler;
        for (std::int64_t id = 2; id < n + 2; ++id) {
            hepsi += istek(id, bilinmeyen, "[]");
            idler.insert(std::to_string(id));
        }
        if (auto h = o.hedef()->Yaz(hepsi).second; h) {
            s = kaldi("cannot write the burst to the plugin: " + h.Error());
        } else if (const auto gelen = okuyucu.bekle(idler, Saat::now() + sure); gelen < idler.size()) {
            const std::string kac = "only " + std::to_string(gelen) + " of " + std::to_string(n) + " requests were answered";
            if (auto a = o.gozlem().arayaGirme)
                s = {Durum::Kaldi, kac + ": " + *a, ipucu::AraYazma, true};
            else
                s = kaldi(kac + " under their ids within " + ms(sure) + yabanciIdler(o.gozlem()));
        }
    }
    if (!o.girdiyiKapat(2s)) o.surec().Oldur();  // its end ends the reader's input
    return s;
}

// Params that bring a request's body to `enDerin` levels: objects and
// arrays in turn, the innermost empty.
std::string derinParams() {
    std::string metin;
    for (int k = 2; k <= enDerin; ++k) metin += k % 2 == 0 ? (k == enDerin ? "{" : "{\"d\":") : "[";
    for (int k = enDerin; k >= 2; --k) metin += k % 2 == 0 ? '}' : ']';  // closed in the reverse order
    return metin;
}

// A body nested as deep as a bridge may send is read like a shallow one:
// an unknown method gets the same answer as at one level, an echo comes
// back equal (or refused, by a method that checks its params), and the
// plugin goes on. One whose reader gives up, or whose stack runs out, on
// the depth is named so.
Sonuc derinlik(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    const std::string params = derinParams();
    const std::string ne = std::string("a request nested ").append(std::to_string(enDerin)).append(" levels deep");
    auto [sigSonuc, sigHata] = o.cagir(bilinmeyen);
    if (sigHata && !sigHata.As<Hata>()) return kaldi(o.cagriSorunu(bilinmeyen, sigHata));
    const auto gelen = [](const std::string& sonuc, const Err& e) {
        if (auto h = e.As<Hata>()) return "error " + std::to_string(h->Kod);
        return "the result " + kisalt(sonuc, 40);
    };
    // The depth is the cause: the check's own hint, not the end's.
    const auto sonaErdi = [&](const Err& e) {
        Sonuc s = kaldi(o.cagriSorunu(ne, e));
        if (e == ErrKapali) s.neden = ne + " (the most a bridge sends) closed the connection: " + s.neden;
        s.ipucu.clear();
        return s;
    };
    auto [derinSonuc, derinHata] = o.cagir(bilinmeyen, HamJSON{params});
    if (derinHata && !derinHata.As<Hata>()) return sonaErdi(derinHata);
    if (gelen(derinSonuc, derinHata) != gelen(sigSonuc, sigHata))
        return kaldi(ne + " was answered with " + gelen(derinSonuc, derinHata) + ", where one of a level gets " +
                     gelen(sigSonuc, sigHata));
    auto [yanki, h] = o.cagir("yankila", HamJSON{params});
    if (h && !h.As<Hata>()) return sonaErdi(h);
    if (!h && json::parse(yanki, nullptr, false) != json::parse(params))
        return kaldi("the echo of " + ne + " came back changed: " + alinti(kisalt(yanki, 120)));
    auto [s2, h2] = o.cagir(bilinmeyen);
    if (h2 && !h2.As<Hata>()) return kaldi("after " + ne + ": " + o.cagriSorunu(bilinmeyen, h2).neden);
    return gecti();
}

// A slow call cancelled is still answered: "yavas", which works until it is
// cancelled or its time is up (the example plugins'), is sent
// "$/cancelRequest" `iptalGecikmesi` after it, and must then be answered
// within the answer time, with -32800 or a result. A result only as soon
// as without the cancel (a call of it uncancelled comes back within a
// quarter more) warns: the work was not stopped. A plugin without "yavas"
// is skipped, and fails nothing.
Sonuc iptal(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    using Ms = std::chrono::milliseconds;
    const auto sure = o.ayarlar().sure;
    const auto ms = [](Saat::duration d) { return std::to_string(std::chrono::duration_cast<Ms>(d).count()) + " ms"; };
    // The call, waited for past the answer time: until that time after the cancel.
    struct Yanit {
        std::string sonuc;
        Err hata;
        Saat::duration gecen{};
        bool geldi = false;
        std::promise<void> bitti;
    };
    const auto cagir = [&](Saat::duration bekleme, Yanit& y) {
        return std::thread([&, bekleme] {
            const auto bas = Saat::now();
            auto [ctx, son] = ZamanAsimiyla(Baglam::Arka(), std::chrono::duration_cast<Ms>(bekleme));
            std::tie(y.sonuc, y.hata) = o.baglanti().Cagir(ctx, "yavas", json::object());
            son();
            y.gecen = Saat::now() - bas;
            y.geldi = !y.hata || y.hata.As<Hata>();
            y.bitti.set_value();
        });
    };
    Yanit iptalli;
    auto iptalliBitti = iptalli.bitti.get_future();
    std::thread t = cagir(iptalGecikmesi + sure, iptalli);
    // Answered before the cancel would go: there is nothing to cancel.
    const bool erken = iptalliBitti.wait_for(iptalGecikmesi) == std::future_status::ready;
    std::optional<std::int64_t> id;
    if (const auto g = o.gozlem(); g.sonIstekler.count("yavas")) id = g.sonIstekler.at("yavas");
    if (!erken && id) o.baglanti().Bildir("$/cancelRequest", json{{"id", *id}});
    t.join();
    const auto h = iptalli.hata.As<Hata>();
    if (h && h->Kod == KodMetotYok)
        return {Durum::Atlandi,
                "skipped: the plugin has no \"yavas\" (a call that works until it is cancelled, as the example "
                "plugins' does), so its cancellation is not checked",
                "", false};
    if (!iptalli.geldi) {
        Sonuc s = kaldi(o.cagriSorunu("yavas", iptalli.hata));
        if (iptalli.hata == ErrZamanAsimi)
            s.neden = "a call of yavas cancelled after " + ms(iptalGecikmesi) + " got no answer within " +
                      ms(sure) + " of its cancel";
        return s;
    }
    if (erken)
        return {Durum::Atlandi,
                "skipped: yavas was answered in " + ms(iptalli.gecen) + ", before its cancel could be sent", "", false};
    if (h && h->Kod == KodIptalEdildi) return gecti();
    const std::string nasil = h ? "error " + std::to_string(h->Kod) + " " + alinti(kisalt(h->Mesaj, 60))
                                : "its result " + kisalt(iptalli.sonuc, 40);
    // How long the same call takes uncancelled, waited for only as long as
    // tells: within a quarter more than the cancelled one, the cancel
    // changed nothing.
    Yanit iptalsiz;
    const auto ceyrekFazla = iptalli.gecen + iptalli.gecen / 4 + iptalGecikmesi;
    std::thread t2 = cagir(ceyrekFazla, iptalsiz);
    t2.join();
    if (iptalsiz.geldi)
        return uyar("a call of yavas cancelled after " + ms(iptalGecikmesi) + " was answered with " + nasil +
                    " after " + ms(iptalli.gecen) + ", as late as one not cancelled (" + ms(iptalsiz.gecen) +
                    "): the cancel did not stop the work");
    if (h) return uyar("a call of yavas cancelled was answered with " + nasil + ", not -32800");
    return gecti();
}

Sonuc bilinmeyenBildirim(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    if (Err e = o.baglanti().Bildir("eklenti-dene/bilinmeyen-bildirim", json{{"x", 1}}))
        return kaldi(o.cagriSorunu("the notification", e));
    auto [sonuc, hata] = o.cagir(bilinmeyen);
    if (hata && !hata.As<Hata>()) return kaldi("after the notification: " + o.cagriSorunu(bilinmeyen, hata).neden);
    for (const auto& id : yanitIdleri(o.gozlem().sonGovdeler))
        if (id == "null" || id == "(none)") return kaldi("the notification was answered (a response with id " + id + ")");
    return gecti();
}

Sonuc buyukIstek(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    // Params of a size that brings the whole body to 200 bytes under the limit.
    std::string p = "\"" + std::string(static_cast<std::size_t>(MaksMesaj) - 260, 'x') + "\"";
    auto [sonuc, hata] = o.cagir("eklenti-dene/buyuk", HamJSON{p});
    if (hata && !hata.As<Hata>()) return kaldi("a request of 4194044 bytes: " + o.cagriSorunu("it", hata).neden);
    auto [s2, h2] = o.cagir(bilinmeyen);
    if (h2 && !h2.As<Hata>()) return kaldi("after the large request: " + o.cagriSorunu(bilinmeyen, h2).neden);
    return gecti();
}

Sonuc yalnizCerceve(Oturum& o, const Bulgular& b) {
    if (auto s = ac(o)) return kaldi(s);
    if (b.bilinmeyenYanitli) o.cagir(bilinmeyen);
    o.baglanti().Bildir("eklenti-dene/bilinmeyen-bildirim");
    o.girdiyiKapat(CikisSuresi);
    o.ciktiSonunuBekle(2s);  // everything it wrote has been read
    const Gozlem g = o.gozlem();
    if (g.cerceveDisi)
        return kaldi("bytes that are not a frame (" + std::string(CerceveKusuruMetni(g.kusur)) +
                     "): " + alinti(kisalt(*g.cerceveDisi, 40)));
    if (g.yabanciSatir) return kaldi("a stray line among the headers: " + alinti(*g.yabanciSatir));
    return gecti();
}

Sonuc cikis(Oturum& o, const Bulgular&) {
    if (auto s = ac(o)) return kaldi(s);
    const auto durum = o.girdiyiKapat(CikisSuresi);
    const Sorun s = bitisSorunu(durum);
    if (!s) return gecti();
    // Any status is an exit: only one that never came, or a signal, fails.
    const bool oldu = !durum || durum->sinyal != 0;
    return {oldu ? Durum::Kaldi : Durum::Uyari, "it " + s.neden, s.ipucu, false};
}

Sonuc crlf(Oturum& o, const Bulgular& b) {
    if (auto s = ac(o)) return kaldi(s);
    if (b.bilinmeyenYanitli) o.cagir(bilinmeyen);
    const Gozlem g = o.gozlem();
    if (g.crlfDisi) return uyar("a header block is " + alinti(*g.crlfDisi));
    return gecti();
}

Sonuc jsonrpc(Oturum& o, const Bulgular& b) {
    if (auto s = ac(o)) return kaldi(s);
    if (b.bilinmeyenYanitli) o.cagir(bilinmeyen);
    const Gozlem g = o.gozlem();
    if (g.jsonrpcsiz) return uyar("a message without it: " + *g.jsonrpcsiz);
    return gecti();
}

constexpr Denetim tumu[] = {
    {"merhaba", "the handshake is answered with protocol 2 and a name, in time", ipucu::Merhaba, Gerek::Yok, merhaba},
    {"bilinmeyen-metot", "an unknown method gets the error -32601",
     "answer a method you do not know with the error object -32601 (method not found)", Gerek::ElSikis,
     bilinmeyenMetot},
    {"utf8", "text that is not ASCII comes through both ways, each Content-Length counting bytes",
     "read and write UTF-8, and count Content-Length in bytes of the body, never in characters",
     Gerek::BilinmeyenYanit, utf8},
    {"eszamanli", "16 concurrent calls are each answered under their own id",
     "answer each request with the very id it came with, even while others are in flight", Gerek::BilinmeyenYanit,
     eszamanli},
    {"ardisik", "a burst of 64 pipelined requests is fully answered",
     "keep reading requests while you work, and answer every one under its own id; never drop a request",
     Gerek::BilinmeyenYanit, ardisik},
    {"iptal", "a slow call cancelled with $/cancelRequest is still answered, and sooner",
     "on \"$/cancelRequest\" {\"id\": N}, stop the work of request N and answer it, with -32800 if it gave up",
     Gerek::ElSikis, iptal},
    {"bilinmeyen-bildirim", "an unknown notification changes nothing",
     "a message without an id is a notification: never answer it, and ignore one you do not know",
     Gerek::BilinmeyenYanit, bilinmeyenBildirim},
    {"buyuk-istek", "a request of nearly 4 MiB is answered or refused cleanly",
     "read bodies of up to 4194304 bytes; answer, or refuse with an error object, and keep going",
     Gerek::BilinmeyenYanit, buyukIstek},
    {"derinlik", "a request nested 64 levels deep, the most a bridge sends, is read like a shallow one",
     "read JSON nested 64 levels deep: raise your parser's depth limit, or read without recursion",
     Gerek::BilinmeyenYanit, derinlik},
    {"buyuk-yanit", "16 concurrent echoes of 128 KiB (text not all ASCII) come back as whole frames", ipucu::AraYazma,
     Gerek::BilinmeyenYanit, buyukYanit},
    {"yalniz-cerceve", "nothing but frames appears on standard output", ipucu::Gunluk, Gerek::ElSikis, yalnizCerceve},
    {"cikis", "the plugin exits within 5 s after its input ends", ipucu::Cikis, Gerek::ElSikis, cikis},
    {"crlf", "header lines end with exactly CR LF", ipucu::Crlf, Gerek::ElSikis, crlf},
    {"jsonrpc", "every message carries \"jsonrpc\": \"2.0\"", ipucu::Jsonrpc, Gerek::ElSikis, jsonrpc},
};

}  // namespace

std::span<const Denetim> denetimler() { return tumu; }

const Denetim* denetimBul(std::string_view ad) {
    for (const Denetim& d : tumu)
        if (ad == d.ad) return &d;
    return nullptr;
}

}  // namespace eklenti_dene
