// The handshake checks and the check of replies.
#include <chrono>
#include <map>
#include <thread>

#include "kontroller.hpp"
#include "posta_kutusu.hpp"
#include "yanki_es.hpp"

namespace protokol::kontrol {

using namespace std::chrono_literals;

namespace {

// Both handshake checks: a plugin that answers with `sonuc`. Returns what
// ElSikis returned.
std::pair<std::string, Err> elSikis(Kontrol& t, std::string sonuc) {
    auto [boru1Oku, istYaz] = BoruYap();
    auto [boru2Oku, peerYaz] = BoruYap();
    auto i = Yeni(boru2Oku, istYaz);
    // Registered on the caller's handle, so the client stays open after this function returns and
    // is closed when the check ends.
    t.Temizlik([i] { i->Kapat(); });
    // The answering side is started before ElSikis sends, so that the request finds a reader.
    deneme::yankiBaslat(boru1Oku, peerYaz, {std::move(sonuc), false});
    auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 2s);
    t.Temizlik(iptal);
    return ElSikis(ctx, *i, "0.4.0");
}

}  // namespace

void TestElSikisBasarili(Kontrol& t) {
    // Protocol 2 is accepted here, while the next check sends 1 and must be refused; the name
    // returned has to be the reply's `eklenti` text.
    auto [ad, hata] = elSikis(t, R"({"protokol":2,"eklenti":"ornek"})");
    if (hata) t.Kesf("el sikisma basarisiz: %v", hata);
    if (ad != "ornek") t.Kesf("eklenti adi yanlis: %s", ad);
}

void TestElSikisUyumsuzSurum(Kontrol& t) {
    auto [ad, hata] = elSikis(t, R"({"protokol":1,"eklenti":"eski"})");
    if (!Is(hata, ErrProtokolUyumsuz)) t.Kesf("ErrProtokolUyumsuz bekleniyordu: %v", hata);
}

void TestYanitlaKarsiTarafaGider(Kontrol& t) {
    auto [peerOku, istYaz] = BoruYap();
    auto [boru2Oku, peerYaz] = BoruYap();
    auto i = Yeni(boru2Oku, istYaz);
    t.Temizlik([i] { i->Kapat(); });

    auto sonuc = std::make_shared<PostaKutusu<Mesaj>>();
    // The reader runs on its own thread because Yanitla writes to the pipe from this one. It holds
    // the pipe end and the mailbox by copy, so it may outlive the check.
    std::thread([okuyan = peerOku, sonuc] {
        TamponluOkuyucu r(okuyan, 4096);
        auto [m, hata] = Oku(r);
        sonuc->Koy(std::move(m));  // the empty record after an error
    }).detach();

    if (Err hata = i->Yanitla("42", std::map<std::string, bool>{{"izin", true}})) t.Kes(hata);

    Mesaj m;
    if (sonuc->Al(m, Vazgec{nullptr, nullptr, Saat::now() + 2s}) != Bekleme::Hazir)
        t.Kes("cevap karsi tarafa ulasmadi");
    // A failed read arrives as the empty record, so it fails here on its id rather than as a
    // timeout above.
    if (m.Id != "42" || m.Result != R"({"izin":true})") t.Kesf("beklenmeyen cevap: %+v", m);
}

}  // namespace protokol::kontrol
