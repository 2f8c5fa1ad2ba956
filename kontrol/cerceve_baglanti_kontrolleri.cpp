// The framing checks and five of the connection checks.
#include <chrono>
#include <thread>

#include "bozuk_cerceveler.hpp"
#include "istemci_icerisi.hpp"
#include "kontroller.hpp"
#include "kuyruk.hpp"
#include "yanki_es.hpp"

namespace protokol::kontrol {

using namespace std::chrono_literals;

namespace {

// Waits until `n` calls of `i` are pending; false if they were not in 2 s.
bool bekleyeneKadar(const Istemci& i, std::size_t n) {
    // The deadline is fixed before the first poll, so all polls together share one budget of 2 s.
    const auto son = Saat::now() + 2s;
    // The test is for equality, so a count above `n` also keeps waiting and ends in false.
    while (detail::IstemciIcerisi::BekleyenSayisi(i) != n) {
        if (Saat::now() >= son) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One malformed frame that `Oku` must refuse with ErrCerceve.
void cerceveReddedilir(Kontrol& t, const deneme::BozukCerceve& c) {
    TamponluOkuyucu r(std::make_shared<BellekKaynak>(std::string(c.bayt)), 4096);
    auto [m, hata] = Oku(r);
    // A frame that is accepted fails here too, because an empty error does not match ErrCerceve.
    if (!Is(hata, ErrCerceve)) t.Kesf("ErrCerceve bekleniyordu, %v geldi", hata);
}

}  // namespace

void TestCerceveGidisDonus(Kontrol& t) {
    Mesaj m;
    m.Id = "7";
    m.Method = "ping";
    auto [cerceve, hata] = Cerceve(m);
    if (hata) t.Kes(hata);
    TamponluOkuyucu r(std::make_shared<BellekKaynak>(std::move(cerceve)), 4096);
    auto [okunan, oHata] = Oku(r);
    if (oHata) t.Kesf("oku: %v", oHata);
    // `m` never sets JSONRPC, so the "2.0" expected here has to come from the round trip itself.
    if (okunan.Method != "ping" || okunan.Id != "7" || okunan.JSONRPC != "2.0")
        t.Kesf("beklenmeyen mesaj: %+v", okunan);
}

void TestOkuBoyutSiniri(Kontrol& t) { cerceveReddedilir(t, deneme::boyutAsimi); }

void TestOkuBaslikYok(Kontrol& t) { cerceveReddedilir(t, deneme::baslikYok); }

void TestOkuBozukJSON(Kontrol& t) { cerceveReddedilir(t, deneme::bozukJSON); }

void TestCagirYanitEslesir(Kontrol& t) {
    auto [boru1Oku, istYaz] = BoruYap();
    auto [boru2Oku, peerYaz] = BoruYap();
    auto i = Yeni(boru2Oku, istYaz);
    t.Temizlik([i] { i->Kapat(); });
    deneme::yankiBaslat(boru1Oku, peerYaz, {R"({"tamam":true})", false});
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 2s);
    // Clean-ups run last registered first, so the context is cancelled before the client is
    // closed.
    t.Temizlik(iptal);
    auto [sonuc, hata] = i->Cagir(ctx, "ping");
    if (hata) t.Kesf("cagir: %v", hata);
    if (sonuc != R"({"tamam":true})") t.Kesf("beklenmeyen sonuc: %s", sonuc);
}

void TestCagirZamanAsimi(Kontrol& t) {
    auto [boru1Oku, istYaz] = BoruYap();
    auto [boru2Oku, peerYaz] = BoruYap();
    auto i = Yeni(boru2Oku, istYaz);  // nobody reads pipe 1, nobody writes pipe 2
    t.Temizlik([i] { i->Kapat(); });
    // No reply can come, so the 50 ms deadline is what has to end the call.
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 50ms);
    t.Temizlik(iptal);
    auto [sonuc, hata] = i->Cagir(ctx, "ping");
    if (!Is(hata, ErrZamanAsimi)) t.Kesf("ErrZamanAsimi bekleniyordu, %v geldi", hata);
}

void TestBekleyenSiniriDolunca(Kontrol& t) {
    auto [boru1Oku, istYaz] = BoruYap();
    auto [boru2Oku, peerYaz] = BoruYap();
    auto i = Yeni(boru2Oku, istYaz);  // no call is ever answered
    // The 5 s outlast the 2 s allowed for the calls to become pending, so on a normal run they are
    // still waiting when Kapat ends them, and their error is ErrKapali, not ErrZamanAsimi.
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 5s);
    t.Temizlik(iptal);

