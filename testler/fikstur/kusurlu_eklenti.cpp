// The plugin with the flaws a bridge, a host and a test bench must meet,
// each chosen on the command line; the tests of the host, of eklenti-dene
// and of the examples' failure paths all run it. Without options it
// behaves well: it answers the handshake as "kusurlu" with protocol 2, and
//   "yankila"            echoes its params (first notifying "yankilaniyor" {boy})
//   "geri_cagir"         calls back "geri" {"soru": 1}; answers its result, or
//                        {"geri_hata": code} for an error
//   "topla" {a, b}       a + b
//   "bekle" {ms}         notifies "basladi" {id}, then answers true when the time
//                        has passed, or -32800 when the bridge cancels it
//   "yavas"              "bitti" after 1 s, or -32800 once the bridge cancels it
//   "iptaller"           how many cancellations came
//   "en_cok_bekle"       the most calls of "bekle" it ran at once
//   "ortam" {ad}         the variable's value, or null; "dizin": its working folder
//   "sinyaller"          its SigIgn and SigBlk masks as it started (Linux)
//   "pid", "torun" {kip}, "tanimlayicilar", "sinirlar" (POSIX): see surec_yoklamalari.hpp
//   "saldir" {tur, ...}, "ebeveyn" (Linux): a try at what is not its own (saldirilar.hpp), its parent's id
//   "yak"                spins on the CPU for ever
//   "yarim" {kip}        never answers, and begins a frame it never ends: kip
//                        "tek-bayt" announces 4 MiB and sends one byte, "damla"
//                        sends a byte every 50 ms
// and answers other methods with -32601. It exits 0 when its input ends.
//
// `--kusur NAME`, one flaw each, for eklenti-dene's checks (each breaks one):
//   surum          the handshake announces protocol 1
//   bozuk          writes a frame whose body is no message first
//   kod            an unknown method gets -32600 instead of -32601
//   karisik-id     unknown methods are answered from threads, each under the id
//                  of the request read last, so only one-at-a-time calls come right
//   sinirli-kuyruk at most 32 requests wait for the one worker; more are dropped
//   bildirim       a notification is answered with an error response
//   buyuk          a request over 1 MiB makes it abort
//   derin          params nested deeper than 32 levels make it abort, as a
//                  reader whose stack runs out would
//   gurultu        prints a line of its own on standard output first
//   gunluk-lf      the same, ended with a bare LF
//   kapanmaz       keeps running after its input ends
//   cikis-kodu     exits with status 3 when its input ends
//   lf             ends header lines with a bare LF
//   jsonrpc-yok    leaves "jsonrpc": "2.0" out of its messages
//   karakter-boyu  counts Content-Length in characters (UTF-8 code points),
//                  not bytes: a body with non-ASCII text is cut short
//   araya-girme    answers "yankila" from a thread per request, each writing
//                  the header and then the body in 4 KiB pieces, a write for
//                  each and a pause before it, with no lock: replies written
//                  at the same time run into each other
//   iki-yazim      as araya-girme, but each frame in two writes, the header's
//                  and then the whole body's, with no pause and no lock
//   afis           prints a banner and an empty line on standard output first
//   metin-id       answers every request under its id made a string: "1" for 1
//   yanlis-id      answers every request under its id plus 1000
//   tamponlu       holds all it writes until its input ends, as a program
//                  that never flushes its standard output
//   satir-tamponlu holds what it writes after its last line feed, as a
//                  line-buffered standard output does: each frame's body
//                  goes out with the next frame's header
//   sessiz         never answers a method it does not know
//   durur          after the handshake, answers 100 requests, then no more
//   iptal-yok      does not take "$/cancelRequest": a cancelled call runs on
//                  and is answered with its result, as late as without it
//   iptal-yanitsiz a cancelled call of "yavas" stops and is never answered
//   parcali        as araya-girme, but each frame written under one lock: a way
//                  of writing that is no flaw, which no check may blame
//
// Options for the host's tests:
//   --cok N              aborts on its N-th call of topla or bekle
//   --omur MS            aborts MS milliseconds after the handshake
//   --temiz-omur MS      exits with status 0 MS milliseconds after the handshake
//   --el-sikismadan-cik  writes a line to standard error and exits 3 before the handshake
//   --el-sikisma-yok     never answers the handshake
//   --reddet             answers the handshake with an error object
//   --surum              announces protocol 1 in the handshake (as --kusur surum)
//   --girdi-sonu-yok     keeps running after its input ends (as --kusur kapanmaz)
//   --sigterm-yok        ignores SIGTERM
//   --hata-seli N        writes N lines to standard error before it starts, and one of 10000 bytes
//   --cop                writes bytes that are no frame on its first call of topla
//   --cop-once           writes bytes that are no frame before anything else
//   --gunluk             writes a log line to standard output before the handshake
//   --ad AD              gives AD as its name in the handshake
//   --hazir              notifies "olay" {"mesaj": "hazirim"} right after its handshake answer, as
//                        the example plugins do
//   --kacis              writes terminal control sequences to standard error before the handshake
//                        (with --el-sikismadan-cik, as its last line)
//   --bir-kez DOSYA      answers the handshake only when DOSYA does not exist yet, and makes it
#include <protokol/yontemler.hpp>

