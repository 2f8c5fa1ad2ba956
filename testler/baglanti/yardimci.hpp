// Helpers shared by the connection tests: sinks with scripted behaviour, a
// connection whose far ends are in the test's hands with a peer thread that
// plays the other side, and waits that fail rather than hang.
//
// Threads started here hold only shared state (shared_ptr captures), never
// anything of a test's stack, so a test that fails early leaves nothing
// dangling behind it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bekleme.hpp"
#include "kuyruk.hpp"
#include "posta_kutusu.hpp"
#include "kayit_hedef.hpp"
#include "protokol/protokol.hpp"
#include "yanki_es.hpp"
#include "yokluk.hpp"

namespace protokol {

// Lets GoogleTest show an error value by its text.
inline void PrintTo(const Err& e, std::ostream* o) { *o << e.Error(); }

}  // namespace protokol

namespace protokol::deneme {

using namespace std::chrono_literals;

// How long a wait for something that should come at once may last before the
// test fails instead of hanging. Generous, as sanitizers slow everything.
inline constexpr Saat::duration nobet = 10s;

inline Vazgec sureyle(Saat::duration d = nobet) { return Vazgec{nullptr, nullptr, Saat::now() + d}; }

// A call context for calls that should end on their own: its deadline only
// keeps a broken connection from hanging the test.
inline Baglam nobetli(Saat::duration d = nobet) { return ZamanAsimiyla(Baglam::Arka(), d).first; }

// The next item of a mailbox or a queue, or nothing if none came in time.
template <class T>
std::optional<T> al(PostaKutusu<T>& k, Saat::duration d = nobet) {
    T x{};
    if (k.Al(x, sureyle(d)) != Bekleme::Hazir) return std::nullopt;
    return x;
}
template <class T>
std::optional<T> al(Kuyruk<T>& k, Saat::duration d = nobet) {
    T x{};
    if (k.Al(x, sureyle(d)) != Bekleme::Hazir) return std::nullopt;
    return x;
}

// True if nothing comes into the box or the queue within yoklukSuresi:
// for what only time can show does not come (yokluk.hpp).
template <class T>
bool gelmez(PostaKutusu<T>& k) {
    return yoklukSuresindeOlmaz([&](Saat::duration d) { return al(k, d).has_value(); });
}
template <class T>
bool gelmez(Kuyruk<T>& k) {
    return yoklukSuresindeOlmaz([&](Saat::duration d) { return al(k, d).has_value(); });
}

// Polls `kosul` until it holds; false if it did not in time.
template <class F>
bool olunca(F&& kosul, Saat::duration d = nobet) {
    const Zaman son = Saat::now() + d;
    while (!kosul()) {
        if (Saat::now() >= son) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs each job on a thread of its own and waits until all have returned;
// false if some did not within `d`. Jobs must capture only shared state: a
// job that hangs outlives the test.
inline bool hepsiBiter(const std::vector<std::function<void()>>& isler, Saat::duration d = nobet) {
    auto biten = std::make_shared<Kuyruk<int>>(isler.size());
    for (const auto& is : isler) {
        std::thread([is, biten] {
            is();
            int bir = 1;
            biten->DeneKoy(bir);
        }).detach();
    }
    for (std::size_t k = 0; k < isler.size(); ++k)
        if (!al(*biten, d)) return false;
    return true;
}

// ---- Frames ----

inline std::string cercevele(const Mesaj& m) {
    auto [c, hata] = Cerceve(m);
    EXPECT_FALSE(hata) << hata.Error();
    return c;
}

// A frame around `govde` as it is, valid JSON or not.
inline std::string hamCercevele(std::string_view govde) {
    return "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + std::string(govde);
}

inline std::string cevapCercevesi(std::string_view id, std::string_view sonuc) {
    Mesaj m;
    m.Id = id;
    m.Result = sonuc;
    return cercevele(m);
}

inline std::string hataCercevesi(std::string_view id, std::int64_t kod, std::string mesaj,
                                 std::string_view sonuc = {}) {
    Mesaj m;
    m.Id = id;
    m.Result = sonuc;
    m.Error = std::make_shared<const Hata>(kod, std::move(mesaj));
    return cercevele(m);
}

inline std::string istekCercevesi(std::string_view id, std::string_view metot, std::string_view params = {}) {
    Mesaj m;
    m.Id = id;
    m.Method = metot;
    m.Params = params;
    return cercevele(m);
}

// Decodes a body as the connection's reader would.
inline Mesaj coz(std::string_view govde) {
    TamponluOkuyucu r(std::make_shared<BellekKaynak>(hamCercevele(govde)));
    auto [m, hata] = Oku(r);
    EXPECT_FALSE(hata) << "body does not decode: " << govde;
    return m;
}

// Reads one frame and returns its body byte for byte. The header block must
// be exactly one Content-Length line and the empty line.
inline std::pair<std::string, Err> govdeOku(TamponluOkuyucu& r) {
    std::string yedek;
    auto [satir, hata] = r.SatirOku(static_cast<std::size_t>(MaksBaslikSatiri), yedek);
    if (hata) return {std::string(), hata};
    constexpr std::string_view on = "Content-Length: ";
    std::string baslik(satir);
    if (!baslik.starts_with(on) || !baslik.ends_with("\r\n")) return {std::string(), ErrCerceve};
    std::size_t n = 0;
    for (std::size_t k = on.size(); k + 2 < baslik.size(); ++k) {
        if (baslik[k] < '0' || baslik[k] > '9') return {std::string(), ErrCerceve};
        n = n * 10 + static_cast<std::size_t>(baslik[k] - '0');
    }
    auto [bos, bHata] = r.SatirOku(static_cast<std::size_t>(MaksBaslikSatiri), yedek);
    if (bHata) return {std::string(), bHata};
    if (bos != "\r\n") return {std::string(), ErrCerceve};
    std::string govde(n, '\0');
    if (Err tHata = r.TamOku(std::span<char>(govde.data(), n))) return {std::string(), tHata};
    return {std::move(govde), Err()};
}

// The bodies of the frames in `bayt`, in order, however they were written.
inline std::vector<std::string> govdeleri(std::string bayt) {
    TamponluOkuyucu r(std::make_shared<BellekKaynak>(std::move(bayt)));
    std::vector<std::string> govdeler;
    for (;;) {
        auto [g, hata] = govdeOku(r);
        if (hata) break;
        govdeler.push_back(std::move(g));
    }
    return govdeler;
}

// ---- Sinks ----

// Every write blocks until `Birak`, then fails (or, with `sonraBasarili`,
// succeeds; later writes then pass at once). Tells when the first began, so
// a test knows the writer thread is stuck.
class TikaliHedef final : public Hedef {
public:
    explicit TikaliHedef(bool sonraBasarili = false) : sonraBasarili_(sonraBasarili) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        adet_.fetch_add(1);
        for (std::size_t k = bayt.find("Content-Length: "); k != std::string_view::npos;
             k = bayt.find("Content-Length: ", k + 1))
            cerceve_.fetch_add(1);
        basladi_.Kur();
        birak_.Bekle();
        if (sonraBasarili_) return {bayt.size(), Err()};
        return {0, ErrKapaliBoru};
    }
    bool Basladi(Saat::duration d = nobet) const { return basladi_.BekleKadar(Saat::now() + d); }
    void Birak() { birak_.Kur(); }
    int Adet() const { return adet_.load(); }
    // Frames handed to writes so far, however the writes gathered them.
    int Cerceveler() const { return cerceve_.load(); }

private:
    const bool sonraBasarili_;
    Sinyal basladi_;
    Sinyal birak_;
    std::atomic<int> adet_{0};
    std::atomic<int> cerceve_{0};
};

// Holds every write until `tikali->Birak()`, then keeps each one whole in
// `kayit`: the writer thread stuck first, to see what it does once free.
class TutanKayitHedef final : public Hedef {
public:
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        tikali->Yaz(bayt);
        return kayit->Yaz(bayt);
    }
    const std::shared_ptr<TikaliHedef> tikali = std::make_shared<TikaliHedef>(/*sonraBasarili=*/true);
    const std::shared_ptr<KayitHedef> kayit = std::make_shared<KayitHedef>();
};

// Takes whole writes until one would bring the total past `sinir` bytes;
// that one and every later one fail with `Hatasi()`.
class BozukHedef final : public Hedef {
public:
    explicit BozukHedef(std::size_t sinir) : sinir_(sinir) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        std::lock_guard<std::mutex> kilit(m_);
        if (bozuk_ || toplam_ + bayt.size() > sinir_) {
            bozuk_ = true;
            ++basarisiz_;
            return {0, hata_};
        }
        toplam_ += bayt.size();
        yazilan_.emplace_back(bayt);
        return {bayt.size(), Err()};
    }
    const Err& Hatasi() const { return hata_; }
    std::vector<std::string> Yazilanlar() const {
        std::lock_guard<std::mutex> kilit(m_);
        return yazilan_;
    }
    int Basarisiz() const {
        std::lock_guard<std::mutex> kilit(m_);
        return basarisiz_;
    }

private:
    const Err hata_ = MetinHatasi("deneme: yazma bozuldu");
    const std::size_t sinir_;
    mutable std::mutex m_;
    std::size_t toplam_ = 0;
    bool bozuk_ = false;
    int basarisiz_ = 0;
    std::vector<std::string> yazilan_;
};

