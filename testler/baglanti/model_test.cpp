// A randomized model of the dispatch with workers. Each run draws, from its
// seed: the workers and the byte budget; a foreign peer's requests, many in
// flight, whose handlers answer, call the peer back, sleep, or answer and
// then throw; notifications among them, some of whose handlers throw; calls
// of our own to the peer from two threads; read and write sizes; and
// whether the run ends normally, by our `Kapat`, or by the peer ending its
// output, and when. After each run:
//   - every request of the peer got exactly one outcome: its own answer, a
//     refusal (KodMesgul), or, after a close, the end of the peer's input;
//     never a second answer. With a small budget and notifications, a
//     callback may end at its call context (notifications past the budget
//     hold back the response it waits for; see Iscilerle): its request is
//     then answered with that error;
//   - every call of ours returned, with its own answer unless closed;
//   - the notifications handled are 1, 2, 3, ... in order, all of them
//     unless closed;
//   - nothing stalled past the watchdog, and once the streams end no thread
//     holds the connection;
//   - the handed-over messages never held more than the budget (or one
//     message, when it alone is larger).
// The seeds are a fixed list plus a few random ones, each printed when its
// run fails; PROTOKOL_MODEL_TOHUM=N runs seed N alone.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "istemci_icerisi.hpp"
#include "parcali_akis.hpp"
#include "yabanci_es.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

enum class Kapanis { Yok, Biz, Yabanci };

// The smaller of the two largest pieces a read or write may be. Under an
// emulator every piece is a slow hand-over between threads, and the peer's
// answers to callbacks queue behind all it was told to send: 16-byte pieces
// there take longer than a callback's context.
#if defined(PROTOKOL_OYKUNUCUDE)
constexpr std::size_t enKucukParca = 256;
#else
constexpr std::size_t enKucukParca = 16;
#endif

struct Plan {
    std::size_t isci;
    std::size_t butce;
    int istek;
    int bildirim;
    int bizimCagri;  // per calling thread
    std::size_t parca;  // the largest read or write, in bytes
    Kapanis kapanis;
    int kapanisAdimi;  // the step before which the run is closed
    std::size_t enBuyukDolgu;
    // Notifications can use the budget up while a callback waits: calls
    // then may end at their context, kept short for it.
    bool bildirimTikar;
    Saat::duration cagriSuresi;
};

Plan planYap(std::mt19937_64& rng) {
    auto sec = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    Plan p{};
    p.isci = static_cast<std::size_t>(sec(1, 4));
    const std::size_t butceler[] = {2 * 1024, 16 * 1024, VarsayilanIsButcesi};
    p.butce = butceler[sec(0, 2)];
    p.istek = sec(20, 300);
    p.bildirim = sec(0, 100);
    p.bizimCagri = sec(0, 20);
    p.parca = sec(0, 1) ? enKucukParca : 4096;
    const int k = sec(0, 9);
    p.kapanis = k < 6 ? Kapanis::Yok : (k < 8 ? Kapanis::Biz : Kapanis::Yabanci);
    p.kapanisAdimi = sec(0, p.istek + p.bildirim);
    p.enBuyukDolgu = 3000;
    p.bildirimTikar = p.bildirim > 0 && p.butce < VarsayilanIsButcesi;
    p.cagriSuresi = p.bildirimTikar ? Saat::duration(300ms) : nobet;
    return p;
}

// The handler of our end: requests carry what to do in their params
// ({"n": k, "e": action, "u": microseconds}); notifications carry {"n": k}
// and are recorded in the order handled.
struct Bizim {
    std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::int64_t>> bildirimler = std::make_shared<std::vector<std::int64_t>>();

    Baglayici baglayici(Saat::duration cagriSuresi) const {
        return [mu = mu, bildirimler = bildirimler, cagriSuresi](Istemci& i) -> Isleyici {
            return [&i, mu, bildirimler, cagriSuresi](Mesaj m) {
                const auto p = nlohmann::json::parse(m.Params);
                const auto n = p.at("n").get<std::int64_t>();
                const std::string e = p.value("e", "");
                if (m.Id.empty()) {
                    {
                        std::lock_guard<std::mutex> kilit(*mu);
                        bildirimler->push_back(n);
                    }
                    if (e == "at") throw std::runtime_error("bildirim isleyicisi atti");
                    return;
                }
                const nlohmann::json cevap{{"n", n}};
                if (e == "geri") {
                    auto [s, h] = i.Cagir(nobetli(cagriSuresi), "ayar", cevap);
                    if (h) i.MutlakaYanitla(m.Id, {}, std::make_shared<const Hata>(-32000, h.Error()));
                    else i.MutlakaYanitla(m.Id, HamJSON{s});
                    return;
                }
                if (e == "uyu") std::this_thread::sleep_for(std::chrono::microseconds(p.value("u", 0)));
                i.MutlakaYanitla(m.Id, cevap);
                if (e == "at") throw std::runtime_error("istek isleyicisi atti");
            };
        };
    }
};