#include <signal.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "surec_yoklamalari.hpp"
#if defined(__linux__)
#include "saldirilar.hpp"
#endif
#include "yazim_kusurlari.hpp"

using namespace protokol;
using namespace std::chrono_literals;
using namespace kusurlu;

namespace {

struct Secenekler {
    std::string kusur;  // --kusur NAME; empty for none
    long cok = 0;
    long omur = 0;
    long temizOmur = 0;
    bool cikar = false, sessiz = false, reddet = false, girdiSonuYok = false, sigtermYok = false, cop = false,
         copOnce = false, gunluk = false, kacis = false, hazir = false;
    long hataSeli = 0;
    std::string ad = "kusurlu";
    std::string birKez;
};

bool oku(int argc, char** argv, Secenekler& s) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const bool degerli = a == "--kusur" || a == "--cok" || a == "--omur" || a == "--temiz-omur" ||
                             a == "--hata-seli" || a == "--ad" || a == "--bir-kez";
        if (degerli && k + 1 >= argc) return false;
        if (a == "--kusur") s.kusur = argv[++k];
        else if (a == "--cok") s.cok = std::atol(argv[++k]);
        else if (a == "--omur") s.omur = std::atol(argv[++k]);
        else if (a == "--temiz-omur") s.temizOmur = std::atol(argv[++k]);
        else if (a == "--hata-seli") s.hataSeli = std::atol(argv[++k]);
        else if (a == "--ad") s.ad = argv[++k];
        else if (a == "--bir-kez") s.birKez = argv[++k];
        else if (a == "--el-sikismadan-cik") s.cikar = true;
        else if (a == "--el-sikisma-yok") s.sessiz = true;
        else if (a == "--reddet") s.reddet = true;
        else if (a == "--surum") s.kusur = "surum";
        else if (a == "--girdi-sonu-yok") s.girdiSonuYok = true;
        else if (a == "--sigterm-yok") s.sigtermYok = true;
        else if (a == "--cop") s.cop = true;
        else if (a == "--cop-once") s.copOnce = true;
        else if (a == "--gunluk") s.gunluk = true;
        else if (a == "--kacis") s.kacis = true;
        else if (a == "--hazir") s.hazir = true;
        else return false;
    }
    if (s.kusur == "kapanmaz") s.girdiSonuYok = true;
    return true;
}

// Bytes of its own on standard output, as they are (in binary mode on
// Windows, where text mode would turn LF into CR LF).
void yaz(const std::string& s) {
    static FdHedef cikti(1);
    cikti.Yaz(s);
}

// How deep the JSON text `s` nests: its arrays and objects, out of strings.
int derinlik(std::string_view s) {
    int d = 0, en = 0;
    bool metin = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (metin) {
            if (c == '\\') ++i;
            else if (c == '"') metin = false;
        } else if (c == '"') {
            metin = true;
        } else if (c == '[' || c == '{') {
            en = std::max(en, ++d);
        } else if (c == ']' || c == '}') {
            --d;
        }
    }
    return en;
}

// Replies the plugin never gives: kept for good, since a reply handle let
// go answers by itself. The process ends with _Exit, which destroys none.
void tut(Cevap c) {
    static std::mutex mu;
    static auto* tutulanlar = new std::vector<Cevap>;
    std::lock_guard<std::mutex> k(mu);
    tutulanlar->push_back(std::move(c));
}

// Answers `id` from a thread of its own with `hata` under the very id given,
// which the library's reply handle would not: off the handler's thread a
// full outgoing queue refuses at once, so it tries again.
void elIleYanitla(Istemci& i, const std::string& id, std::shared_ptr<const Hata> hata) {
    while (i.MutlakaYanitla(id, {}, hata) == ErrMesgul) std::this_thread::sleep_for(1ms);
}