    // Shared with the call threads, which outlive the check when it fails early.
    auto wg = std::make_shared<BitisSayaci>();
    // There is room for one result per thread, since nothing is taken out until all the threads
    // have finished.
    auto hatalar = std::make_shared<Kuyruk<Err>>(MaksBekleyen);
    for (int k = 0; k < MaksBekleyen; ++k) {
        // Raised before the thread starts, so that Bekle cannot find zero while a call is still to
        // report.
        wg->Ekle(1);
        std::thread([wg, i, ctx = ctx, hatalar] {
            auto [sonuc, hata] = i->Cagir(ctx, "ara");
            // The result goes in before Bitti, so once Bekle returns every result is in the queue.
            hatalar->Koy(hata);
            wg->Bitti();
        }).detach();
    }
    // The limit must be reached first; otherwise the extra call below could take a free place and
    // wait instead of being refused.
    if (!bekleyeneKadar(*i, static_cast<std::size_t>(MaksBekleyen))) t.Kes("bekleyen istekler sinira ulasmadi");

    const auto bas = Saat::now();
    auto [sonuc, hata] = i->Cagir(ctx, "ara");
    if (!Is(hata, ErrMesgul)) t.Kesf("ErrMesgul bekleniyordu, %v geldi", hata);
    // 100 ms is far below the context's 5 s, which tells an immediate refusal from a call that
    // waited.
    if (Saat::now() - bas > 100ms) t.Kesf("sinir dolunca hemen donmeliydi: %v", Saat::now() - bas);

    i->Kapat();
    wg->Bekle();
    // Ending the queue lets the loop below stop once it has drained the results, instead of
    // waiting for more.
    hatalar->Bitir();
    Err e;
    while (hatalar->Al(e) == Bekleme::Hazir)
        if (!Is(e, ErrKapali)) t.Kesf("bekleyen istek ErrKapali bekleniyordu, %v geldi", e);
}

void TestGelenIstekIsleyiciyeGider(Kontrol& t) {
    auto [boruOku, peerYaz] = BoruYap();
    auto gelen = std::make_shared<PostaKutusu<Mesaj>>();
    auto i = Yeni(boruOku, std::make_shared<AtikHedef>(), [gelen](Mesaj m) { gelen->Koy(std::move(m)); });
    t.Temizlik([i] { i->Kapat(); });

    Mesaj bildirim;
    bildirim.Method = "olay";
    bildirim.Params = R"({"x":1})";
    auto [cerceve, hata] = Cerceve(bildirim);
    if (hata) t.Kes(hata);
    // Written from a thread of its own, so a write that waits for its reader cannot hold up the
    // check, whose own wait is limited to 2 s.
    std::thread([yazan = peerYaz, cerceve = std::move(cerceve)] { yazan->Yaz(cerceve); }).detach();

    Mesaj m;
    if (gelen->Al(m, Vazgec{nullptr, nullptr, Saat::now() + 2s}) != Bekleme::Hazir) t.Kes("isleyici cagrilmadi");
    if (m.Method != "olay") t.Kesf("beklenmeyen metot: %s", m.Method);
}

void TestPeerKapaninca_BekleyenleriBitirir(Kontrol& t) {
    auto [boru1Oku, istYaz] = BoruYap();
    auto [boru2Oku, peerYaz] = BoruYap();
    auto i = Yeni(boru2Oku, istYaz);  // nobody reads pipe 1

    auto sonuc = std::make_shared<PostaKutusu<Err>>();
    std::thread([i, sonuc] {
        // This context carries no deadline, so a timeout cannot end the call in place of the
        // closed connection.
        auto [s, hata] = i->Cagir(Baglam::Arka(), "uzun");
        sonuc->Koy(hata);
    }).detach();
    // The call must be pending when the peer's output ends.
    if (!bekleyeneKadar(*i, 1)) t.Kes("istek beklemeye girmedi");
    peerYaz->Kapat();

    Err hata;
    if (sonuc->Al(hata, Vazgec{nullptr, nullptr, Saat::now() + 2s}) != Bekleme::Hazir)
        t.Kes("baglanti kapaninca bekleyen istek bitmedi");
    if (!Is(hata, ErrKapali)) t.Kesf("ErrKapali bekleniyordu, %v geldi", hata);
}

}  // namespace protokol::kontrol
