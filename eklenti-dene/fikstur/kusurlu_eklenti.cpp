// A plugin with one deliberate flaw, chosen by `--kusur NAME`, for the
// conformance checks to find: each flaw breaks exactly one check. Without a
// flaw it behaves well: it answers the handshake, echoes "yankila" (first
// sending the notification "yankilaniyor"), calls back "geri" for
// "geri_cagir", and answers other methods with -32601.
//
//   surum          the handshake announces protocol 1
//   kod            an unknown method gets -32600 instead of -32601
//   karisik-id     requests run on threads that answer under the id of the
//                  request read last, so only one-at-a-time calls come right
//                  (both checks with requests in flight at once fail)
//   sinirli-kuyruk at most 32 requests wait for the one worker; more are dropped
//   bildirim       a notification is answered with an error response
//   buyuk          a request over 1 MiB makes it abort
//   gurultu        prints a line of its own on standard output first
//   gunluk-lf      the same, ended with a bare LF
//   kapanmaz       keeps running after its input ends
//   cikis-kodu     exits with status 3 when its input ends
//   lf             ends header lines with a bare LF
//   jsonrpc-yok    leaves "jsonrpc": "2.0" out of its messages
//   araya-girme    answers "yankila" from a thread per request, each writing
//                  the header and then the body in 4 KiB pieces, a write for
//                  each and a pause before it, with no lock: replies written
//                  at the same time run into each other
// and flaws that break the handshake, or what the checks after it need:
//   afis           prints a banner and an empty line on standard output first
//   metin-id       answers every request under its id made a string: "1" for 1
//   yanlis-id      answers every request under its id plus 1000
//   tamponlu       holds all it writes until its input ends, as a program
//                  that never flushes its standard output
//   sessiz         never answers a method it does not know
//   durur          after the handshake, answers 100 requests, then no more
// and a way of writing that is no flaw, which no check may blame:
//   parcali        as araya-girme, but each frame written under one lock
#include <protokol/protokol.hpp>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using namespace protokol;
using namespace std::chrono_literals;

