// Many threads on one connection at once. Each test runs its workload on
// threads that report into a queue, and waits for the reports with a
// deadline, so a lost wake-up or a deadlock fails the test rather than
// hanging it.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "istemci_icerisi.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// How long a whole workload may take before it counts as hung.
constexpr Saat::duration yukNobeti = 60s;

// What one caller thread saw.
struct Rapor {
    int basarili = 0;
    int yanlis = 0;  // a result that was not the call's own params
    int kapali = 0;
    int mesgul = 0;
    int zamanAsimi = 0;
    int diger = 0;
    std::string ilkYanlis;
};

// The params of caller `t`'s `k`-th call; unique over the whole test.
std::string paramsOf(int t, int k) {
    return R"({"k":)" + std::to_string(k) + R"(,"s":"<)" + std::string(static_cast<std::size_t>(k % 7), 'x') +
           R"(>","t":)" + std::to_string(t) + "}";
}
// The same, as the JSON writer sends it (< and > escaped).
std::string gidenOf(int t, int k) {
    return R"({"k":)" + std::to_string(k) + R"(,"s":"\u003c)" + std::string(static_cast<std::size_t>(k % 7), 'x') +
           R"(\u003e","t":)" + std::to_string(t) + "}";
}

Rapor topla(const std::vector<Rapor>& raporlar) {
    Rapor t;
    for (const Rapor& r : raporlar) {
        t.basarili += r.basarili;
        t.yanlis += r.yanlis;
        t.kapali += r.kapali;
        t.mesgul += r.mesgul;
        t.zamanAsimi += r.zamanAsimi;
        t.diger += r.diger;
        if (t.ilkYanlis.empty()) t.ilkYanlis = r.ilkYanlis;
    }
    return t;
}

// Starts `iplik` caller threads, each making `adet` calls with `ctxYap()`'s
// context (stopping at the first ErrKapali), and sums their reports; fails
// the test and returns nothing if they do not all report within the
// watchdog.
template <class BaglamYap>
std::optional<Rapor> cagiranlar(const std::shared_ptr<Istemci>& i, int iplik, int adet, BaglamYap ctxYap) {
    auto raporlar = std::make_shared<Kuyruk<Rapor>>(static_cast<std::size_t>(iplik));
    for (int t = 0; t < iplik; ++t) {
        std::thread([i, raporlar, t, adet, ctxYap] {
            Rapor r;
            for (int k = 0; k < adet; ++k) {
                auto [ctx, iptal] = ctxYap();
                const std::string p = paramsOf(t, k);
                auto [sonuc, hata] = i->Cagir(ctx, "yanki", HamJSON{p});
                iptal();
                if (!hata) {
                    if (sonuc == gidenOf(t, k)) {
                        ++r.basarili;
                    } else if (r.yanlis++ == 0) {
                        r.ilkYanlis = p + " -> " + sonuc;
                    }
                } else if (hata == ErrKapali) {
                    ++r.kapali;
                    break;
                } else if (hata == ErrMesgul) {
                    ++r.mesgul;
                    std::this_thread::yield();
                } else if (hata == ErrZamanAsimi) {
                    ++r.zamanAsimi;
                } else {
                    ++r.diger;
                }
            }
            raporlar->DeneKoy(r);
        }).detach();
    }
    std::vector<Rapor> hepsi;
    for (int t = 0; t < iplik; ++t) {
        auto r = al(*raporlar, yukNobeti);
        if (!r) {
            ADD_FAILURE() << "only " << t << " of " << iplik << " callers finished: a call hung";
            return std::nullopt;
        }
        hepsi.push_back(*r);
    }
    return topla(hepsi);
}

// The peer answers each request with its params, those that piled up last
// first: responses come back out of order.
void karisikYankiBaslat(Hat& h) {
    yankiBaslat(h.karsiOkuyan, h.karsiYazan, YankiAyari{.sonuc = "", .karistir = true});
}

auto sonsuzBaglam() {
    return [] { return ZamanAsimiyla(Baglam::Arka(), yukNobeti); };
}

// `iplik` callers of `adet` calls each, with no deadline to speak of, on a
// connection whose peer answers out of order: no call gets another's result,
// none fails but with ErrMesgul, no entry stays and the connection stays
// open. The summed reports, for the test's own checks; nothing if a caller
// hung.
std::optional<Rapor> karisikYuk(int iplik, int adet) {
    Hat h;
    karisikYankiBaslat(h);
    auto t = cagiranlar(h.i, iplik, adet, sonsuzBaglam());
    if (!t) return t;
    EXPECT_EQ(t->yanlis, 0) << "a call got another's result: " << t->ilkYanlis;
    EXPECT_EQ(t->basarili + t->mesgul, iplik * adet);
    EXPECT_EQ(t->kapali + t->zamanAsimi + t->diger, 0);
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    EXPECT_FALSE(h.i->Bitti().Kurulu());
    return t;
}

// Race: sixteen callers share the pending table, the id counter and the
// outgoing queue while the reader thread matches responses that come back
// out of order; each call must get exactly its own params back.
TEST(Stres, OnAltiCagiranKarisikSiradaCevaplar_HerCagriKendiSonucunuAlir) {
    const auto t = karisikYuk(MaksBekleyen, 200);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->mesgul, 0) << "refused though within the pending limit";
}

