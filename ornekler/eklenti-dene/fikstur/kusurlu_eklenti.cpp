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
//   sinirli-kuyruk at most 32 requests wait for the one worker; more are dropped
//   bildirim       a notification is answered with an error response
//   buyuk          a request over 1 MiB makes it abort
//   gurultu        prints a line of its own on standard output first
//   kapanmaz       keeps running after its input ends
//   lf             ends header lines with a bare LF
#include <protokol/protokol.hpp>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using namespace protokol;
using namespace std::chrono_literals;

namespace {

// Writes each frame with its header lines ended by LF alone.
class LfHedef final : public Hedef {
public:
    explicit LfHedef(std::shared_ptr<Hedef> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        std::string s(bayt);
        if (auto p = s.find("\r\n\r\n"); p != std::string::npos) s.replace(p, 4, "\n\n");
        auto [n, hata] = ic_->Yaz(s);
        return {hata ? 0 : bayt.size(), hata};
    }

private:
    std::shared_ptr<Hedef> ic_;
};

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
    while (i->MutlakaYanitla(id, sonuc, hata) == ErrMesgul) std::this_thread::sleep_for(1ms);
}

}  // namespace

int main(int argc, char** argv) {
    std::string kusur;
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
    if (kusur == "lf") cikti = std::make_shared<LfHedef>(cikti);

    SinirliKuyruk kuyruk;
    std::mutex sonIdMu;
    std::string sonIdMetni;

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
        if (kusur == "buyuk" && m.Params.size() > (1u << 20)) std::abort();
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
        const std::int64_t kod = kusur == "kod" ? -32600 : KodMetotYok;
        auto yanit = [i, id = m.Id, kod, &sonIdMu, &sonIdMetni, &kusur] {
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
    if (kusur == "kapanmaz") {
        for (;;) std::this_thread::sleep_for(1h);  // until the bridge ends us
    }
    // Worker threads may still hold this function's locals: end here,
    // without running destructors under them.
    std::_Exit(0);
}
