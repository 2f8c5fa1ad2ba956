// The streams a connection runs over: the in-memory synchronous pipe, the
// in-memory source and the discard sink, and the streams over POSIX file
// descriptors.
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "isletim_borusu.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

using YazmaSonucu = std::pair<std::size_t, Err>;

std::shared_ptr<PostaKutusu<YazmaSonucu>> arkadaYaz(std::shared_ptr<Hedef> w, std::string bayt) {
    auto kutu = std::make_shared<PostaKutusu<YazmaSonucu>>();
    std::thread([w = std::move(w), bayt = std::move(bayt), kutu] { kutu->DeneKoy(w->Yaz(bayt)); }).detach();
    return kutu;
}

std::string okuBir(Kaynak& r, std::size_t n, Err* hata = nullptr) {
    std::string t(n, '\0');
    auto [k, h] = r.Oku(std::span<char>(t.data(), t.size()));
    t.resize(k);
    if (hata != nullptr) *hata = h;
    return t;
}

// ---- In-memory pipe ----

TEST(Boru, YazmaOkunanaKadarBekler) {
    auto [r, w] = BoruYap();
    auto sonuc = arkadaYaz(w, "merhaba");
    EXPECT_TRUE(gelmez(*sonuc)) << "a write returned before anybody read it";
    Err hata;
    EXPECT_EQ(okuBir(*r, 64, &hata), "merhaba");
    EXPECT_FALSE(hata);
    auto s = al(*sonuc);
    ASSERT_TRUE(s.has_value()) << "the write did not return once its bytes were read";
    EXPECT_EQ(s->first, 7u);
    EXPECT_FALSE(s->second);
}

TEST(Boru, BirYazmayiBirkacOkumaAlir_YazmaSonuncudaDoner) {
    auto [r, w] = BoruYap();
    auto sonuc = arkadaYaz(w, "abcdefg");
    EXPECT_EQ(okuBir(*r, 3), "abc");
    EXPECT_EQ(okuBir(*r, 3), "def");
    EXPECT_TRUE(gelmez(*sonuc)) << "the write returned with a byte still untaken";
    EXPECT_EQ(okuBir(*r, 3), "g");
    auto s = al(*sonuc);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->first, 7u);
    EXPECT_FALSE(s->second);
}

// Two writers blocked at once: one read with room for both takes the bytes
// of one write only.
TEST(Boru, BirOkumaYalnizcaBirYazmaninBaytlariniAlir) {
    auto [r, w] = BoruYap();
    auto birinci = arkadaYaz(w, "abc");
    auto ikinci = arkadaYaz(w, "xyz");
    // Neither may return while nobody reads; the watch gives both the time to block.
    EXPECT_TRUE(gelmez(*birinci) && gelmez(*ikinci)) << "a write returned with nobody reading";
    Err hata;
    const std::string ilk = okuBir(*r, 64, &hata);
    EXPECT_FALSE(hata);
    const std::string son = okuBir(*r, 64, &hata);
    EXPECT_FALSE(hata);
    EXPECT_TRUE((ilk == "abc" && son == "xyz") || (ilk == "xyz" && son == "abc")) << ilk << " / " << son;
    ASSERT_TRUE(al(*birinci).has_value());
    ASSERT_TRUE(al(*ikinci).has_value());
}

TEST(Boru, BosYazmaVeBosOkumaHemenDoner) {
    auto [r, w] = BoruYap();
    auto [n, hata] = w->Yaz("");
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(hata);
    char c;
    auto [k, oHata] = r->Oku(std::span<char>(&c, 0));
    EXPECT_EQ(k, 0u);
    EXPECT_FALSE(oHata);
}