// Race: more callers than the pending limit: the surplus is refused with
// ErrMesgul, never made to wait, and every call that goes through is matched.
TEST(Stres, SiniriAsanCagiranlar_ErrMesgulAlir_EslesmeBozulmaz) {
    const auto t = karisikYuk(MaksBekleyen + 8, 100);
    ASSERT_TRUE(t.has_value());
    EXPECT_GT(t->basarili, 0);
}

// Race: calls give up on short deadlines while their responses are on the
// way; a late response must be dropped, never handed to a later call.
TEST(Stres, KisaSureliCagrilar_GecCevaplarBaskasinaGitmez) {
    Hat h;
    karisikYankiBaslat(h);
    constexpr int iplik = 16, adet = 150;
    auto sayac = std::make_shared<std::atomic<int>>(0);
    const auto t = cagiranlar(h.i, iplik, adet, [sayac] {
        const int n = sayac->fetch_add(1);
        return ZamanAsimiyla(Baglam::Arka(), std::chrono::microseconds(50 + (n % 5) * 300));
    });
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->yanlis, 0) << "a late response reached another call: " << t->ilkYanlis;
    EXPECT_EQ(t->basarili + t->zamanAsimi + t->mesgul, iplik * adet);
    EXPECT_EQ(t->kapali + t->diger, 0);
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    // The connection is still sound afterwards.
    auto [sonuc, hata] = h.i->Cagir(nobetli(), "son", HamJSON{"[9]"});
    EXPECT_FALSE(hata);
    EXPECT_EQ(sonuc, "[9]");
}

// Race: Kapat in the middle of heavy traffic: every call ends, with its own
// result or with ErrKapali, and the pending table ends empty.
TEST(Stres, YogunTrafikteKapat_HerCagriBiter) {
    for (int tur = 0; tur < 3; ++tur) {
        Hat h;
        karisikYankiBaslat(h);
        // Closed once the callers have begun a few thousand calls between
        // them: in the middle of the traffic, however fast the machine.
        constexpr int kapanistanOnce = 2000;
        auto baslanan = std::make_shared<std::atomic<int>>(0);
        auto trafikte = std::make_shared<Sinyal>();
        std::thread([i = h.i, trafikte] {
            trafikte->BekleKadar(Saat::now() + nobet);
            i->Kapat();
        }).detach();
        constexpr int iplik = 16, adet = 1000000;  // far more than are begun before the close
        const auto t = cagiranlar(h.i, iplik, adet, [baslanan, trafikte] {
            if (baslanan->fetch_add(1) + 1 == kapanistanOnce) trafikte->Kur();
            return IptalIle(Baglam::Arka());
        });
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->yanlis, 0) << t->ilkYanlis;
        EXPECT_EQ(t->kapali, iplik) << "each caller should have run into the close once";
        EXPECT_EQ(t->mesgul + t->zamanAsimi + t->diger, 0);
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
    }
}

// Race: both directions at once: the peer's requests reach the handler,
// which answers with Yanitla from the reader thread, while the callers'
// requests and the replies share the outgoing queue.
TEST(Stres, IkiYonluTrafik) {
    auto yanitlaHatasi = std::make_shared<std::atomic<int>>(0);
    Hat h([yanitlaHatasi](Istemci& i) -> Isleyici {
        return [&i, yanitlaHatasi](Mesaj m) {
            if (i.Yanitla(m.Id, HamJSON{m.Params})) yanitlaHatasi->fetch_add(1);
        };
    });

    // The peer: answers the connection's requests with their params, and
    // keeps one request of its own in flight at a time, checking each reply.
    constexpr int karsiAdet = 300;
    auto karsiSonuc = std::make_shared<PostaKutusu<int>>();
    std::thread([r = h.karsiOkuyan, w = h.karsiYazan, karsiSonuc] {
        int dogru = 0, gonderilen = 0;
        auto gonder = [&] {
            ++gonderilen;
            const std::string id = "\"k" + std::to_string(gonderilen) + "\"";
            return w->Yaz(istekCercevesi(id, "geri", "[" + std::to_string(gonderilen) + "]")).second;
        };
        if (gonder()) return;
        for (;;) {
            auto [govde, hata] = govdeOku(*r);
            if (hata) break;
            Mesaj m = coz(govde);
            if (!m.Method.empty()) {
                if (w->Yaz(cevapCercevesi(m.Id, m.Params)).second) break;
                continue;
            }
            // A reply to our own request.
            if (m.Id == "\"k" + std::to_string(gonderilen) + "\"" &&
                m.Result == "[" + std::to_string(gonderilen) + "]")
                ++dogru;
            if (gonderilen == karsiAdet) {
                karsiSonuc->DeneKoy(dogru);
                continue;
            }
            if (gonder()) break;
        }
        karsiSonuc->DeneKoy(-1);
    }).detach();

    constexpr int iplik = 8, adet = 200;
    const auto t = cagiranlar(h.i, iplik, adet, sonsuzBaglam());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->yanlis, 0) << t->ilkYanlis;
    EXPECT_EQ(t->basarili, iplik * adet);
    auto dogru = al(*karsiSonuc, yukNobeti);
    ASSERT_TRUE(dogru.has_value()) << "the peer's own requests were not all answered";
    EXPECT_EQ(*dogru, karsiAdet);
    EXPECT_EQ(yanitlaHatasi->load(), 0);
    EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*h.i), 0u);
}

}  // namespace
}  // namespace protokol::deneme