// ---- Calls on threads of their own ----

using CagriSonucu = std::pair<std::string, Err>;

// Runs one `Cagir` on a thread of its own; `params` raw JSON or none. The
// box receives what it returned.
inline std::shared_ptr<PostaKutusu<CagriSonucu>> arkadaCagir(std::shared_ptr<Istemci> i, Baglam ctx,
                                                            std::string metot,
                                                            std::optional<std::string> params = std::nullopt) {
    auto kutu = std::make_shared<PostaKutusu<CagriSonucu>>();
    std::thread([i = std::move(i), ctx = std::move(ctx), metot = std::move(metot), params = std::move(params),
                 kutu] {
        CagriSonucu s = params ? i->Cagir(ctx, metot, HamJSON{*params}) : i->Cagir(ctx, metot);
        kutu->DeneKoy(std::move(s));
    }).detach();
    return kutu;
}

// ---- A connection and its peer ----

// Answers one body the peer read with the frames to write back, in order.
using Cevaplayici = std::function<std::vector<std::string>(const std::string& govde)>;

// A connection over two in-memory pipes whose far ends the test holds.
// Destruction closes the connection and every pipe end, which ends the
// connection's two threads and any peer thread.
class Hat {
public:
    // With `iscilerle`, the handler runs on workers.
    explicit Hat(Isleyici isleyici = {}, std::optional<Iscilerle> iscilerle = std::nullopt) {
        borularla([&](std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) {
            return iscilerle ? Yeni(r, w, std::move(isleyici), *iscilerle) : Yeni(r, w, std::move(isleyici));
        });
    }
    // The handler made by `baglayici`, which is given the connection.
    explicit Hat(Baglayici baglayici, std::optional<Iscilerle> iscilerle = std::nullopt) {
        borularla([&](std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) {
            return iscilerle ? Yeni(r, w, std::move(baglayici), *iscilerle) : Yeni(r, w, std::move(baglayici));
        });
    }
    // The connection writes into `cikis`, which the test holds; there is no
    // peer reading it.
    explicit Hat(std::shared_ptr<Hedef> cikis, Isleyici isleyici = {}) {
        auto [o2, y2] = BoruYap();
        karsiYazan = y2;
        i = Yeni(o2, std::move(cikis), std::move(isleyici));
    }
    explicit Hat(std::shared_ptr<Hedef> cikis, Baglayici baglayici) {
        auto [o2, y2] = BoruYap();
        karsiYazan = y2;
        i = Yeni(o2, std::move(cikis), std::move(baglayici));
    }
    ~Hat() {
        i->Kapat();
        karsiYazan->Kapat();
        if (karsiBoru) karsiBoru->Kapat();
    }
    Hat(const Hat&) = delete;
    Hat& operator=(const Hat&) = delete;