// Race: writers on several threads at once; each write must reach the reader
// whole, never mixed with another's bytes, even when read in small pieces.
TEST(Boru, EsZamanliYazmalarKarismaz) {
    constexpr int yazan = 6, tekrar = 150, blok = 64;
    auto [r, w] = BoruYap();
    for (int k = 0; k < yazan; ++k) {
        std::thread([w = w, k] {
            const std::string b(blok, static_cast<char>('a' + k));
            for (int n = 0; n < tekrar; ++n)
                if (w->Yaz(b).second) return;
        }).detach();
    }
    std::string hepsi;
    while (hepsi.size() < static_cast<std::size_t>(yazan * tekrar * blok)) {
        Err hata;
        hepsi += okuBir(*r, 7, &hata);  // 7 does not divide 64: writes are taken over several reads
        ASSERT_FALSE(hata) << hata.Error();
    }
    std::map<char, int> bloklar;
    for (std::size_t b = 0; b < hepsi.size(); b += blok) {
        const char c = hepsi[b];
        ASSERT_EQ(std::string_view(hepsi).substr(b, blok).find_first_not_of(c), std::string_view::npos)
            << "writes interleaved in the block at byte " << b;
        ++bloklar[c];
    }
    ASSERT_EQ(bloklar.size(), static_cast<std::size_t>(yazan));
    for (auto [c, n] : bloklar) EXPECT_EQ(n, tekrar) << c;
}

TEST(Boru, YazanKapaninca_OkumaAkisSonuVerir) {
    auto [r, w] = BoruYap();
    auto bekleyen = std::make_shared<PostaKutusu<Err>>();
    std::thread([r = r, bekleyen] {
        Err hata;
        okuBir(*r, 8, &hata);
        bekleyen->DeneKoy(hata);
    }).detach();
    EXPECT_TRUE(gelmez(*bekleyen)) << "a read returned with nothing written";
    w->Kapat();
    auto h = al(*bekleyen);
    ASSERT_TRUE(h.has_value()) << "a blocked read was not woken by the close";
    EXPECT_EQ(*h, ErrAkisSonu);
    Err hata;
    EXPECT_EQ(okuBir(*r, 8, &hata), "");
    EXPECT_EQ(hata, ErrAkisSonu);
    auto [n, yHata] = w->Yaz("x");
    EXPECT_EQ(yHata, ErrKapaliBoru) << "a write after the writer's own close";
}

TEST(Boru, YazanHataylaKapaninca_OkumaOHatayiVerir) {
    auto [r, w] = BoruYap();
    const Err ozel = MetinHatasi("deneme: ozel");
    w->Kapat(ozel);
    w->Kapat(MetinHatasi("deneme: ikinci"));  // the first close decides
    Err hata;
    okuBir(*r, 8, &hata);
    EXPECT_EQ(hata, ozel);
}

TEST(Boru, OkuyanKapaninca_BekleyenVeSonrakiYazmalarBasarisizOlur) {
    auto [r, w] = BoruYap();
    auto sonuc = arkadaYaz(w, "abcdef");
    EXPECT_EQ(okuBir(*r, 2), "ab");
    r->Kapat();
    auto s = al(*sonuc);
    ASSERT_TRUE(s.has_value()) << "a blocked write was not failed by the reader's close";
    EXPECT_EQ(s->first, 2u) << "the count is what was taken";
    EXPECT_EQ(s->second, ErrKapaliBoru);
    auto [n, hata] = w->Yaz("x");
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(hata, ErrKapaliBoru);
    Err oHata;
    okuBir(*r, 4, &oHata);
    EXPECT_EQ(oHata, ErrKapaliBoru);
}

// Race: the reader closes while several writers are blocked on the pipe.
TEST(Boru, OkuyanKapaninca_SiradakiButunYazanlarUyanir) {
    auto [r, w] = BoruYap();
    constexpr int yazan = 4;
    auto sonuclar = std::make_shared<Kuyruk<YazmaSonucu>>(yazan);
    for (int k = 0; k < yazan; ++k) {
        std::thread([w = w, sonuclar] {
            YazmaSonucu s = w->Yaz("yazi");
            sonuclar->DeneKoy(s);
        }).detach();
    }
    EXPECT_TRUE(gelmez(*sonuclar)) << "a write returned with nobody reading";
    r->Kapat();
    for (int k = 0; k < yazan; ++k) {
        auto y = al(*sonuclar);
        ASSERT_TRUE(y.has_value()) << "a writer stayed blocked after the reader closed";
        EXPECT_EQ(y->second, ErrKapaliBoru);
    }
}