// One worker behind a queue of at most 32 waiting requests.
class SinirliKuyruk {
public:
    void ekle(Cevap c) {
        std::lock_guard<std::mutex> k(mu_);
        if (isler_.size() >= 32) {
            tut(std::move(c));  // the flaw: dropped without an answer
            return;
        }
        isler_.push_back(std::move(c));
        cv_.notify_one();
    }
    void calis() {
        for (;;) {
            std::unique_lock<std::mutex> k(mu_);
            cv_.wait(k, [&] { return !isler_.empty(); });
            Cevap c = std::move(isler_.front());
            isler_.pop_front();
            k.unlock();
            std::this_thread::sleep_for(20ms);  // the work each request takes
            c.HataIle(KodMetotYok, "metot bulunamadi");
        }
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Cevap> isler_;
};

}  // namespace

int main(int argc, char** argv) {
    Secenekler s;
    if (!oku(argc, argv, s)) {
        std::fprintf(stderr, "usage: kusurlu_eklenti [--kusur NAME] [options], see its source\n");
        return 2;
    }
    const std::string& kusur = s.kusur;
    const nlohmann::json ilkSinyaller = sinyaller();  // what the host gave it, before its own changes
#if defined(SIGPIPE)  // Windows has none: the write fails anyway
    ::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGTERM)
    if (s.sigtermYok) ::signal(SIGTERM, SIG_IGN);
