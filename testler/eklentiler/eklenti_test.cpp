// The example plugins run as child processes, spoken to over OS pipes:
// a flood of pipelined requests is answered in full, and a reply that cannot
// be sent as it is still gets an answer.
#include <gtest/gtest.h>


#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kuyruk.hpp"
#include "protokol/protokol.hpp"
#include "protokol/surec.hpp"

namespace {

using namespace protokol;
using namespace std::chrono_literals;

class EklentiSureci : public testing::Test {
protected:
    // Starts the plugin as this build can: under the emulator in a cross build.
    void Baslat(const char* program) {
        SurecAyarlari a{.argv = {EKLENTI_ONEKI}, .hataCiktisiPaylasilir = true};
        a.argv.emplace_back(program);
        auto [s, hata] = Surec::Baslat(a);
        ASSERT_FALSE(hata) << hata.Error();
        surec = std::move(s);
    }
    // Closes the plugin's input; it must then end by itself, with status 0.
    void Bitir() {
        surec->GirdiyiKapat();
        auto durum = surec->Bekle(10s);
        if (!durum) surec->Oldur();
        ASSERT_TRUE(durum.has_value()) << "the plugin did not end after its input closed";
        EXPECT_EQ(durum->Metin(), "exit status 0");
    }
    std::unique_ptr<Surec> surec;  // ended, if still running, when the test ends
};

std::string istek(int id, std::string_view metot, std::string_view params) {
    Mesaj m;
    m.Id = std::to_string(id);
    m.Method = metot;
    m.Params = params;
    return Cerceve(m).first;
}

// What another implementation's bridge does: 10,000 requests written 100 to
// a write, without waiting for any reply, while another thread reads. Every
// id comes back exactly once with its own params.
TEST_F(EklentiSureci, OrnekEklenti_SelHalindeOnBinIstek_HepsiYanitlanir) {
    ASSERT_NO_FATAL_FAILURE(Baslat(ORNEK_EKLENTI));
    constexpr int adet = 10000;
    auto bitti = std::make_shared<Kuyruk<int>>(2);
    std::thread([fd = surec->Girdi(), bitti] {
        FdHedef w(fd);
        std::string parti;
        for (int k = 1; k <= adet; ++k) {
            parti += istek(k, "yankila", "[" + std::to_string(k) + "]");
            if (k % 100 == 0) {
                if (w.Yaz(parti).second) break;
                parti.clear();
            }
        }
        int bir = 1;
        bitti->DeneKoy(bir);
    }).detach();
    auto kez = std::make_shared<std::vector<int>>(adet + 1, 0);
    std::thread([fd = surec->Cikti(), bitti, kez] {
        TamponluOkuyucu r(std::make_shared<FdKaynak>(fd));
        for (int n = 0; n < adet; ++n) {
            auto [m, hata] = Oku(r);
            if (hata) break;
            const int id = std::atoi(m.Id.c_str());
            if (id >= 1 && id <= adet && m.Result == "[" + m.Id + "]") ++(*kez)[static_cast<std::size_t>(id)];
        }
        int bir = 1;
        bitti->DeneKoy(bir);
    }).detach();
    int x = 0;
    const auto son = Saat::now() + 120s;
    for (int k = 0; k < 2; ++k) ASSERT_EQ(bitti->Al(x, Vazgec{nullptr, nullptr, son}), Bekleme::Hazir) << "flood hung";
    int eksik = 0;
    for (int k = 1; k <= adet; ++k) eksik += (*kez)[static_cast<std::size_t>(k)] != 1;
    EXPECT_EQ(eksik, 0) << "ids not answered exactly once";
    Bitir();
}

// A connection of ours as the bridge; the plugin's answers to calls.
struct Cevap {
    std::string sonuc;
    std::shared_ptr<const Hata> hata;
};

// The plugin's output as the connection reads it. Its destructor runs once
// the connection's reader has let go of it, after its last read: then, and
// only then, the descriptor may be closed.
class IzlenenKaynak final : public Kaynak {
public:
    IzlenenKaynak(int fd, std::shared_ptr<std::promise<void>> birakti) : ic_(fd), birakti_(std::move(birakti)) {}
    ~IzlenenKaynak() override { birakti_->set_value(); }
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override { return ic_.Oku(tampon); }

private:
    FdKaynak ic_;
    std::shared_ptr<std::promise<void>> birakti_;
};

class Kopru {
public:
    explicit Kopru(Surec& s)
        : birakti_(std::make_shared<std::promise<void>>()),
          okuyucuBitti_(birakti_->get_future().share()),
          i_(Yeni(std::make_shared<IzlenenKaynak>(s.Cikti(), birakti_), std::make_shared<FdHedef>(s.Girdi()))) {}
    ~Kopru() {
        i_->Kapat();
        EXPECT_TRUE(i_->YazmaBitti().BekleSure(10s)) << "the writer thread did not end";
    }
    // Ready once the connection's reader has let go of the plugin's output,
    // having read its end: the pipes may be closed only after that.
    std::shared_future<void> OkuyucuBitti() const { return okuyucuBitti_; }
    Cevap Cagir(std::string_view metot, std::string_view params) {
        auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), 30s);
        auto [sonuc, hata] = i_->Cagir(ctx, metot, HamJSON{params});
        iptal();
        EXPECT_TRUE(!hata || hata.As<Hata>()) << metot << ": " << hata.Error();
        return {std::move(sonuc), hata.As<Hata>()};
    }

