// A peer that behaves like the JSON-RPC libraries of other ecosystems: no
// limit on its requests in flight, and it reads while it writes (a reader
// thread and a writer thread with a queue of its own, without bound). It
// answers the requests made of it at once, from its reader thread, with what
// `Cevapla` returns. Used by the tests and the benchmarks against a
// connection of this library; it depends on the library's public API only.
//
// Its threads hold only shared state, never the object itself: a test that
// fails early leaves nothing dangling. They end when its input ends (or a
// read fails) and when it is destroyed (or a write fails).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "posta_kutusu.hpp"
#include "protokol/protokol.hpp"

namespace protokol::deneme {

class YabanciEs {
public:
    // The response to one request of the peer: the message, or the error
    // that ended the wait (the input ended before it came).
    using Cevap = std::pair<Mesaj, Err>;
    using CevapKutusu = PostaKutusu<Cevap>;
    // Answers a request made of the peer: fills in the reply's Result or
    // Error (its Id is set by the peer).
    using Cevapla = std::function<void(const Mesaj& istek, Mesaj& cevap)>;
    // Called with each notification made to the peer, on its reader thread.
    using BildirimAl = std::function<void(const Mesaj& bildirim)>;

    YabanciEs(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Cevapla cevapla, BildirimAl bildirim = {})
        : d_(std::make_shared<Durum>()) {
        d_->cevapla = std::move(cevapla);
        d_->bildirim = std::move(bildirim);
        std::thread([d = d_, w = std::move(w)] { yazDongusu(*d, *w); }).detach();
        std::thread([d = d_, r = std::move(r)] { okuDongusu(d, r); }).detach();
    }
    ~YabanciEs() {
        {
            std::lock_guard<std::mutex> kilit(d_->m);
            d_->dur = true;
        }
        d_->cv.notify_all();
    }
    YabanciEs(const YabanciEs&) = delete;
    YabanciEs& operator=(const YabanciEs&) = delete;

    // Sends a request, never waiting; the box receives its response.
    std::shared_ptr<CevapKutusu> Cagir(std::string_view metot, std::string params = {}) {
        auto kutu = std::make_shared<CevapKutusu>();
        Mesaj m;
        m.Method = metot;
        m.Params = std::move(params);
        {
            std::lock_guard<std::mutex> kilit(d_->m);
            if (d_->girdiBitti) {
                kutu->DeneKoy(Cevap{Mesaj(), ErrAkisSonu});
                return kutu;
            }
            m.Id = std::to_string(++d_->sonId);
            d_->bekleyen.emplace(m.Id, kutu);
        }
        gonder(d_, Cerceve(m).first);
        return kutu;
    }
    // Sends a notification, never waiting.
    void Bildir(std::string_view metot, std::string params = {}) {
        Mesaj m;
        m.Method = metot;
        m.Params = std::move(params);
        gonder(d_, Cerceve(m).first);
    }

    // Responses that matched no request in flight: a second answer to one
    // request, or an answer under an id never sent.
    int Beklenmeyen() const { return d_->beklenmeyen.load(); }
    // Requests in flight.
    std::size_t Bekleyen() const {
        std::lock_guard<std::mutex> kilit(d_->m);
        return d_->bekleyen.size();
    }
    // Set once the input has ended and every request in flight has been
    // handed `ErrAkisSonu`.
    const Sinyal& GirdiBitti() const { return d_->girdiBittiSinyali; }

private:
    struct Durum {
        Cevapla cevapla;
        BildirimAl bildirim;
        mutable std::mutex m;
        std::condition_variable cv;              // the writer waiting for frames
        std::deque<std::string> giden;           // frames not yet written, in order; under m
        std::map<std::string, std::shared_ptr<CevapKutusu>> bekleyen;  // by raw id; under m
        std::int64_t sonId = 0;                  // under m
        bool dur = false;                        // the object is gone; under m
        bool girdiBitti = false;                 // under m
        std::atomic<int> beklenmeyen{0};
        Sinyal girdiBittiSinyali;
    };

    static void gonder(const std::shared_ptr<Durum>& d, std::string cerceve) {
        {
            std::lock_guard<std::mutex> kilit(d->m);
            d->giden.push_back(std::move(cerceve));
        }
        d->cv.notify_one();
    }

    static void yazDongusu(Durum& d, Hedef& w) {
        std::string toplu;
        for (;;) {
            {
                std::unique_lock<std::mutex> kilit(d.m);
                d.cv.wait(kilit, [&] { return d.dur || !d.giden.empty(); });
                if (d.giden.empty()) return;
                toplu.clear();
                while (!d.giden.empty() && toplu.size() < 64 * 1024) {
                    toplu += d.giden.front();
                    d.giden.pop_front();
                }
            }
            if (w.Yaz(toplu).second) return;
        }
    }

    static void okuDongusu(const std::shared_ptr<Durum>& d, std::shared_ptr<Kaynak> r) {
        TamponluOkuyucu okuyucu(std::move(r));
        for (;;) {
            auto [m, hata] = Oku(okuyucu);
            if (hata) break;
            if (m.Method.empty()) {
                std::shared_ptr<CevapKutusu> kutu;
                {
                    std::lock_guard<std::mutex> kilit(d->m);
                    if (auto it = d->bekleyen.find(m.Id); it != d->bekleyen.end()) {
                        kutu = std::move(it->second);
                        d->bekleyen.erase(it);
                    }
                }
                if (kutu) kutu->DeneKoy(Cevap{std::move(m), Err()});
                else d->beklenmeyen.fetch_add(1);
            } else if (m.Id.empty()) {
                if (d->bildirim) d->bildirim(m);
            } else {
                Mesaj cevap;
                cevap.Id = m.Id;
                if (d->cevapla) d->cevapla(m, cevap);
                if (cevap.Result.empty() && !cevap.Error) cevap.Result = "null";
                gonder(d, Cerceve(cevap).first);
            }
        }
        std::map<std::string, std::shared_ptr<CevapKutusu>> kalan;
        {
            std::lock_guard<std::mutex> kilit(d->m);
            d->girdiBitti = true;
            kalan.swap(d->bekleyen);
        }
        for (auto& [id, kutu] : kalan) kutu->DeneKoy(Cevap{Mesaj(), ErrAkisSonu});
        d->girdiBittiSinyali.Kur();
    }

    std::shared_ptr<Durum> d_;
};

}  // namespace protokol::deneme