#endif
    for (long k = 0; k < s.hataSeli; ++k) std::fprintf(stderr, "sel satiri %ld\n", k);
    if (s.hataSeli > 0) std::fprintf(stderr, "%s\n", std::string(10000, 'u').c_str());
    std::fflush(stderr);
    if (s.copOnce) yaz("bu bir cerceve degil\r\n\r\n");
    if (s.gunluk) yaz("debug: \x1b[1mhazirim\r\n");
    if (kusur == "gurultu") yaz("debug: hazirim\r\n");
    if (kusur == "gunluk-lf") yaz("debug: hazirim\n");
    if (kusur == "afis") yaz("kusurlu eklenti 1.0\n\n");
    if (kusur == "bozuk") yaz("Content-Length: 3\r\n\r\n{x}");
    auto kacis = [] {
        std::fputs("\x1b]0;ele gecirildi\x07\x1b[2Jekran silindi \xff\n", stderr);
        std::fflush(stderr);
    };
    if (s.kacis && !s.cikar) kacis();
    if (!s.birKez.empty()) {
        if (std::filesystem::exists(s.birKez)) s.sessiz = true;
        else std::ofstream(s.birKez) << "1";
    }
    if (s.cikar) {
        std::fprintf(stderr, "kusurlu: el sikismadan cikiyorum\n");
        if (s.kacis) kacis();  // its last line
        return 3;
    }

    // What it writes, as the flaw makes it.
    std::shared_ptr<Hedef> cikti = std::make_shared<FdHedef>(1);
    if (kusur == "lf") cikti = std::make_shared<YenidenCerceveleyen>(cikti, lfIleCercevele);
    if (kusur == "jsonrpc-yok") cikti = std::make_shared<YenidenCerceveleyen>(cikti, jsonrpcsizCercevele);
    if (kusur == "karakter-boyu") cikti = std::make_shared<YenidenCerceveleyen>(cikti, karakterleCercevele);
    if (kusur == "metin-id" || kusur == "yanlis-id") {
        cikti = std::make_shared<YenidenCerceveleyen>(cikti, [&](std::string_view govde) {
            return kimlikDegistir(govde, [&](const std::string& id) {
                return kusur == "metin-id" ? "\"" + id + "\"" : std::to_string(std::stoll(id) + 1000);
            });
        });
    }
    if (kusur == "parcali") cikti = std::make_shared<KilitliHedef>(cikti);
    std::shared_ptr<TamponHedef> tampon;
    if (kusur == "tamponlu") cikti = tampon = std::make_shared<TamponHedef>(cikti);
    std::shared_ptr<SatirTamponluHedef> satirTamponu;
    if (kusur == "satir-tamponlu") cikti = satirTamponu = std::make_shared<SatirTamponluHedef>(cikti);

    std::atomic<long> cagrilar{0};
    std::atomic<int> iptaller{0};
    std::atomic<int> bekleyen{0}, enCokBekleyen{0};  // calls of "bekle" running, and their most at once
    std::atomic<int> yanitlanacak{100};  // for "durur": the requests it still answers
    SinirliKuyruk kuyruk;
    std::mutex sonIdMu;
    std::string sonId;  // for "karisik-id": the id of the request read last
    auto say = [&] {
        if (s.cok > 0 && ++cagrilar == s.cok) std::abort();
    };
    // Whether the flaws that take every request over leave it to its handler.
    auto isleyecek = [&](const Mesaj& m, Cevap& c) {
        if (kusur == "durur" && yanitlanacak.fetch_sub(1) <= 0) {
            tut(std::move(c));
            return false;
        }
        if (kusur == "buyuk" && m.Params.size() > (1u << 20)) std::abort();
        if (kusur == "derin" && derinlik(m.Params) > 32) std::abort();
        return true;
    };

    Yontemler y;
    if (kusur != "iptal-yok") y.IptalKabul();
    y.Istek("tesmir/merhaba", [&](const nlohmann::json&, IstekBaglami& b, Cevap c) {
        if (s.sessiz) {
            tut(std::move(c));  // the request stays unanswered
            return;
        }
        if (s.reddet) {
            c.HataIle(-32000, "kusurlu: bu kopruyle calismam");
            return;
        }
        c.Sonuc(nlohmann::json{{"protokol", kusur == "surum" ? 1 : ProtokolSurumu}, {"eklenti", s.ad}});
        if (s.hazir) b.Baglanti().Bildir("olay", nlohmann::json{{"mesaj", "hazirim"}});
        if (s.omur > 0 || s.temizOmur > 0) {
            std::thread([ms = s.omur + s.temizOmur, temiz = s.temizOmur > 0] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                if (!temiz) std::abort();
                std::_Exit(0);
            }).detach();
        }
    });
    y.Istek("yankila", [&](const HamDeger& p, IstekBaglami& b, Cevap c) {
        Mesaj m;
        m.Id = b.Id();
        m.Params = p.metin;
        if (!isleyecek(m, c)) return;
        const std::string sonuc = p.metin.empty() ? "null" : p.metin;
        if (kusur == "araya-girme" || kusur == "parcali" || kusur == "iki-yazim") {
            const auto yaz = [kusur](const Mesaj& m) {
                if (kusur == "iki-yazim") ikiYazimdaYaz(m);
                else parcaParcaYaz(m, kusur == "parcali");
            };
            Mesaj bildirim;
            bildirim.Method = "yankilaniyor";
            bildirim.Params = nlohmann::json{{"boy", p.metin.size()}}.dump();
            yaz(bildirim);
            Mesaj yanit;
            yanit.Id = m.Id;
            yanit.Result = sonuc;
            tut(std::move(c));  // answered by hand, below
            std::thread([yanit = std::move(yanit), yaz] { yaz(yanit); }).detach();
            return;
        }
        b.Baglanti().Bildir("yankilaniyor", nlohmann::json{{"boy", p.metin.size()}});
        c.Sonuc(HamJSON{sonuc});
    });
    y.Istek("geri_cagir", [&](const HamDeger& p, IstekBaglami& b, Cevap c) {
        Mesaj m;
        m.Id = b.Id();
        m.Params = p.metin;
        if (!isleyecek(m, c)) return;
        auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 10s);
        auto [sonuc, hata] = b.Baglanti().Cagir(ctx, "geri", nlohmann::json{{"soru", 1}});
        iptal();
        if (auto h = hata.As<Hata>()) c.Sonuc(nlohmann::json{{"geri_hata", h->Kod}});
        else c.Sonuc(HamJSON{hata ? std::string("null") : sonuc});
    });
    y.Istek("topla", [&](const nlohmann::json& p) {
        say();
        if (s.cop) yaz("Content-Length: yok\r\n\r\n");
        return p.at("a").get<double>() + p.at("b").get<double>();
    });
    y.Istek("bekle", [&](const nlohmann::json& p, IstekBaglami& b) {
        say();
        const int simdi = ++bekleyen;
        for (int en = enCokBekleyen.load(); simdi > en && !enCokBekleyen.compare_exchange_weak(en, simdi);) {}
        struct Biter {
            std::atomic<int>& n;
            ~Biter() { --n; }
        } biter{bekleyen};
        b.Baglanti().Bildir("basladi", nlohmann::json{{"id", nlohmann::json::parse(b.Id())}});
        const Baglam& ctx = b.Ctx();
        auto [bekleme, iptal] = ZamanAsimiyla(ctx, std::chrono::milliseconds(p.at("ms").get<long>()));
        bekleme.Bekle();
        iptal();
        if (ctx.Bitti()) {
            ++iptaller;
            throw Hata(KodIptalEdildi, "iptal edildi");
        }
        return true;
    });
    y.Istek("yavas", [&](const nlohmann::json&, IstekBaglami& b, Cevap c) {
        auto [bekleme, iptal] = ZamanAsimiyla(b.Ctx(), 1s);
        bekleme.Bekle();
        iptal();
        if (!b.Ctx().Bitti()) {
            c.Sonuc(nlohmann::json("bitti"));
            return;
        }
        ++iptaller;
        if (kusur == "iptal-yanitsiz") tut(std::move(c));  // the flaw: a cancelled request gets no answer
        else c.HataIle(KodIptalEdildi, "iptal edildi");
    });
    y.Istek("iptaller", [&](const nlohmann::json&) { return iptaller.load(); });
    y.Istek("en_cok_bekle", [&](const nlohmann::json&) { return enCokBekleyen.load(); });
    y.Istek("ortam", [&](const nlohmann::json& p) {
        const char* d = std::getenv(p.at("ad").get<std::string>().c_str());
        return d != nullptr ? nlohmann::json(d) : nlohmann::json();
    });
    y.Istek("dizin", [&](const nlohmann::json&) { return std::filesystem::current_path().string(); });
    y.Istek("sinyaller", [&](const nlohmann::json&) { return ilkSinyaller; });