void calistir(std::uint64_t tohum) {
    std::mt19937_64 rng(tohum);
    const Plan p = planYap(rng);
    SCOPED_TRACE(::testing::Message() << "seed " << tohum << " (rerun with PROTOKOL_MODEL_TOHUM=" << tohum
                                      << "): workers " << p.isci << ", budget " << p.butce << ", requests "
                                      << p.istek << ", notifications " << p.bildirim << ", pieces " << p.parca
                                      << ", close " << static_cast<int>(p.kapanis) << " at " << p.kapanisAdimi);
    const Zaman son = Saat::now() + 30s;  // the watchdog
    auto kalan = [&] { return std::max<Saat::duration>(son - Saat::now(), 0s); };

    const auto bizden = BoruYap();  // ours -> the peer
    const auto bize = BoruYap();    // the peer -> ours
    const auto& o1 = bizden.first;
    const auto& y1 = bizden.second;
    const auto& o2 = bize.first;
    const auto& y2 = bize.second;
    Bizim bizim;
    std::weak_ptr<Istemci> zayif;
    auto i = Yeni(std::make_shared<ParcaliKaynak>(o2, rng(), p.parca),
                  std::make_shared<ParcaliHedef>(y1, rng(), p.parca), bizim.baglayici(p.cagriSuresi), Iscilerle{p.isci, p.butce});
    zayif = i;
    auto yabanci = std::make_unique<YabanciEs>(
        std::make_shared<ParcaliKaynak>(o1, rng(), p.parca), std::make_shared<ParcaliHedef>(y2, rng(), p.parca),
        [](const Mesaj& istek, Mesaj& cevap) { cevap.Result = istek.Params; });

    // Our own calls, from two threads.
    auto bizimSonuc = std::make_shared<std::atomic<int>>(0);
    auto bizimYanlis = std::make_shared<std::atomic<int>>(0);
    std::vector<std::function<void()>> cagiranlar;
    for (int c = 0; c < 2; ++c) {
        cagiranlar.push_back([i, c, p, bizimSonuc, bizimYanlis] {
            for (int k = 0; k < p.bizimCagri; ++k) {
                const std::string params = nlohmann::json{{"n", -(c * 1000 + k)}}.dump();
                auto [s, e] = i->Cagir(nobetli(p.cagriSuresi), "ayar", HamJSON{params});
                // Handlers' callbacks may hold every pending place: off the
                // handler a full table refuses at once, and the caller retries.
                while (e == ErrMesgul) {
                    std::this_thread::sleep_for(100us);
                    std::tie(s, e) = i->Cagir(nobetli(p.cagriSuresi), "ayar", HamJSON{params});
                }
                if (!e && s == params) bizimSonuc->fetch_add(1);
                else if (!e || (e != ErrKapali && !(p.bildirimTikar && e == ErrZamanAsimi))) bizimYanlis->fetch_add(1);
            }
        });
    }
    auto bizimBitti = std::make_shared<std::atomic<bool>>(false);
    std::thread([cagiranlar = std::move(cagiranlar), bizimBitti] {
        bizimBitti->store(hepsiBiter(cagiranlar, 30s));
    }).detach();
    i.reset();

    // The peer's steps: requests and notifications, shuffled, numbered in
    // the order they are sent.
    std::vector<bool> adimlar(static_cast<std::size_t>(p.istek), true);
    adimlar.resize(static_cast<std::size_t>(p.istek + p.bildirim), false);
    std::shuffle(adimlar.begin(), adimlar.end(), rng);
    const char* eylemler[] = {"yanitla", "geri", "uyu", "at"};
    std::vector<std::shared_ptr<YabanciEs::CevapKutusu>> kutular;
    int bildirimNo = 0;
    auto ucuKapat = [&] {
        if (p.kapanis == Kapanis::Biz) {
            if (auto c = zayif.lock()) c->Kapat();
        } else {
            y2->Kapat();  // the peer's output ends: our reader reads its end
        }
    };
    for (std::size_t a = 0; a < adimlar.size(); ++a) {
        if (p.kapanis != Kapanis::Yok && static_cast<int>(a) == p.kapanisAdimi) {
            ucuKapat();
            break;
        }
        const std::size_t dolgu = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? p.enBuyukDolgu : 0;
        if (adimlar[a]) {
            const int e = std::uniform_int_distribution<int>(0, 3)(rng);
            nlohmann::json params{{"n", kutular.size() + 1},
                                  {"e", eylemler[e]},
                                  {"u", std::uniform_int_distribution<int>(0, 2000)(rng)},
                                  {"d", std::string(dolgu, 'x')}};
            kutular.push_back(yabanci->Cagir("is", params.dump()));
        } else {
            ++bildirimNo;
            const bool at = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
            yabanci->Bildir("olay", nlohmann::json{{"n", bildirimNo}, {"e", at ? "at" : ""},
                                                    {"d", std::string(dolgu, 'x')}}
                                        .dump());
        }
        if (std::uniform_int_distribution<int>(0, 15)(rng) == 0) std::this_thread::yield();
    }
    const bool kapandi = p.kapanis != Kapanis::Yok && p.kapanisAdimi < static_cast<int>(adimlar.size());
    if (p.kapanis != Kapanis::Yok && !kapandi) ucuKapat();  // the close comes after the last step
    if (p.kapanis != Kapanis::Yok) y1->Kapat();  // ends the peer's input: what it still waits for fails

    // Every request of the peer: exactly one outcome.
    int cevap = 0, mesgul = 0, suresinde_ = 0;
    for (std::size_t k = 0; k < kutular.size(); ++k) {
        auto c = al(*kutular[k], kalan());
        ASSERT_TRUE(c.has_value()) << "request " << k + 1 << " got no outcome: a stall";
        if (c->second) {
            EXPECT_TRUE(p.kapanis != Kapanis::Yok) << "request " << k + 1 << ": " << c->second.Error();
            continue;
        }
        if (c->first.Error && c->first.Error->Kod == KodMesgul) {
            ++mesgul;
            continue;
        }
        if (c->first.Error) {
            // A callback cut short by the close, or ended at its context.
            const bool suresinde = p.bildirimTikar && c->first.Error->Mesaj == ErrZamanAsimi.Error();
            EXPECT_TRUE(p.kapanis != Kapanis::Yok || suresinde)
                << "request " << k + 1 << ": " << c->first.Error->Error();
            if (suresinde) ++suresinde_;
            continue;
        }
        EXPECT_EQ(nlohmann::json::parse(c->first.Result), (nlohmann::json{{"n", k + 1}}))
            << "request " << k + 1 << " got another's answer";
        ++cevap;
    }
    EXPECT_EQ(yabanci->Beklenmeyen(), 0) << "a request was answered twice, or under an id never sent";
    if (p.kapanis == Kapanis::Yok) {
        EXPECT_EQ(cevap + mesgul + suresinde_, p.istek);
    }
    if (p.butce == VarsayilanIsButcesi) {
        EXPECT_EQ(mesgul, 0) << "refused within the default budget";
    }

    // Our calls all returned.
    ASSERT_TRUE(olunca([&] { return bizimBitti->load(); }, kalan())) << "a call of ours stalled";
    EXPECT_EQ(bizimYanlis->load(), 0);
    if (p.kapanis == Kapanis::Yok) {
        if (!p.bildirimTikar) {
            EXPECT_EQ(bizimSonuc->load(), 2 * p.bizimCagri);
        }
    }

    // The notifications, in order, all of them unless closed.
    std::vector<std::int64_t> gorulen;
    ASSERT_TRUE(olunca(
        [&] {
            std::lock_guard<std::mutex> kilit(*bizim.mu);
            gorulen = *bizim.bildirimler;
            return p.kapanis != Kapanis::Yok || gorulen.size() == static_cast<std::size_t>(bildirimNo);
        },
        kalan()))
        << "notifications lost: " << gorulen.size() << " of " << bildirimNo;
    for (std::size_t k = 0; k < gorulen.size(); ++k)
        ASSERT_EQ(gorulen[k], static_cast<std::int64_t>(k + 1)) << "notification order broken";

    if (auto c = zayif.lock()) {
            EXPECT_LE(detail::IstemciIcerisi::IsButcesiEnCok(*c), std::max(p.butce, p.enBuyukDolgu + 1024));
        c->Kapat();
        EXPECT_EQ(detail::IstemciIcerisi::BekleyenSayisi(*c), 0u);
    }
    yabanci.reset();
    y1->Kapat();
    y2->Kapat();
    o1->Kapat();
    EXPECT_TRUE(olunca([&] { return zayif.expired(); }, kalan())) << "a thread still holds the connection";
}

TEST(Model, RastgeleSiralamalar_DegismezlerTutar) {
    std::vector<std::uint64_t> tohumlar;
    if (const char* t = std::getenv("PROTOKOL_MODEL_TOHUM")) {
        tohumlar.push_back(std::strtoull(t, nullptr, 10));
    } else {
        for (std::uint64_t t = 1; t <= 24; ++t) tohumlar.push_back(t);
        std::random_device rd;
        for (int k = 0; k < 3; ++k) tohumlar.push_back((static_cast<std::uint64_t>(rd()) << 32) | rd());
    }
    for (const std::uint64_t t : tohumlar) {
        calistir(t);
        if (HasFailure()) {
            std::printf("model run failed with seed %llu\n", static_cast<unsigned long long>(t));
            return;
        }
    }
}

}  // namespace
}  // namespace protokol::deneme
