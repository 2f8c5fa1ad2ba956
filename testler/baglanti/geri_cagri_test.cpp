// Handlers that call the peer back while the peer keeps any number of
// requests in flight: reading never stops while such a call waits, every
// request is answered exactly once, the handed-over messages stay within the
// byte budget, and two ends of ours calling each other back never stall.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "iki_uc.hpp"
#include "istemci_icerisi.hpp"
#include "yabanci_es.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// "geri" with params {"n": k, ...}: calls the peer's "ayar" with {"n": k}
// and answers with what came back, or with the call's error as an error
// object (code -32000).
Baglayici geriCagiran(Saat::duration sure = nobet) {
    return [sure](Istemci& i) -> Isleyici {
        return [&i, sure](Mesaj m) {
            if (m.Id.empty() || m.Method != "geri") return;
            const auto n = nlohmann::json::parse(m.Params).at("n").get<std::int64_t>();
            auto [sonuc, hata] = i.Cagir(nobetli(sure), "ayar", nlohmann::json{{"n", n}});
            if (hata) i.MutlakaYanitla(m.Id, {}, std::make_shared<const Hata>(-32000, hata.Error()));
            else i.MutlakaYanitla(m.Id, HamJSON{sonuc});
        };
    };
}

// The foreign peer answers "ayar" with its params, once `kapi` (if given)
// is open: a test holds it to order the peer's frames.
YabanciEs::Cevapla ayarVeren(std::shared_ptr<Sinyal> kapi = nullptr) {
    return [kapi](const Mesaj& istek, Mesaj& cevap) {
        if (istek.Method != "ayar") {
            cevap.Error = std::make_shared<const Hata>(KodMetotYok, "yok");
            return;
        }
        if (kapi) kapi->Bekle();
        cevap.Result = istek.Params;
    };
}

// A connection of ours with its handler on workers, facing a foreign peer
// over two in-memory pipes. Destruction ends both inputs, which ends every
// thread.
struct YabanciKarsisinda {
    YabanciKarsisinda(Baglayici baglayici, Iscilerle iscilerle, YabanciEs::Cevapla cevapla,
                      YabanciEs::BildirimAl bildirim = {}) {
        auto [o1, y1] = BoruYap();  // ours -> the peer
        auto [o2, y2] = BoruYap();  // the peer -> ours
        yazanlar = {y1, y2};
        okuyanlar = {o1, o2};
        bizim = Yeni(o2, y1, std::move(baglayici), iscilerle);
        yabanci = std::make_unique<YabanciEs>(o1, y2, std::move(cevapla), std::move(bildirim));
    }
    ~YabanciKarsisinda() {
        bizim->Kapat();
        yabanci.reset();
        for (auto& y : yazanlar) y->Kapat();
        for (auto& o : okuyanlar) o->Kapat();
    }
    std::shared_ptr<Istemci> bizim;
    std::unique_ptr<YabanciEs> yabanci;
    std::vector<std::shared_ptr<BoruYazan>> yazanlar;
    std::vector<std::shared_ptr<BoruOkuyan>> okuyanlar;
};

std::string nParams(std::int64_t n, std::size_t dolgu = 0) {
    return nlohmann::json{{"n", n}, {"dolgu", std::string(dolgu, 'x')}}.dump();
}

// What became of the peer's requests 1..adet, each "geri" with {"n": k}.
struct Sayim {
    int sonuc = 0;   // answered with {"n": k}, its own k
    int mesgul = 0;  // refused with KodMesgul
    std::vector<std::string> yanlis;  // anything else, described
};

Sayim topla(std::vector<std::shared_ptr<YabanciEs::CevapKutusu>>& kutular) {
    Sayim s;
    for (std::size_t k = 0; k < kutular.size(); ++k) {
        auto c = al(*kutular[k]);
        const std::string ad = "request " + std::to_string(k + 1) + ": ";
        if (!c) {
            s.yanlis.push_back(ad + "no answer");
        } else if (c->second) {
            s.yanlis.push_back(ad + c->second.Error());
        } else if (c->first.Error && c->first.Error->Kod == KodMesgul) {
            ++s.mesgul;
        } else if (c->first.Error) {
            s.yanlis.push_back(ad + c->first.Error->Error());
        } else if (nlohmann::json::parse(c->first.Result) != nlohmann::json{{"n", k + 1}}) {
            s.yanlis.push_back(ad + "answered " + c->first.Result);
        } else {
            ++s.sonuc;
        }
    }
    return s;
}

