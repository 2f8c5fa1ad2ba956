// The plugin's description the host writes for a watcher program: what is
// read back is what was written, and what is no description is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gozcu_tarifi.hpp"

namespace barindirici_test {
namespace {

using protokol::detail::Cocuk;

std::vector<std::string> dizi(char* const* v) {
    std::vector<std::string> r;
    for (; *v != nullptr; ++v) r.emplace_back(*v);
    return r;
}

// The description without its length, as the watcher reads it.
std::string govde(const std::string& tarif) {
    std::uint32_t boy;
    std::memcpy(&boy, tarif.data(), sizeof boy);
    EXPECT_EQ(boy, tarif.size() - sizeof boy);
    return tarif.substr(sizeof boy);
}

TEST(GozcuTarifi, YazilanOkunur) {
    char a0[] = "/bin/eklenti", a1[] = "", a2[] = "iki kelime";
    char* argv[] = {a0, a1, a2, nullptr};
    char e0[] = "A=1", e1[] = "BOS=";
    char* envp[] = {e0, e1, nullptr};
    char* bosOrtam[] = {nullptr};
    struct Durum {
        const char* ad;
        const char* dizin;
        char** envp;
        int sinirSayisi;
    };
    const char* yollar[] = {"/usr", "/tmp/bir dizin"};
    const char turler[] = {'o', 'y'};
    const std::uint16_t portlar[] = {80, 65535};
    for (const Durum& d : {Durum{"all fields", "/tmp/bir dizin", envp, 2}, Durum{"no directory, environment, limits", nullptr, bosOrtam, 0}}) {
        SCOPED_TRACE(d.ad);
        Cocuk c{};
        c.yol = "/bin/eklenti";
        c.argv = argv;
        c.envp = d.envp;
        c.dizin = d.dizin;
        c.sinirSayisi = d.sinirSayisi;
        c.sinirlar[0] = {RLIMIT_CPU, {5, 6}};
        c.sinirlar[1] = {RLIMIT_NOFILE, {RLIM_INFINITY, RLIM_INFINITY}};
        const int kural = d.sinirSayisi;  // rules and ports in the first case only
        c.yalitim = {protokol::detail::yalitimAcik | protokol::detail::agPortlar, 4, kural, yollar, turler, kural, portlar};
        std::string metin = govde(protokol::detail::TarifYaz(c, "anahtar"));
        {
            std::string baska = metin;
            Cocuk o{};
            protokol::detail::OkunanTarif yer;
            EXPECT_FALSE(protokol::detail::TarifOku(baska, "baska", o, yer)) << "another watcher's key";
        }
        Cocuk o{};
        protokol::detail::OkunanTarif yer;
        ASSERT_TRUE(protokol::detail::TarifOku(metin, "anahtar", o, yer));
        EXPECT_EQ(o.yalitim.bayrak, c.yalitim.bayrak);
        EXPECT_EQ(o.yalitim.landlockSiniri, 4);
        ASSERT_EQ(o.yalitim.kuralSayisi, kural);
        ASSERT_EQ(o.yalitim.portSayisi, kural);
        for (int k = 0; k < kural; ++k) {
            EXPECT_STREQ(o.yalitim.kuralYollari[k], yollar[k]);
            EXPECT_EQ(o.yalitim.kuralTurleri[k], turler[k]);
            EXPECT_EQ(o.yalitim.portlar[k], portlar[k]);
        }
        EXPECT_STREQ(o.yol, c.yol);
        if (d.dizin == nullptr) EXPECT_EQ(o.dizin, nullptr);
        else EXPECT_STREQ(o.dizin, d.dizin);
        EXPECT_EQ(dizi(o.argv), dizi(argv));
        EXPECT_EQ(dizi(o.envp), dizi(d.envp));
        ASSERT_EQ(o.sinirSayisi, d.sinirSayisi);
        for (int k = 0; k < d.sinirSayisi; ++k) {
            EXPECT_EQ(o.sinirlar[k].kaynak, c.sinirlar[k].kaynak);
            EXPECT_EQ(o.sinirlar[k].deger.rlim_cur, c.sinirlar[k].deger.rlim_cur);
            EXPECT_EQ(o.sinirlar[k].deger.rlim_max, c.sinirlar[k].deger.rlim_max);
        }
    }
}

TEST(GozcuTarifi, TarifOlmayanReddedilir) {
    using namespace std::string_literals;
    // The key, then the program and its directory; the isolation's fields
    // (flags, cap, rules, ports) come after the limits.
    const std::string k = "a\0/bin/x\0\0"s;
    const std::string y = "0\0"s "0\0"s "0\0"s "0\0"s;
    const std::string durumlar[] = {
        ""s,
        "a\0/bin/x\0"s,                             // no directory, no counts
        k + "0\0"s + y + "1\0"s "/bin/x"s,          // the last field not ended
        k + "x\0"s + y + "1\0"s "/bin/x\0"s,        // a count that is no number
        k + "7\0"s + y + "1\0"s "/bin/x\0"s,        // more limits than there are
        k + "1\0"s "0\0"s "1\0"s,                   // a limit's fields missing
        k + "0\0"s + y + "0\0"s,                    // no arguments
        k + "0\0"s + y + "3\0"s "/bin/x\0"s,        // fewer arguments than counted
        k + "0\0"s + y + "-1\0"s "/bin/x\0"s,       // a negative count
        k + "0\0"s "0\0"s "0\0"s "1\0"s "q\0"s "/usr\0"s "0\0"s "1\0"s "/bin/x\0"s,  // a rule of no kind
        k + "0\0"s "0\0"s "0\0"s "5\0"s "o\0"s "/usr\0"s "0\0"s "1\0"s "/bin/x\0"s,  // more rules than there are
        k + "0\0"s "0\0"s "0\0"s "0\0"s "1\0"s "65536\0"s "1\0"s "/bin/x\0"s,          // a port past 65535
        "b\0/bin/x\0\0"s "0\0"s + y + "1\0"s "/bin/x\0"s,  // another key
    };
    for (const std::string& d : durumlar) {
        std::string metin = d;
        Cocuk c{};
        protokol::detail::OkunanTarif yer;
        EXPECT_FALSE(protokol::detail::TarifOku(metin, "a", c, yer)) << testing::PrintToString(d);
    }
}

}  // namespace
}  // namespace barindirici_test