#if !defined(_WIN32)
    y.Istek("pid", [&](const nlohmann::json&) { return static_cast<long>(::getpid()); });
    y.Istek("torun", [&](const nlohmann::json& p) { return torun(p.at("kip").get<std::string>()); });
    y.Istek("tanimlayicilar", [&](const nlohmann::json&) { return tanimlayicilar(); });
    y.Istek("sinirlar", [&](const nlohmann::json&) { return sinirlar(); });
#endif
#if defined(__linux__)
    y.Istek("saldir", [&](const nlohmann::json& p) { return saldir(p); });
    y.Istek("ebeveyn", [&](const nlohmann::json&) { return static_cast<long>(::getppid()); });
#endif
    y.Istek("yarim", [&](const nlohmann::json& p, IstekBaglami&, Cevap c) {
        const bool damla = p.at("kip").get<std::string>() == "damla";
        tut(std::move(c));
        std::thread([damla] {
            yaz(damla ? "Content-Length: 100\r\n\r\n" : "Content-Length: 4194304\r\n\r\n{");
            for (;;) {
                std::this_thread::sleep_for(damla ? 50ms : 1h);
                yaz(" ");
            }
        }).detach();
    });
    y.Istek("yak", [&](const nlohmann::json&) {
        for (std::atomic<unsigned long> k{0};; k.fetch_add(1, std::memory_order_relaxed)) {}
        return true;
    });
    y.BilinmeyenIstek([&](const Mesaj& m, IstekBaglami& b, Cevap c) {
        if (!isleyecek(m, c)) return;
        if (kusur == "sessiz") {
            tut(std::move(c));
            return;
        }
        if (kusur == "sinirli-kuyruk") {
            kuyruk.ekle(std::move(c));
            return;
        }
        if (kusur == "karisik-id") {
            {
                std::lock_guard<std::mutex> k(sonIdMu);
                sonId = m.Id;
            }
            tut(std::move(c));  // answered by hand, under another id
            std::thread([&, i = &b.Baglanti()] {  // the connection lives until _Exit
                std::this_thread::sleep_for(200ms);  // the work, during which later requests arrive
                std::string kime;
                {
                    std::lock_guard<std::mutex> k(sonIdMu);
                    kime = sonId;  // the flaw: the id of whichever request came last
                }
                elIleYanitla(*i, kime, std::make_shared<Hata>(KodMetotYok, "metot bulunamadi"));
            }).detach();
            return;
        }
        c.HataIle(kusur == "kod" ? -32600 : KodMetotYok, "metot bulunamadi");
    });
    y.BilinmeyenBildirim([&](const Mesaj& m, IstekBaglami& b) {
        // The flaw: a notification gets an answer, which no peer expects.
        if (kusur == "bildirim") elIleYanitla(b.Baglanti(), "null", std::make_shared<Hata>(KodMetotYok, "bilinmeyen: " + m.Method));
    });
    if (kusur == "sinirli-kuyruk") std::thread([&] { kuyruk.calis(); }).detach();

    auto i = Yeni(std::make_shared<FdKaynak>(0), cikti, std::move(y), Iscilerle{16});
    i->Bitti().Bekle();
    if (tampon || satirTamponu) {
        i->YazmaBitti().BekleSure(1s);
        if (tampon) tampon->Bosalt();
        if (satirTamponu) satirTamponu->Bosalt();
    }
    if (s.girdiSonuYok) {
        for (;;) std::this_thread::sleep_for(1h);  // until the bridge ends us
    }
    // Worker threads may still hold this function's locals: end here,
    // without running destructors under them.
    std::_Exit(kusur == "cikis-kodu" ? 3 : 0);
}