// A foreign peer keeps 16, 64 and 256 calls in flight (and 10,000 at the
// flood), each handled by calling it back: every one is answered with its
// own result, none twice, and the handed-over messages stay within the
// default budget.
TEST(GeriCagri, YabanciEsinCokIstegi_HepsiCevaplanir) {
    for (const int adet : {16, 64, 256, 10000}) {
        SCOPED_TRACE("in flight: " + std::to_string(adet));
        YabanciKarsisinda u(geriCagiran(), Iscilerle{}, ayarVeren());
        std::vector<std::shared_ptr<YabanciEs::CevapKutusu>> kutular;
        for (int k = 1; k <= adet; ++k) kutular.push_back(u.yabanci->Cagir("geri", nParams(k)));
        Sayim s = topla(kutular);
        EXPECT_EQ(s.sonuc, adet);
        EXPECT_EQ(s.mesgul, 0);
        EXPECT_TRUE(s.yanlis.empty()) << s.yanlis.front();
        EXPECT_EQ(u.yabanci->Beklenmeyen(), 0);
        EXPECT_LE(detail::IstemciIcerisi::IsButcesiEnCok(*u.bizim), VarsayilanIsButcesi);
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*u.bizim), 0u);
    }
}

// The budget used while callbacks wait for the peer: the requests read
// meanwhile are refused with KodMesgul, so that the callbacks' responses,
// which the peer sends after them, are read; every request gets exactly
// one answer, and the budget is never passed. With a small budget the same
// holds for a flood of 10,000.
TEST(GeriCagri, ButceDoluykenGeriCagri_IsteklerMesgulAlir) {
    struct Durum {
        int adet;
        std::size_t dolgu;
        std::size_t butce;
    };
    for (const Durum d : {Durum{40, 1000, 4 * 1024}, Durum{10000, 0, 64 * 1024}}) {
        SCOPED_TRACE("requests: " + std::to_string(d.adet) + ", budget " + std::to_string(d.butce));
        auto kapi = std::make_shared<Sinyal>();  // the peer answers callbacks once every request is sent
        YabanciKarsisinda u(geriCagiran(), Iscilerle{2, d.butce}, ayarVeren(kapi));
        std::vector<std::shared_ptr<YabanciEs::CevapKutusu>> kutular;
        for (int k = 1; k <= d.adet; ++k) kutular.push_back(u.yabanci->Cagir("geri", nParams(k, d.dolgu)));
        kapi->Kur();
        Sayim s = topla(kutular);
        EXPECT_TRUE(s.yanlis.empty()) << s.yanlis.front();
        EXPECT_EQ(s.sonuc + s.mesgul, d.adet);
        EXPECT_GT(s.sonuc, 0);
        EXPECT_GT(s.mesgul, 0) << "the budget was never reached";
        EXPECT_EQ(u.yabanci->Beklenmeyen(), 0);
        EXPECT_LE(detail::IstemciIcerisi::IsButcesiEnCok(*u.bizim), d.butce);
    }
}

