// The writer thread: frames that wait together go out in one write, whole
// and in queue order, never more than 256 KiB together unless one frame is
// larger; a failed write, at whatever byte it fails, closes the connection
// and nothing is written after it.

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "isletim_borusu.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// Held at its first write until `Birak`; then takes bytes until `sinir` in
// all, and fails the write that would go past it, having taken its part.
// Counts the writes, and keeps the number of the first that failed.
class KesikHedef final : public Hedef {
public:
    explicit KesikHedef(std::size_t sinir) : sinir_(sinir) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        basladi_.Kur();
        birak_.Bekle();
        std::lock_guard<std::mutex> kilit(m_);
        ++yazma_;
        const std::size_t n = std::min(bayt.size(), sinir_ - std::min(sinir_, alinan_.size()));
        alinan_.append(bayt.substr(0, n));
        if (n < bayt.size()) {
            if (kesilen_ == 0) kesilen_ = yazma_;
            return {n, hata_};
        }
        return {n, Err()};
    }
    bool Basladi() const { return basladi_.BekleKadar(Saat::now() + nobet); }
    void Birak() { birak_.Kur(); }
    std::string Alinan() const {
        std::lock_guard<std::mutex> kilit(m_);
        return alinan_;
    }
    int Yazma() const {
        std::lock_guard<std::mutex> kilit(m_);
        return yazma_;
    }
    int Kesilen() const {
        std::lock_guard<std::mutex> kilit(m_);
        return kesilen_;
    }
    const Err& Hatasi() const { return hata_; }

private:
    const Err hata_ = MetinHatasi("deneme: yazma yarida kesildi");
    const std::size_t sinir_;
    Sinyal basladi_, birak_;
    mutable std::mutex m_;
    std::string alinan_;
    int yazma_ = 0;
    int kesilen_ = 0;
};

// Frames queued while a write is stuck go out together in the next write,
// in order; frames of 100 KiB go at most two to a write (256 KiB bound).
TEST(Yazici, BekleyenCerceveler_BirlikteYazilir_SinirIcinde) {
    struct Durum {
        const char* ad;
        std::size_t boyut;   // result bytes of each reply
        int adet;            // replies queued behind the stuck write
        std::vector<int> yazmalar;  // frames per write after the stuck one
    };
    const Durum durumlar[] = {
        {"small", 10, 10, {10}},
        {"100 KiB each", 100 * 1024, 5, {2, 2, 1}},
        {"one over the bound", 300 * 1024, 2, {1, 1}},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto ara = std::make_shared<TutanKayitHedef>();
        auto tikali = ara->tikali;
        auto kayit = ara->kayit;
        Hat h(ara);
        ASSERT_FALSE(h.i->Yanitla("0"));
        ASSERT_TRUE(tikali->Basladi());
        const std::string sonuc = "\"" + std::string(d.boyut, 'r') + "\"";
        for (int k = 1; k <= d.adet; ++k) ASSERT_FALSE(h.i->Yanitla(std::to_string(k), HamJSON{sonuc}));
        tikali->Birak();
        ASSERT_TRUE(olunca([&] { return govdeleri(kayit->Metin()).size() == static_cast<std::size_t>(d.adet + 1); }));

        const auto yazilan = kayit->Yazilanlar();
        ASSERT_EQ(yazilan.size(), d.yazmalar.size() + 1);
        for (std::size_t w = 0; w < d.yazmalar.size(); ++w) {
            EXPECT_EQ(govdeleri(yazilan[w + 1]).size(), static_cast<std::size_t>(d.yazmalar[w])) << "write " << w + 1;
        }
        const auto govdeler = govdeleri(kayit->Metin());
        for (int k = 0; k <= d.adet; ++k) EXPECT_EQ(idSayisi(govdeler[static_cast<std::size_t>(k)]), k);
    }
}

