// Arrays and objects are scanned through 64-byte blocks of bit masks, or
// byte by byte in short inputs. These tests move every kind of token, string
// and fault across block boundaries, through both scans, and hold each
// instruction set's classifier to the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/sinifla.hpp"
#include "json/tarayici.hpp"
#include "json/yazici.hpp"

namespace protokol::deneme {
namespace {

bool siniflarAyni(const json::ic::HamSiniflar& a, const json::ic::HamSiniflar& b) {
    return a.tirnak == b.tirnak && a.ters == b.ters && a.bosluk == b.bosluk && a.yapi == b.yapi &&
           a.kontrol == b.kontrol && a.ozel == b.ozel;
}

TEST(Bloklar, SiniflayicilarTasinabilirIleAyni) {
    const auto turler = json::ic::calisabilenSiniflayicilar();
    ASSERT_FALSE(turler.empty());
    const json::ic::Siniflayici tasinabilir = turler.back().sinifla;
    std::vector<std::string> bloklar;
    // Every byte value once, then random blocks rich in the bytes that matter.
    std::string hepsi;
    for (int b = 0; b < 256; ++b) hepsi.push_back(static_cast<char>(b));
    for (int k = 0; k < 4; ++k) bloklar.push_back(hepsi.substr(64 * k, 64));
    const std::string sik = "\"\\ \t\n\r{}[]:,<>&\xE2\x01\x1F\x20\x7F\x80\xFF;{|}[\\]\x5B\x7B\x1B\x3B";
    std::mt19937 rnd(7);
    for (int n = 0; n < 2000; ++n) {
        std::string b(64, '\0');
        for (char& c : b) c = rnd() % 3 == 0 ? static_cast<char>(rnd()) : sik[rnd() % sik.size()];
        bloklar.push_back(b);
    }
    for (const auto& tur : turler) {
        SCOPED_TRACE(tur.ad);
        int farkli = 0;
        for (const auto& b : bloklar) {
            // The whole block, and its first n bytes alone in an allocation of
            // exactly n bytes, so that a read past them is caught by ASan.
            farkli += !siniflarAyni(tur.sinifla(b.data(), 64), tasinabilir(b.data(), 64));
            const int n = 1 + static_cast<int>(rnd() % 64);
            const auto kisa = std::make_unique<char[]>(static_cast<std::size_t>(n));
            std::copy_n(b.data(), n, kisa.get());
            farkli += !siniflarAyni(tur.sinifla(kisa.get(), n), tasinabilir(b.data(), n));
        }
        EXPECT_EQ(farkli, 0);
    }
    // The portable classifier itself, on bytes whose classes are known.
    const std::string bilinen = std::string("\"\\ \t{]:,<&\x01\xE2") + std::string(52, 'a');
    json::ic::HamSiniflar s = tasinabilir(bilinen.data(), 64);
    EXPECT_EQ(s.tirnak, 0b1u);
    EXPECT_EQ(s.ters, 0b10u);
    EXPECT_EQ(s.bosluk, 0b1100u);
    EXPECT_EQ(s.yapi, 0b11110000u);
    EXPECT_EQ(s.kontrol, 0b10000001000u);
    EXPECT_EQ(s.ozel, 0b101100000000u);
    // Past n, white space and nothing else.
    s = tasinabilir(bilinen.data(), 3);
    EXPECT_EQ(s.bosluk, ~std::uint64_t{0} << 2);
    EXPECT_EQ(s.yapi | s.kontrol | s.ozel, 0u);
}

struct Parca {
    std::string metin;
    std::string sikisik;  // empty: the element is malformed
};

// Elements of an array, with their compacted form.
const std::vector<Parca>& parcalar() {
    static const std::vector<Parca> p = {
        {R"("abc")", R"("abc")"},
        {R"(" a  b ")", R"(" a  b ")"},
        {R"("a\"b")", R"("a\"b")"},
        {R"("a\\")", R"("a\\")"},
        {R"("\\\"")", R"("\\\"")"},
        {R"("\u00e9x\/")", R"("\u00e9x\/")"},
        {R"("\u00g1")", ""},
        {R"("\q")", ""},
        {"\"a\x01b\"", ""},
        {"\"a\tb\"", ""},
        {R"("<>&")", R"("\u003c\u003e\u0026")"},
        {"\"\xE2\x80\xA8\xE2\x80\xA9\xE2\x82\xAC\"", "\"\\u2028\\u2029\xE2\x82\xAC\""},
        {"\"\xFF\"", "\"\xFF\""},
        {"\"" + std::string(150, 'x') + "\\\"" + std::string(70, 'y') + "\"",
         "\"" + std::string(150, 'x') + "\\\"" + std::string(70, 'y') + "\""},
        {"12345678901234567890", "12345678901234567890"},
        {"-0.5e+10", "-0.5e+10"},
        {"1x", ""},
        {"01", ""},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {"truex", ""},
        {"tru", ""},
        {"1 2", ""},
        {R"("a""b")", ""},
        {R"("a" 1)", ""},
        {"{ \"k\" : [ 1 , { } ] ,\n\"m\"\t:\"<\" }", R"({"k":[1,{}],"m":"\u003c"})"},
        {R"({"k" 1})", ""},
        {R"({"k" 1 2})", ""},
        {R"({"k",1})", ""},
        {R"({"k":})", ""},
        {R"({1:2})", ""},
        {"\x01", ""},
        {"\\", ""},
        {R"("open)", ""},
        {"[", ""},
        {"]", ""},
        {"", ""},
    };
    return p;
}

// Values in inputs shorter than json::kisaGirdi are scanned byte by byte;
// white space after them lengthens an input past it, so that every case
// below meets both scans.
std::string uzatilmis(const std::string& s, bool uzun) {
    return uzun ? s + std::string(json::kisaGirdi, ' ') : s;
}

TEST(Bloklar, HerKonumdaAyniKararVeCikti) {
    // Each element after 0 to 140 bytes of white space, so that every one of
    // its bytes meets every position of a block, followed by more tokens.
    for (bool uzun : {false, true}) {
        for (const auto& p : parcalar()) {
            for (std::size_t k = 0; k <= 140; ++k) {
                SCOPED_TRACE(testing::Message() << "[" << p.metin << "] after " << k << (uzun ? ", long" : ""));
                const std::string ham = uzatilmis("[" + std::string(k, ' ') + p.metin + "\n,\t0 ]", uzun);
                const bool gecerli = !p.sikisik.empty();
                ASSERT_EQ(json::tekDeger(ham), gecerli);
                std::string cikti = "on";
                const Err hata = json::hamYaz(cikti, ham);
                ASSERT_EQ(!hata, gecerli);
                ASSERT_EQ(cikti, gecerli ? "on[" + p.sikisik + ",0]" : "on");
            }
        }
    }
}

TEST(Bloklar, KapanmayanAcicilar) {
    // Brackets that never close, as many as fit in either scan's input.
    for (std::size_t n = 1; n <= 2 * json::kisaGirdi; ++n) {
        SCOPED_TRACE(n);
        std::string karisik;
        for (std::size_t k = 0; k < n; ++k) karisik += k % 2 == 0 ? "[" : "{\"a\":";
        EXPECT_FALSE(json::tekDeger(std::string(n, '[')));
        EXPECT_FALSE(json::tekDeger(karisik));
    }
}

TEST(Bloklar, TersBoluDizileri) {
    // n backslashes before a quotation mark: an even run leaves it closing
    // the string, an odd run escapes it and the string never ends.
    for (bool uzun : {false, true}) {
        for (std::size_t k : {0, 1, 30, 61, 62, 63, 64, 65, 127}) {
            for (std::size_t n = 0; n <= 130; ++n) {
                SCOPED_TRACE(testing::Message() << n << " backslashes after " << k << (uzun ? ", long" : ""));
                const std::string acik = "[\"" + std::string(k, 'a') + std::string(n, '\\') + "\"";
                EXPECT_EQ(json::tekDeger(uzatilmis(acik + "]", uzun)), n % 2 == 0);
                // A quotation mark after the run closes the string either way.
                EXPECT_EQ(json::tekDeger(uzatilmis(acik + "\"]", uzun)), n % 2 == 1);
            }
        }
    }
}

TEST(Bloklar, DegerinOtesindekiHataSayilmaz) {
    // The scan stops at the end of the value; what follows is not its own,
    // even inside what the blocks took for a string.
    const std::vector<std::string> sonrasi = {
        "\"" + std::string(100, 'x') + "\x01",
        "\"\\q",
        "\x01",
        "]]]",
        "\"",
        std::string(200, ' ') + "\"\\",
    };
    for (const std::string& deger : std::vector<std::string>{"[1]", "{\"a\":\"b\"}", "[" + std::string(70, ' ') + "\"s\"]"}) {
        for (const auto& s : sonrasi) {
            for (bool uzun : {false, true}) {
                SCOPED_TRACE(testing::Message() << "[" << deger << "] then [" << s << "]" << (uzun ? ", long" : ""));
                const std::string metin = deger + (uzun ? std::string(json::kisaGirdi, '"') : "") + s;
                json::Tur tur;
                bool tam;
                json::Sessiz c;
                const char* son = json::degerAtla(metin.data(), metin.data() + metin.size(), 0, tur, tam, c);
                EXPECT_EQ(son, metin.data() + deger.size());
            }
        }
    }
}

}  // namespace
}  // namespace protokol::deneme