// ---- In-memory source and discard sink ----

TEST(BellekKaynak, BaytlariSirayla_SonraAkisSonunuVerir) {
    BellekKaynak k("abcde");
    Err hata;
    EXPECT_EQ(okuBir(k, 2, &hata), "ab");
    EXPECT_EQ(okuBir(k, 0, &hata), "");
    EXPECT_FALSE(hata);
    EXPECT_EQ(okuBir(k, 10, &hata), "cde");
    EXPECT_FALSE(hata);
    EXPECT_EQ(okuBir(k, 10, &hata), "");
    EXPECT_EQ(hata, ErrAkisSonu);
    EXPECT_EQ(okuBir(k, 10, &hata), "");
    EXPECT_EQ(hata, ErrAkisSonu);
}

TEST(AtikHedef, HerYazmayiTamamenAlir) {
    AtikHedef h;
    auto [n, hata] = h.Yaz(std::string(100000, 'x'));
    EXPECT_EQ(n, 100000u);
    EXPECT_FALSE(hata);
}

// ---- File descriptor streams ----

struct Boru2 {
    Boru2() { EXPECT_EQ(isletimBorusu(fd.data()), 0); }
#if defined(_WIN32)
    explicit Boru2(int kip) { EXPECT_EQ(isletimBorusu(fd.data(), kip), 0); }
#endif
    ~Boru2() {
        kapat(0);
        kapat(1);
    }
    void kapat(int k) {
        if (fd[static_cast<std::size_t>(k)] >= 0) ::close(fd[static_cast<std::size_t>(k)]);
        fd[static_cast<std::size_t>(k)] = -1;
    }
    std::array<int, 2> fd{-1, -1};
};

TEST(FdAkis, YazilanOkunur_YazanKapanincaAkisSonu) {
    Boru2 b;
    FdHedef w(b.fd[1]);
    FdKaynak r(b.fd[0]);
    auto [n, hata] = w.Yaz("selam");
    EXPECT_EQ(n, 5u);
    EXPECT_FALSE(hata);
    Err oHata;
    EXPECT_EQ(okuBir(r, 64, &oHata), "selam");
    EXPECT_FALSE(oHata);
    b.kapat(1);
    okuBir(r, 64, &oHata);
    EXPECT_EQ(oHata, ErrAkisSonu);
}

TEST(FdAkis, BuyukYazmaParcaParcaTamamlanir) {
    Boru2 b;
    auto w = std::make_shared<FdHedef>(b.fd[1]);
    const std::string buyuk(1 << 20, 'z');  // far beyond the pipe's own buffer
    auto sonuc = arkadaYaz(w, buyuk);
    FdKaynak r(b.fd[0]);
    std::string okunan;
    while (okunan.size() < buyuk.size()) {
        Err hata;
        okunan += okuBir(r, 65536, &hata);
        ASSERT_FALSE(hata) << hata.Error();
    }
    EXPECT_EQ(okunan, buyuk);
    auto s = al(*sonuc);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->first, buyuk.size());
    EXPECT_FALSE(s->second);
}

TEST(FdAkis, OkuyanKapaliyken_YazmaHataVerir) {
    Boru2 b;
    b.kapat(0);
    FdHedef w(b.fd[1]);
    auto [n, hata] = w.Yaz("x");
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(hata);
#if defined(_WIN32)
    // Windows reports the pipe's end as EPIPE or, under wine, as EINVAL.
    EXPECT_TRUE(hata.Error() == std::strerror(EPIPE) || hata.Error() == std::strerror(EINVAL)) << hata.Error();
#else
    EXPECT_EQ(hata.Error(), std::strerror(EPIPE));
#endif
}