// A write that fails at any byte closes the connection with that error;
// what reached the sink is exactly the frames' bytes in queue order up to
// that byte, and nothing is written after it.
TEST(Yazici, HerBaytaKesilenYazma_OnekKalir_SonraYazilmaz) {
    std::string beklenen;
    std::vector<std::string> sonuclar;
    for (int k = 0; k < 6; ++k) {
        sonuclar.push_back("\"" + std::string(static_cast<std::size_t>(5 + 13 * k), 'a' + static_cast<char>(k)) + "\"");
        beklenen += cevapCercevesi(std::to_string(k), sonuclar.back());
    }
    for (std::size_t sinir = 0; sinir <= beklenen.size(); sinir += 7) {
        SCOPED_TRACE("fails after byte " + std::to_string(sinir));
        auto kesik = std::make_shared<KesikHedef>(sinir);
        Hat h(kesik);
        ASSERT_FALSE(h.i->Yanitla("0", HamJSON{sonuclar[0]}));
        ASSERT_TRUE(kesik->Basladi());
        for (int k = 1; k < 6; ++k) ASSERT_FALSE(h.i->Yanitla(std::to_string(k), HamJSON{sonuclar[static_cast<std::size_t>(k)]}));
        kesik->Birak();
        if (sinir < beklenen.size()) {
            ASSERT_TRUE(h.i->Bitti().BekleSure(nobet)) << "the failed write did not close the connection";
            EXPECT_EQ(h.i->KapanisNedeni(), kesik->Hatasi());
            EXPECT_EQ(h.i->Yanitla("9", 1), ErrKapali);
            // Once the writer thread has ended, no write can follow.
            ASSERT_TRUE(h.i->YazmaBitti().BekleSure(nobet)) << "the writer thread did not end";
            EXPECT_EQ(kesik->Yazma(), kesik->Kesilen()) << "a write after the failed one";
        } else {
            ASSERT_TRUE(olunca([&] { return kesik->Alinan().size() == beklenen.size(); }));
            EXPECT_FALSE(h.i->Bitti().Kurulu());
        }
        EXPECT_EQ(kesik->Alinan(), beklenen.substr(0, sinir));
    }
}

// Race: sixteen threads notify at once over an OS pipe whose reader takes
// random small reads, so that writes gather and the pipe takes them in
// parts. Every frame arrives whole, and each thread's in its own order.
TEST(Yazici, OnAltiYazar_BoruyaParcaParca_SiraVeButunlukKorunur) {
    int boru[2];
    ASSERT_EQ(isletimBorusu(boru), 0);
    auto [girdi, girdiYazan] = BoruYap();  // an input that stays open
    auto i = Yeni(girdi, std::make_shared<FdHedef>(boru[1]));
    constexpr int iplik = 16, adet = 40;
    const std::string dolgu(3000, 'd');
    auto okunan = std::make_shared<std::string>();
    const std::size_t toplam = [&] {
        std::size_t n = 0;
        for (int t = 0; t < iplik; ++t)
            for (int k = 0; k < adet; ++k) {
                Mesaj m;
                m.Method = "olay";
                m.Params = "[" + std::to_string(t) + "," + std::to_string(k) + ",\"" + dolgu + "\"]";
                n += Cerceve(m).first.size();
            }
        return n;
    }();
    std::vector<std::function<void()>> isler;
    isler.push_back([fd = boru[0], okunan, toplam] {
        std::mt19937 rastgele(7);
        std::vector<char> tampon(4096);
        while (okunan->size() < toplam) {
            const std::size_t n = 1 + rastgele() % tampon.size();
            const ssize_t r = ::read(fd, tampon.data(), n);
            if (r <= 0) return;
            okunan->append(tampon.data(), static_cast<std::size_t>(r));
        }
    });
    for (int t = 0; t < iplik; ++t) {
        isler.push_back([i, t, dolgu] {
            for (int k = 0; k < adet; ++k) {
                const std::string p = "[" + std::to_string(t) + "," + std::to_string(k) + ",\"" + dolgu + "\"]";
                Err e;
                while ((e = i->Bildir("olay", HamJSON{p})) == ErrMesgul) std::this_thread::yield();
                if (e) return;
            }
        });
    }
    ASSERT_TRUE(hepsiBiter(isler, 120s)) << "frames lost: the reader still waits";
    i->Kapat();
    girdiYazan->Kapat();
    ::close(boru[1]);
    ::close(boru[0]);

    const auto govdeler = govdeleri(*okunan);
    ASSERT_EQ(govdeler.size(), static_cast<std::size_t>(iplik * adet)) << "frames lost or torn";
    std::vector<int> sonraki(iplik, 0);
    for (const std::string& g : govdeler) {
        const auto p = nlohmann::json::parse(coz(g).Params);
        const int t = p[0].get<int>();
        EXPECT_EQ(p[1].get<int>(), sonraki[static_cast<std::size_t>(t)]++) << "thread " << t << " out of order";
        EXPECT_EQ(p[2].get<std::string>(), dolgu);
    }
}

}  // namespace
}  // namespace protokol::deneme