    // Starts the peer: a thread that reads every frame the connection
    // writes, keeps its body for `Sonraki` (unless `kaydet` is false), and
    // writes back what `cevap` returns for it.
    void KarsiBaslat(Cevaplayici cevap = {}, bool kaydet = true) {
        karsiBasladi_ = true;
        std::thread([r = karsiOkuyan, w = karsiYazan, gelen = gelen, cevap = std::move(cevap), kaydet,
                     bitti = karsiBitti_] {
            const auto oku = [&] {
                for (;;) {
                    auto [govde, hata] = govdeOku(*r);
                    if (hata) return;
                    if (cevap) {
                        for (const std::string& c : cevap(govde))
                            if (auto [n, yHata] = w->Yaz(c); yHata) return;
                    }
                    if (kaydet) gelen->DeneKoy(govde);
                }
            };
            oku();
            bitti->Kur();
        }).detach();
    }

    // Closes the connection and waits until its writer thread has ended and
    // the peer has read its output to the end, which is closed behind the
    // writer: the event that shows nothing more is coming. Afterwards
    // `Sonraki` holds the rest of all the connection wrote. Starts the peer
    // if it was not; for a connection over pipes. False if the writer or
    // the peer did not end in time.
    bool SonaKadarOku() {
        i->Kapat();
        if (!karsiBasladi_) KarsiBaslat();
        if (!i->YazmaBitti().BekleSure(nobet)) return false;
        cikisYazan_->Kapat();
        return karsiBitti_->BekleKadar(Saat::now() + nobet);
    }