TEST(FdAkis, GecersizTanimlayici_AkisSonuOlmayanHataVerir) {
    FdKaynak r(-1);
    Err hata;
    okuBir(r, 8, &hata);
    ASSERT_TRUE(hata);
    EXPECT_NE(hata, ErrAkisSonu);
    EXPECT_EQ(hata.Error(), std::strerror(EBADF));
    FdHedef w(-1);
    auto [n, yHata] = w.Yaz("x");
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(yHata.Error(), std::strerror(EBADF));
}

#if defined(_WIN32)
// A descriptor in text mode (what standard input and output start in) would
// turn "\n" into "\r\n" on the way out, the reverse on the way in, and end
// input at Ctrl-Z. The streams put their descriptor in binary mode: the
// bytes at the other end, read or written raw, are the very bytes given.
TEST(FdAkis, MetinKipindekiTanimlayiciBaytlariDegistirmez) {
    const std::string bayt = "Content-Length: 9\r\n\r\n{\"a\":\n\x1A\r}";
    {
        Boru2 b(_O_TEXT);
        ::_setmode(b.fd[0], _O_BINARY);  // the raw far end
        FdHedef w(b.fd[1]);
        EXPECT_EQ(w.Yaz(bayt).first, bayt.size());
        b.kapat(1);
        std::string okunan(64, '\0');
        okunan.resize(static_cast<std::size_t>(::_read(b.fd[0], okunan.data(), 64)));
        EXPECT_EQ(okunan, bayt) << "written through FdHedef";
    }
    {
        Boru2 b(_O_TEXT);
        ::_setmode(b.fd[1], _O_BINARY);
        ASSERT_EQ(::_write(b.fd[1], bayt.data(), static_cast<unsigned>(bayt.size())), static_cast<int>(bayt.size()));
        b.kapat(1);
        FdKaynak r(b.fd[0]);
        std::string okunan;
        Err hata;
        while (!hata) okunan += okuBir(r, 64, &hata);
        EXPECT_EQ(hata, ErrAkisSonu);
        EXPECT_EQ(okunan, bayt) << "read through FdKaynak";
    }
}
#endif

// A connection over two pipe(2) pairs: a call whose request and response are
// far larger than a pipe's buffer goes through whole.
TEST(FdAkis, BaglantiIsletimSistemiBorusuUzerindenCalisir) {
    Boru2 gidis, donus;
    auto i = Yeni(std::make_shared<FdKaynak>(donus.fd[0]), std::make_shared<FdHedef>(gidis.fd[1]));
    // The peer: echoes each request's params, on its own descriptors.
    auto karsiBitti = yankiBaslat(std::make_shared<FdKaynak>(gidis.fd[0]), std::make_shared<FdHedef>(donus.fd[1]));
    const std::string params = "\"" + std::string(300000, 'q') + "\"";
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), nobet);
    auto [sonuc, hata] = i->Cagir(ctx, "buyuk", HamJSON{params});
    EXPECT_FALSE(hata) << hata.Error();
    EXPECT_EQ(sonuc, params);
    auto [sonuc2, hata2] = i->Cagir(ctx, "kucuk", HamJSON{"[1,2]"});
    EXPECT_FALSE(hata2);
    EXPECT_EQ(sonuc2, "[1,2]");
    // Wind down before the descriptors are closed: the writer ends on
    // Kapat, the peer and the reader each on an end of their input.
    i->Kapat();
    gidis.kapat(1);
    donus.kapat(1);
    EXPECT_TRUE(olunca([&] { return i.use_count() == 1; })) << "the connection's threads did not end";
    EXPECT_TRUE(karsiBitti->BekleKadar(Saat::now() + nobet)) << "the peer did not see the end of its input";
}

}  // namespace
}  // namespace protokol::deneme