namespace {

// The flaw chosen on the command line; empty for none.
std::string kusur;

// Writes each frame the connection gives (one or more per write, each
// "Content-Length: N" CR LF CR LF and its body) framed anew by `yeniden`.
class YenidenCerceveleyen final : public Hedef {
public:
    using Cerceveleyici = std::function<std::string(std::string_view govde)>;
    YenidenCerceveleyen(std::shared_ptr<Hedef> ic, Cerceveleyici yeniden) : ic_(std::move(ic)), yeniden_(std::move(yeniden)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        std::string cikti;
        for (std::string_view kalan = bayt; !kalan.empty();) {
            constexpr std::string_view onek = "Content-Length: ";
            const auto son = kalan.find("\r\n\r\n");
            const auto boy = std::stoul(std::string(kalan.substr(onek.size(), son - onek.size())));
            cikti += yeniden_(kalan.substr(son + 4, boy));
            kalan.remove_prefix(son + 4 + boy);
        }
        auto [n, hata] = ic_->Yaz(cikti);
        return {hata ? 0 : bayt.size(), hata};
    }

private:
    std::shared_ptr<Hedef> ic_;
    Cerceveleyici yeniden_;
};

// Keeps everything written until `bosalt`, as a buffered standard output
// that is flushed only at exit.
class TamponHedef final : public Hedef {
public:
    explicit TamponHedef(std::shared_ptr<Hedef> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        std::lock_guard<std::mutex> k(mu_);
        tampon_ += bayt;
        return {bayt.size(), nullptr};
    }
    void bosalt() {
        std::lock_guard<std::mutex> k(mu_);
        ic_->Yaz(tampon_);
    }

private:
    std::shared_ptr<Hedef> ic_;
    std::mutex mu_;
    std::string tampon_;
};

// For "araya-girme" and "parcali": writes a frame as a plugin that puts out
// its header and its body in pieces might, a write for each and a pause
// before each piece, in which another thread's write gets in unless a lock
// keeps it out.
std::mutex parcaMu;
void parcaParcaYaz(const Mesaj& m) {
    static FdHedef cikti(1);
    std::unique_lock<std::mutex> k(parcaMu, std::defer_lock);
    if (kusur == "parcali") k.lock();
    const std::string cerceve = Cerceve(m).first;
    const std::string_view c = cerceve;
    const std::size_t govde = c.find("\r\n\r\n") + 4;
    cikti.Yaz(c.substr(0, govde));
    for (std::size_t i = govde; i < c.size(); i += 4096) {
        std::this_thread::sleep_for(1us);
        cikti.Yaz(c.substr(i, 4096));
    }
}

// For "parcali": what the connection writes goes under the same lock.
class KilitliHedef final : public Hedef {
public:
    explicit KilitliHedef(std::shared_ptr<Hedef> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        std::lock_guard<std::mutex> k(parcaMu);
        return ic_->Yaz(bayt);
    }

private:
    std::shared_ptr<Hedef> ic_;
};

// The id a reply goes under: the request's, unless the flaw changes it.
std::string yanitId(const std::string& id) {
    if (kusur == "metin-id") return "\"" + id + "\"";
    if (kusur == "yanlis-id") return std::to_string(std::stoll(id) + 1000);
    return id;
}

// One worker behind a queue of at most 32 waiting requests.
class SinirliKuyruk {
public:
    void ekle(std::function<void()> is) {
        std::lock_guard<std::mutex> k(mu_);
        if (isler_.size() >= 32) return;  // the flaw: dropped without an answer
        isler_.push_back(std::move(is));
        cv_.notify_one();
    }
    void calis() {
        for (;;) {
            std::unique_lock<std::mutex> k(mu_);
            cv_.wait(k, [&] { return !isler_.empty(); });
            auto is = std::move(isler_.front());
            isler_.pop_front();
            k.unlock();
            std::this_thread::sleep_for(20ms);  // the work each request takes
            is();
        }
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> isler_;
};

// Answers `id` whatever the reply holds (an error object in its place when
// it cannot be sent), from any thread: off the handler's thread a full
// outgoing queue refuses at once, so it tries again.
void cevapla(Istemci* i, const std::string& id, const Deger& sonuc, std::shared_ptr<const Hata> hata = nullptr) {
    while (i->MutlakaYanitla(yanitId(id), sonuc, hata) == ErrMesgul) std::this_thread::sleep_for(1ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--kusur") == 0) {
        kusur = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: kusurlu_eklenti [--kusur NAME]\n");
        return 2;
    }
#if defined(SIGPIPE)  // Windows has none: the write fails anyway
    ::signal(SIGPIPE, SIG_IGN);
#endif
    std::shared_ptr<Hedef> cikti = std::make_shared<FdHedef>(1);
    if (kusur == "gurultu" && cikti->Yaz("debug: hazirim\r\n").second) return 1;
    if (kusur == "gunluk-lf" && cikti->Yaz("debug: hazirim\n").second) return 1;
    if (kusur == "afis" && cikti->Yaz("kusurlu eklenti 1.0\n\n").second) return 1;
    if (kusur == "lf") {
        cikti = std::make_shared<YenidenCerceveleyen>(cikti, [](std::string_view govde) {
            return "Content-Length: " + std::to_string(govde.size()) + "\n\n" + std::string(govde);
        });
    }
    if (kusur == "jsonrpc-yok") {
        cikti = std::make_shared<YenidenCerceveleyen>(cikti, [](std::string_view govde) {
            std::string g(govde);
            if (auto p = g.find("\"jsonrpc\":\"2.0\","); p != std::string::npos) g.erase(p, 16);
            return "Content-Length: " + std::to_string(g.size()) + "\r\n\r\n" + g;
        });
    }
    if (kusur == "parcali") cikti = std::make_shared<KilitliHedef>(cikti);
    std::shared_ptr<TamponHedef> tampon;
    if (kusur == "tamponlu") cikti = tampon = std::make_shared<TamponHedef>(cikti);

    SinirliKuyruk kuyruk;
    std::mutex sonIdMu;
    std::string sonIdMetni;
    std::atomic<int> yanitlanacak{100};  // for "durur": the requests it still answers

    std::promise<Istemci*> baglanti;
    auto isleyici = [&, b = baglanti.get_future().share()](Mesaj m) {
        Istemci* i = b.get();
        if (m.Id.empty()) {
            // The flaw: a notification gets an answer, which no peer expects.
            if (kusur == "bildirim") cevapla(i, "null", {}, std::make_shared<Hata>(KodMetotYok, "bilinmeyen: " + m.Method));
            return;
        }
        if (m.Method == "tesmir/merhaba") {
            cevapla(i, m.Id, nlohmann::json{{"protokol", kusur == "surum" ? 1 : ProtokolSurumu}, {"eklenti", "kusurlu"}});
            return;
        }
        if (kusur == "durur" && yanitlanacak.fetch_sub(1) <= 0) return;
        if (kusur == "buyuk" && m.Params.size() > (1u << 20)) std::abort();
        if (m.Method == "yankila" && (kusur == "araya-girme" || kusur == "parcali")) {
            Mesaj bildirim;
            bildirim.Method = "yankilaniyor";
            bildirim.Params = nlohmann::json{{"boy", m.Params.size()}}.dump();
            parcaParcaYaz(bildirim);
            Mesaj yanit;
            yanit.Id = m.Id;
            yanit.Result = m.Params.empty() ? "null" : m.Params;
            std::thread([yanit = std::move(yanit)] { parcaParcaYaz(yanit); }).detach();
            return;
        }
        if (m.Method == "yankila") {
            i->Bildir("yankilaniyor", nlohmann::json{{"boy", m.Params.size()}});
            cevapla(i, m.Id, HamJSON{m.Params.empty() ? std::string_view("null") : std::string_view(m.Params)});
            return;
        }
        if (m.Method == "geri_cagir") {
            // Answered from a thread of its own: the call back waits for the
            // bridge's answer, which only this handler's return lets in.
            std::thread([i, id = m.Id] {
                auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 10s);
                auto [sonuc, hata] = i->Cagir(ctx, "geri", nlohmann::json{{"soru", 1}});
                iptal();
                if (auto h = hata.As<Hata>())
                    cevapla(i, id, nlohmann::json{{"geri_hata", h->Kod}});
                else
                    cevapla(i, id, HamJSON{hata ? std::string_view("null") : std::string_view(sonuc)});
            }).detach();
            return;
        }
        if (kusur == "sessiz") return;
        const std::int64_t kod = kusur == "kod" ? -32600 : KodMetotYok;
        auto yanit = [i, id = m.Id, kod, &sonIdMu, &sonIdMetni] {
            std::string kime = id;
            if (kusur == "karisik-id") {
                std::lock_guard<std::mutex> k(sonIdMu);
                kime = sonIdMetni;  // the flaw: the id of whichever request came last
            }
            cevapla(i, kime, {}, std::make_shared<Hata>(kod, "metot bulunamadi"));
        };
        if (kusur == "karisik-id") {
            {
                std::lock_guard<std::mutex> k(sonIdMu);
                sonIdMetni = m.Id;
            }
            std::thread([yanit] {
                std::this_thread::sleep_for(200ms);  // the work, during which later requests arrive
                yanit();
            }).detach();
        } else if (kusur == "sinirli-kuyruk") {
            kuyruk.ekle(yanit);
        } else {
            yanit();
        }
    };
    auto i = Yeni(std::make_shared<FdKaynak>(0), cikti, isleyici);
    baglanti.set_value(i.get());
    if (kusur == "sinirli-kuyruk") std::thread([&] { kuyruk.calis(); }).detach();
    i->Bitti().Bekle();
    if (tampon) {
        i->YazmaBitti().BekleSure(1s);
        tampon->bosalt();
    }
    if (kusur == "kapanmaz") {
        for (;;) std::this_thread::sleep_for(1h);  // until the bridge ends us
    }
    // Worker threads may still hold this function's locals: end here,
    // without running destructors under them.
    std::_Exit(kusur == "cikis-kodu" ? 3 : 0);
}