    // The next body the peer read, or nothing if none came within `d`.
    std::optional<std::string> Sonraki(Saat::duration d = nobet) { return al(*gelen, d); }

    // Writes `bayt` into the connection's input on a thread of its own; the
    // box receives the write's error once the connection has read it all.
    std::shared_ptr<PostaKutusu<Err>> ArkadaGonder(std::string bayt) {
        auto kutu = std::make_shared<PostaKutusu<Err>>();
        std::thread([w = karsiYazan, bayt = std::move(bayt), kutu] {
            auto [n, hata] = w->Yaz(bayt);
            kutu->DeneKoy(hata);
        }).detach();
        return kutu;
    }
    // Writes `bayt` on this thread, which returns once the connection has
    // read it all: a connection that stops reading holds the test until
    // its time runs out. (A thread per write, with a bound on the wait,
    // now and then took longer than the bound to start under wine, and
    // the frames after it overtook it.)
    void Gonder(std::string_view bayt) {
        auto [n, hata] = karsiYazan->Yaz(bayt);
        EXPECT_FALSE(hata) << hata.Error();
        EXPECT_EQ(n, bayt.size());
    }

    std::shared_ptr<Istemci> i;
    std::shared_ptr<BoruOkuyan> karsiBoru;         // the far end of the connection's output, if a pipe
    std::shared_ptr<TamponluOkuyucu> karsiOkuyan;  // over karsiBoru; the peer thread's only
    std::shared_ptr<BoruYazan> karsiYazan;         // writes into the connection's input
    std::shared_ptr<Kuyruk<std::string>> gelen = std::make_shared<Kuyruk<std::string>>(4096);

private:
    // Makes the two pipes and the connection over them, with `yeni` given
    // the connection's input and output.
    template <class F>
    void borularla(F&& yeni) {
        auto [o1, y1] = BoruYap();  // connection -> peer
        auto [o2, y2] = BoruYap();  // peer -> connection
        karsiBoru = o1;
        cikisYazan_ = y1;
        karsiYazan = y2;
        karsiOkuyan = std::make_shared<TamponluOkuyucu>(o1);
        i = yeni(o2, y1);
    }

    std::shared_ptr<BoruYazan> cikisYazan_;  // the connection's output, if a pipe
    bool karsiBasladi_ = false;
    std::shared_ptr<Sinyal> karsiBitti_ = std::make_shared<Sinyal>();  // the peer thread has ended
};

// As `ucYap` (iki_uc.hpp), with the handler made by `baglayici` with its
// connection in hand: one end of two facing each other.
inline auto ucBagla(Baglayici baglayici, std::optional<Iscilerle> iscilerle = std::nullopt) {
    return [baglayici = std::move(baglayici), iscilerle](std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) {
        return iscilerle ? Yeni(std::move(r), std::move(w), baglayici, *iscilerle)
                         : Yeni(std::move(r), std::move(w), baglayici);
    };
}

// Gets the writer thread of `h` (which writes into `t`) stuck in a write and
// fills the outgoing queue behind it with replies: afterwards exactly
// `MaksYaziKuyrugu` frames wait and nothing can be handed over. Use with
// ASSERT_NO_FATAL_FAILURE.
inline void kuyruguDoldur(Hat& h, TikaliHedef& t) {
    ASSERT_FALSE(h.i->Yanitla("0"));
    ASSERT_TRUE(t.Basladi()) << "the writer thread did not take the first frame";
    for (int k = 1; k <= MaksYaziKuyrugu; ++k) ASSERT_FALSE(h.i->Yanitla(std::to_string(k))) << "reply " << k;
    ASSERT_EQ(t.Adet(), 1);
}

// A body's "id" member decoded as a number; -1 when it is not one.
inline std::int64_t idSayisi(std::string_view govde) {
    Mesaj m = coz(govde);
    if (m.Id.empty() || m.Id.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(m.Id);
}

}  // namespace protokol::deneme