private:
    std::shared_ptr<std::promise<void>> birakti_;
    std::shared_future<void> okuyucuBitti_;
    std::shared_ptr<Istemci> i_;
};

// The guide's plugin adds two numbers whose sum overflows to infinity, which
// JSON cannot carry: it answers -32603 and goes on serving.
TEST_F(EklentiSureci, RehberEklenti_SonsuzToplam_IcHataIleYanitlar) {
    ASSERT_NO_FATAL_FAILURE(Baslat(REHBER_EKLENTI));
    std::shared_future<void> okuyucuBitti;
    {
        Kopru k(*surec);
        okuyucuBitti = k.OkuyucuBitti();
        Cevap c = k.Cagir("topla", R"({"a":1e308,"b":1e308})");
        ASSERT_NE(c.hata, nullptr) << "answered " << c.sonuc;
        EXPECT_EQ(c.hata->Kod, KodIcHata);
        EXPECT_EQ(k.Cagir("topla", R"({"a":2,"b":3})").sonuc, "5");
        c = k.Cagir("yok_boyle", "{}");
        ASSERT_NE(c.hata, nullptr);
        EXPECT_EQ(c.hata->Kod, KodMetotYok);
    }
    Bitir();
    ASSERT_EQ(okuyucuBitti.wait_for(10s), std::future_status::ready) << "the connection's reader did not end";
}

// 700 KB of '<' echoed back grows to 4.2 MB as each becomes \u003c: over the
// limit, so the example plugin answers -32603 and goes on serving. The
// request is written raw, as a bridge that does not escape '<' sends it.
TEST_F(EklentiSureci, OrnekEklenti_KacisIleSiniriAsanYanki_IcHataIleYanitlar) {
    ASSERT_NO_FATAL_FAILURE(Baslat(ORNEK_EKLENTI));
    FdHedef w(surec->Girdi());
    const std::string govde =
        R"({"jsonrpc":"2.0","id":1,"method":"yankila","params":")" + std::string(700 * 1000, '<') + "\"}";
    ASSERT_FALSE(w.Yaz("Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + govde).second);
    ASSERT_FALSE(w.Yaz(istek(2, "yankila", "[1,2]")).second);
    // The plugin handles requests side by side: the replies come in any order.
    TamponluOkuyucu r(std::make_shared<FdKaynak>(surec->Cikti()));
    std::map<std::string, Mesaj> cevaplar;
    for (int k = 0; k < 2; ++k) {
        auto [m, hata] = Oku(r);
        ASSERT_FALSE(hata) << hata.Error();
        cevaplar[m.Id] = m;
    }
    ASSERT_EQ(cevaplar.count("1"), 1u);
    ASSERT_NE(cevaplar["1"].Error, nullptr) << "answered " << cevaplar["1"].Result.size() << " bytes";
    EXPECT_EQ(cevaplar["1"].Error->Kod, KodIcHata);
    EXPECT_EQ(cevaplar["2"].Result, "[1,2]");
    Bitir();
}

}  // namespace
