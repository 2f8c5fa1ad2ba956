// Streams over Windows handles, on anonymous pipes: bytes both ways, the
// writer's close as the end of the stream, a write with no reader as an
// error, and a whole connection.
#include <string>
#include <thread>

#include "protokol/tutamak_akis.hpp"
#include "yardimci.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace protokol::deneme {
namespace {

struct TutamakBorusu {
    TutamakBorusu() { EXPECT_TRUE(::CreatePipe(&oku, &yaz, nullptr, 1 << 16)); }
    ~TutamakBorusu() {
        kapat(oku);
        kapat(yaz);
    }
    static void kapat(HANDLE& h) {
        if (h != nullptr) ::CloseHandle(h);
        h = nullptr;
    }
    HANDLE oku = nullptr;
    HANDLE yaz = nullptr;
};

TEST(TutamakAkis, YazilanOkunur_YazanKapanincaAkisSonu_OkuyanKapaliykenYazmaHata) {
    TutamakBorusu b;
    TutamakHedef w(b.yaz);
    TutamakKaynak r(b.oku);
    const std::string bayt = "Content-Length: 2\r\n\r\n{}\n\x1A";
    auto [n, hata] = w.Yaz(bayt);
    EXPECT_EQ(n, bayt.size());
    EXPECT_FALSE(hata);
    std::string okunan(64, '\0');
    auto [k, oHata] = r.Oku(std::span<char>(okunan.data(), okunan.size()));
    okunan.resize(k);
    EXPECT_EQ(okunan, bayt);
    EXPECT_FALSE(oHata);
    TutamakBorusu::kapat(b.yaz);
    char c;
    EXPECT_EQ(r.Oku(std::span<char>(&c, 1)).second, ErrAkisSonu) << "a broken pipe is the end of the stream";

    TutamakBorusu b2;
    TutamakBorusu::kapat(b2.oku);
    auto [n2, yHata] = TutamakHedef(b2.yaz).Yaz("x");
    EXPECT_EQ(n2, 0u);
    ASSERT_TRUE(yHata);
    EXPECT_NE(yHata, ErrAkisSonu);
}

// A call whose request and response are far larger than the pipes' buffers
// goes through whole over two pipes; the peer echoes the params.
TEST(TutamakAkis, BaglantiBorularUzerindenCalisir) {
    TutamakBorusu gidis, donus;
    auto i = Yeni(std::make_shared<TutamakKaynak>(donus.oku), std::make_shared<TutamakHedef>(gidis.yaz));
    auto karsiBitti = yankiBaslat(std::make_shared<TutamakKaynak>(gidis.oku), std::make_shared<TutamakHedef>(donus.yaz));
    const std::string params = "\"" + std::string(300000, 'q') + "\"";
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), nobet);
    auto [sonuc, hata] = i->Cagir(ctx, "buyuk", HamJSON{params});
    EXPECT_FALSE(hata) << hata.Error();
    EXPECT_EQ(sonuc, params);
    i->Kapat();
    TutamakBorusu::kapat(gidis.yaz);
    TutamakBorusu::kapat(donus.yaz);
    EXPECT_TRUE(olunca([&] { return i.use_count() == 1; })) << "the connection's threads did not end";
    EXPECT_TRUE(karsiBitti->BekleKadar(Saat::now() + nobet)) << "the peer did not see the end of its input";
}

}  // namespace
}  // namespace protokol::deneme