// Notifications past the budget while a callback waits are not refused
// (nothing tells the peer): the reader waits for room, and the callback's
// response, behind them, comes only then; the callback ends at its call
// context, the request is still answered, and every notification is handled
// in order once room frees.
TEST(GeriCagri, ButceBildirimleDoluykenGeriCagri_BaglamindaBiter) {
    constexpr int adet = 40;
    auto kapi = std::make_shared<Sinyal>();      // holds the peer's answer to the callback
    auto bildirimKapisi = std::make_shared<Sinyal>();  // holds the first notification's handler
    auto sira = std::make_shared<Kuyruk<std::int64_t>>(adet);
    YabanciKarsisinda u(
        [bildirimKapisi, sira](Istemci& i) -> Isleyici {
            return [geri = geriCagiran(300ms)(i), bildirimKapisi, sira](Mesaj m) {
                if (!m.Id.empty()) return geri(std::move(m));
                bildirimKapisi->Bekle();
                std::int64_t n = nlohmann::json::parse(m.Params).at("n").get<std::int64_t>();
                sira->DeneKoy(n);
            };
        },
        Iscilerle{2, 4 * 1024}, ayarVeren(kapi));

    auto geriKutusu = u.yabanci->Cagir("geri", nParams(1));
    ASSERT_TRUE(olunca([&] { return detail::IstemciIcerisi::BekleyenSayisi(*u.bizim) == 1; })) << "the callback was not made";
    for (int k = 1; k <= adet; ++k) u.yabanci->Bildir("olay", nParams(k, 1000));
    kapi->Kur();

    auto c = al(*geriKutusu);
    ASSERT_TRUE(c.has_value()) << "the request was never answered";
    ASSERT_TRUE(c->first.Error) << c->first.Result;
    EXPECT_EQ(c->first.Error->Mesaj, ErrZamanAsimi.Error());
    EXPECT_LE(detail::IstemciIcerisi::IsButcesiEnCok(*u.bizim), 4u * 1024);

    bildirimKapisi->Kur();
    for (int k = 1; k <= adet; ++k) {
        auto n = al(*sira);
        ASSERT_TRUE(n.has_value()) << "notification " << k << " was lost";
        EXPECT_EQ(*n, k);
    }
    EXPECT_EQ(u.yabanci->Beklenmeyen(), 0);
}

// Two connections of ours, both with workers, calling each other with
// callbacks both ways, large and small: neither stalls the other, and every
// call gets its own answer.
TEST(GeriCagri, IkiUcIkiYonluGeriCagri_Tikanmaz) {
    // "geri" calls back "ayar" with the same params; "ayar" answers with them.
    auto baglayici = [](Istemci& i) -> Isleyici {
        return [&i](Mesaj m) {
            if (m.Id.empty()) return;
            if (m.Method == "ayar") {
                i.MutlakaYanitla(m.Id, HamJSON{m.Params});
                return;
            }
            auto [sonuc, hata] = i.Cagir(nobetli(), "ayar", HamJSON{m.Params});
            if (hata) i.MutlakaYanitla(m.Id, {}, std::make_shared<const Hata>(-32000, hata.Error()));
            else i.MutlakaYanitla(m.Id, HamJSON{sonuc});
        };
    };
    IkiUc iki(ucBagla(baglayici, Iscilerle{}), ucBagla(baglayici, Iscilerle{}));
    const auto a = iki.kopru, b = iki.eklenti;

    // Sixteen callers a side, each call answered through a callback; a
    // caller that finds the pending table full (callbacks take places too)
    // tries again, as a caller off the handler must.
    constexpr int cagiran = MaksBekleyen, tur = 12;
    std::vector<std::function<void()>> isler;
    auto hatalar = std::make_shared<std::atomic<int>>(0);
    for (auto uc : {a, b}) {
        for (int c = 0; c < cagiran; ++c) {
            isler.push_back([uc, c, hatalar] {
                for (int k = 0; k < tur; ++k) {
                    const std::string p =
                        "\"" + std::string((c + k) % 5 == 0 ? 256 * 1024 : 16, static_cast<char>('a' + c)) + "\"";
                    auto [s, e] = uc->Cagir(nobetli(), "geri", HamJSON{p});
                    while (e == ErrMesgul) {
                        std::this_thread::sleep_for(100us);
                        std::tie(s, e) = uc->Cagir(nobetli(), "geri", HamJSON{p});
                    }
                    if (e || s != p) hatalar->fetch_add(1);
                }
            });
        }
    }
    EXPECT_TRUE(hepsiBiter(isler, 60s)) << "a call stalled";
    EXPECT_EQ(hatalar->load(), 0);
}

}  // namespace
}  // namespace protokol::deneme
