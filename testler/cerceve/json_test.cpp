// The JSON layer under the codec: the scanner, string decoding and
// escaping, member-name matching, numbers, the compactor of raw texts and
// the encoder of nlohmann values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/metin.hpp"
#include "json/sayi.hpp"
#include "json/tarayici.hpp"
#include "json/yazici.hpp"
#include "protokol/deger.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// True when `s` is valid UTF-8 by the codec's own rule.
bool gecerliUTF8(std::string_view s) {
    // The bytes are read as unsigned char, because lead and continuation bytes are 0x80 and above
    // and would be negative where char is signed. An empty text never enters the loop and counts
    // as valid.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* son = p + s.size();
    while (p < son) {
        const std::size_t n = json::utf8Uzunluk(p, son);
        // A length of 0 marks a sequence that is malformed or cut off at `son`. It has to end the
        // walk here: adding 0 to `p` would leave the loop standing on the same byte forever.
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// True when `s` holds a \u escape of a UTF-16 surrogate, which the codec
// accepts alone and nlohmann refuses unpaired.
bool vekilKacisiVar(std::string_view s) {
    // A whole escape takes six bytes, the backslash, the u and four digits, so `i + 5` must still
    // lie inside the text. The bound is written as a sum because `s.size() - 5` would wrap around
    // for texts shorter than five bytes.
    for (std::size_t i = 0; i + 5 < s.size(); ++i) {
        if (s[i] != '\\' || s[i + 1] != 'u') continue;
        const char a = s[i + 2], b = s[i + 3];
        if ((a == 'd' || a == 'D') && std::strchr("89abcdefABCDEF", b) != nullptr) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Scanner

TEST(Tarayici, IyiVeBozukMetinler) {
    // One row of the table. Most rows leave out `karsilastir` and take its default, so a row must
    // opt out by hand when the two parsers are known to differ.
    struct Durum {
        std::string metin;
        bool gecerli;
        // Whether nlohmann must give the same verdict. Not for invalid UTF-8
        // inside strings, lone surrogate escapes or numbers past the double
        // range, which the codec accepts as text and nlohmann refuses.
        bool karsilastir = true;
    };
    // One case a line: a formatter must not join them, nor a comment swallow one.
    // clang-format off
    const std::vector<Durum> durumlar = {
        {"0", true},
        {"-0", true},
        {"1", true},
        {"-1", true},
        {"10", true},
        {"1.5", true},
        {"-1.5e10", true},
        {"1e5", true},
        {"1E+5", true},
        {"1e-5", true},
        {"0.0", true},
        {"0e0", true},
        {"-0.0E-0", true},
        {"123456789012345678901234567890", true},
        {"1e400", true, false},
        {"true", true},
        {"false", true},
        {"null", true},
        {"\"\"", true},
        {"\"a\"", true},
        {R"("\"\\\/\b\f\n\r\t")", true},
        {R"("\u0041\uABCD\uabcd\u0000")", true},
        {R"("\ud800")", true, false},
        {R"("\udc00\ud800")", true, false},
        {R"("\ud83d\ude00")", true},
        {"\"\x7F\"", true},
        {"\"\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\"", true},
        {"\"\xFF\"", true, false},
        {"\"\xC0\x80\"", true, false},
        {"[]", true},
        {"{}", true},
        {"[1,2,3]", true},
        {" [ 1 , 2 ] ", true},
        {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true},
        {"\t\n\r 1 \t\n\r", true},
        {"[[[]]]", true},
        {R"({"":{}})", true},
        {"[{}]", true},
        {R"(["",{"":[]}])", true},
        {R"({"a":1,"a":2})", true},
        {"\"" + std::string(100, 'x') + "\"", true},
        {"", false},
        {" ", false},
        {"01", false},
        {"-01", false},
        {"00", false},
        {"1.", false},
        {".5", false},
        {"-", false},
        {"--1", false},
        {"+1", false},
        {"1e", false},
        {"1e+", false},
        {"1E-", false},
        {"1.e5", false},
        {"-.5", false},
        {"0x10", false},
        {"1_0", false},
        {"Infinity", false},
        {"-Infinity", false},
        {"NaN", false},
        {"tru", false},
        {"nul", false},
        {"fals", false},
        {"True", false},
        {"NULL", false},
        {"nulll", false},
        {"truefalse", false},
        {"\"", false},
        {"\"abc", false},
        {R"("\")", false},
        {R"("\x")", false},
        {R"("\u12G4")", false},
        {R"("\u123")", false},
        {R"("\U1234")", false},
        {R"("\'")", false},
        {"\"a\nb\"", false},
        {"\"\t\"", false},
        {std::string("\"\0\"", 3), false},
        {"\"\x1F\"", false},
        {"[", false},
        {"]", false},
        {"[1", false},
        {"[1,]", false},
        {"[,1]", false},
        {"[1,,2]", false},
        {"[1 2]", false},
        {"{", false},
        {"}", false},
        {R"({"a"})", false},
        {R"({"a":})", false},
        {R"({"a":1,})", false},
        {R"({,"a":1})", false},
        {R"({"a" 1})", false},
        {R"({"a":1 "b":2})", false},
        {"{a:1}", false},
        {"{'a':1}", false},
        {"{1:1}", false},
        {R"({"a":1])", false},
        {"[1}", false},
        {"1 2", false},
        {"{}{}", false},
        {"[] x", false},
        {"//c\n1", false},
        {"/*c*/1", false},
        {"\xEF\xBB\xBF" "1", false, false},  // nlohmann skips a byte order mark
        {"\v1", false},
        {"\f1", false},
        {"\xC2\xA0" "1", false},
        {"'a'", false},
        {"[-]", false},
        {"[01]", false},
        {"[1.]", false},
        {R"({"a":tru})", false},
        {"\"\\", false},
        {"\"a\\\"", false},
        {"[\"a\",]", false},
        {R"({"a":1,"b"})", false},
        {"\"" + std::string(100, 'x'), false},
        {"\"" + std::string(40, 'x') + "\x01" + std::string(40, 'x') + "\"", false},
    };
    // clang-format on
    for (const auto& d : durumlar) {
        SCOPED_TRACE(testing::Message() << "[" << d.metin << "]");
        EXPECT_EQ(json::tekDeger(d.metin), d.gecerli);
        // This second check guards the table itself: a wrong `gecerli` that the scanner happened
        // to share would still be caught by an independent parser.
        if (d.karsilastir) {
            EXPECT_EQ(nlohmann::json::accept(d.metin), d.gecerli) << "the table disagrees with nlohmann";
        }
    }
}

// For a text of n bytes the loops make n deletions, 39 insertions at each of n + 1 places and 39
// replacements of each byte. The text "null" alone gives 4 + 195 + 156 = 355 candidates. A
// replacement may put back the same byte, so the unedited text is tried too.
TEST(Tarayici, DegisikliklerdeNlohmannIleAyniKarar) {
    // Every text one edit away from a well-formed one, judged by the scanner
    // and by nlohmann: the verdicts must agree.
    const std::vector<std::string> tabanlar = {
        R"({"a":[1,-2.5e3,true,false,null],"b":{"c":"d\n\u00e9"}})",
        R"([0,{"":[]},"x\\y",-0.0,1E+2])",
        R"( { "k" : [ "v" , 12 ] } )",
        "\"\xC3\xA7<>\"",
        "null",
        "-1.5e-7",
        R"([[],[[]],{}])",
    };
    // The set holds the brackets and separators, the digits, the letters of true, false and null,
    // the escape characters, white space and one control byte, so an edit can hit any part of the
    // grammar. One added digit makes an exponent of two digits at most, such as 1E+92. No edit
    // therefore leaves the double range, where nlohmann would refuse what the scanner accepts.
    const std::string harfler = "{}[]\":,.-+0123456789eEtrufalsn \\/ubx\t\n\x01";
    int denenen = 0, gecerli = 0;
    auto dene = [&](const std::string& s) {
        // Edits that fall on one of the inputs where the parsers differ by design are dropped
        // before they are counted. Deleting the \xC3 of the fourth text, for example, leaves a
        // lone \xA7, which the scanner accepts inside a string and nlohmann does not.
        if (!gecerliUTF8(s) || vekilKacisiVar(s)) return;
        ++denenen;
        const bool biz = json::tekDeger(s);
        // The bool adds 0 or 1, so `gecerli` counts the accepted texts and `denenen - gecerli` the
        // refused ones.
        gecerli += biz;
        EXPECT_EQ(biz, nlohmann::json::accept(s)) << "[" << s << "]";
        // Lengthened past json::kisaGirdi, it goes through the block scan.
        EXPECT_EQ(json::tekDeger(s + std::string(json::kisaGirdi, ' ')), biz) << "[" << s << "], long";
    };
    for (const auto& t : tabanlar) {
        // The edits mean something only around a well-formed text, so a bad entry in the list ends
        // the test at once.
        ASSERT_TRUE(json::tekDeger(t)) << t;
        // The index runs up to and including `t.size()` so that a character can also be added
        // after the last byte. Deletion and replacement need an existing byte, hence their own
        // checks on `i`.
        for (std::size_t i = 0; i <= t.size(); ++i) {
            if (i < t.size()) dene(std::string(t).erase(i, 1));
            for (const char h : harfler) {
                dene(std::string(t).insert(i, 1, h));
                if (i < t.size()) {
                    std::string s = t;
                    s[i] = h;
                    dene(s);
                }
            }
        }
    }
    // The edits must have produced both verdicts in numbers.
    EXPECT_GT(denenen, 10000);
    // Agreement alone would also hold if nearly all edits were refused, or skipped by `dene`.
    // These lower bounds fail when a change to the texts or the letters leaves one verdict hardly
    // tested.
    EXPECT_GT(gecerli, 1000);
    EXPECT_GT(denenen - gecerli, 5000);
}

// Gives 2n bytes nested n deep, with nothing in the innermost array. There is no white space to
// drop, so the result is its own compacted form, and the writer tests use it as the expected
// output.
std::string icIceDizi(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// Gives n objects, each the sole member of the one around it, with the number 1 at the centre: for
// n = 2, {"a":{"a":1}}. The number adds no depth, so the nesting is exactly n. This text too is
// already compact.
std::string icIceNesne(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += R"({"a":)";
    s += "1";
    return s + std::string(n, '}');
}

// The limit counts open containers of both kinds together: 10000 are accepted and 10001 refused,
// whether they are arrays, objects or a mixture. An ASSERT in the lambda leaves the lambda only,
// which works because it returns nothing.
TEST(Tarayici, IcIceDerinlik) {
    kucukYigindaCalistir([] {
        EXPECT_TRUE(json::tekDeger(icIceDizi(10000)));
        EXPECT_FALSE(json::tekDeger(icIceDizi(10001)));
        EXPECT_TRUE(json::tekDeger(icIceNesne(10000)));
        EXPECT_FALSE(json::tekDeger(icIceNesne(10001)));
        // Arrays and objects together, with white space between them.
        std::string karisik;
        // Each round opens an array and an object, so 5000 rounds reach exactly 10000 levels. The
        // extra pair of brackets tried afterwards makes 10001.
        for (int i = 0; i < 5000; ++i) karisik += "[ {\"k\" : ";
        karisik += "0";
        for (int i = 0; i < 5000; ++i) karisik += " } ]";
        EXPECT_TRUE(json::tekDeger(karisik));
        EXPECT_FALSE(json::tekDeger("[" + karisik + "]"));
        // More than 64 open containers, in a short input (scanned byte by
        // byte) and a long one: the outermost ones must still be told apart
        // when the inner ones have closed.
        for (const int cift : {36, 100}) {
            // A round adds two containers, so 36 rounds already hold 72 open at once, more than
            // one 64-bit word has bits for.
            std::string s;
            for (int i = 0; i < cift; ++i) s += R"([{"":)";
            s += "0";
            for (int i = 0; i < cift; ++i) s += "}]";
            // With 36 pairs the text has 36 * 5 + 1 + 36 * 2 = 253 bytes, and with 100 pairs 701.
            // This check ties the two sizes to `json::kisaGirdi`: if that limit moves out of the
            // range 254 to 701, the test stops here instead of quietly running one scan twice.
            ASSERT_EQ(s.size() < static_cast<std::size_t>(json::kisaGirdi), cift == 36);
            EXPECT_TRUE(json::tekDeger(s)) << cift;
            // The text ended in }] and now ends in ]}, so the number of brackets and the depth
            // stay the same. Only a scanner that still knows the kind of the two outermost
            // containers can refuse it.
            std::swap(s[s.size() - 2], s[s.size() - 1]);  // the outermost closers swapped
            EXPECT_FALSE(json::tekDeger(s)) << cift;
        }
        // The depth is counted within one value, not over siblings.
        std::string kardesler = "[";
        // Each sibling is 9999 deep and sits in one outer array, which makes 10000, just at the
        // limit. A counter that was not lowered when containers close would pass the limit within
        // the second sibling.
        for (int i = 0; i < 3; ++i) kardesler += icIceDizi(9999) + ",";
        // Each sibling was followed by a comma, so a last element is needed before the closing
        // bracket.
        kardesler += "0]";
        EXPECT_TRUE(json::tekDeger(kardesler));
        // Deep openers that never close, and that close wrongly.
        EXPECT_FALSE(json::tekDeger(std::string(4 << 20, '[')));
        // 9000 levels stay under the depth limit, so the refusal must come from the last byte, a
        // brace where the outermost array needs a bracket.
        EXPECT_FALSE(json::tekDeger(std::string(9000, '[') + std::string(8999, ']') + "}"));
    });
}

// ---------------------------------------------------------------------------
// String decoding and escaping

TEST(Metin, CozmeKacislarVeVekiller) {
    struct Durum {
        const char* ad;
        std::string ic;  // between the quotation marks
        std::string beklenen;
    };
    // U+FFFD in UTF-8, the replacement character. Decoding puts one in for each byte that belongs
    // to no valid sequence and one for each unpaired surrogate escape.
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<Durum> durumlar = {
        {"plain", "abc", "abc"},
        {"empty", "", ""},
        {"every short escape", R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {"\\u escapes of each UTF-8 length", R"(\u0041\u00e7\u20AC\uFFFF\u0000)",
         std::string("A\xC3\xA7\xE2\x82\xAC\xEF\xBF\xBF\0", 10)},
        {"a surrogate pair", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {"a surrogate pair in capitals", R"(\uD83D\uDE00x)", "\xF0\x9F\x98\x80x"},
        {"the highest pair", R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF"},
        {"the lowest pair", R"(\ud800\udc00)", "\xF0\x90\x80\x80"},
        {"a lone high surrogate", R"(\ud800)", fffd},
        {"a lone high surrogate before text", R"(\ud800ab)", fffd + "ab"},
        {"a lone low surrogate", R"(\udc00)", fffd},
        {"low then high", R"(\udc00\ud800)", fffd + fffd},
        {"low then low", R"(\udc00\udc00)", fffd + fffd},
        {"low then low at the top of the range", R"(\udfff\udfff)", fffd + fffd},
        {"high then a non-surrogate escape", R"(\ud800\u0041)", fffd + "A"},
        {"high then high then low", R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
        {"high then another escape", R"(\ud800\n)", fffd + "\n"},
        {"high then a pair", R"(\ud83d\ud83d\ude00)", fffd + "\xF0\x9F\x98\x80"},
        {"raw UTF-8 kept", "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80",
         "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"overlong C0 80", "\xC0\x80", fffd + fffd},
        {"overlong C1 BF", "\xC1\xBF", fffd + fffd},
        {"overlong E0 80 80", "\xE0\x80\x80", fffd + fffd + fffd},
        {"overlong F0 80 80 80", "\xF0\x80\x80\x80", fffd + fffd + fffd + fffd},
        {"an encoded surrogate ED A0 80", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF: F4 90 80 80", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"F5 lead byte", "\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},
        {"FF byte", "x\xFFy", "x" + fffd + "y"},
        {"FE byte", "\xFE", fffd},
        {"truncated two-byte at the end", "a\xC3", "a" + fffd},
        {"truncated three-byte at the end", "\xE2\x82", fffd + fffd},
        {"truncated four-byte before text",
         "\xF0\x9F\x98"
         "a",
         fffd + fffd + fffd + "a"},
        {"truncated before an escape", "\xE2\x82\\n", fffd + fffd + "\n"},
        {"a lead byte followed by a lead byte", "\xC3\xC3\xA7", fffd + "\xC3\xA7"},
        {"a lone surrogate escape between raw characters", "\xC3\xA7\\udfff\xC3\xA7", "\xC3\xA7" + fffd + "\xC3\xA7"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        const std::string tirnakli = "\"" + d.ic + "\"";
        // The decoder reports no failure, so the token is first shown to be well formed. Even the
        // rows with broken UTF-8 must pass here, since the scanner takes such bytes as text.
        ASSERT_TRUE(json::tekDeger(tirnakli));
        std::string cikti = "onceki";  // decoding replaces what was there
        json::metinCoz(tirnakli, cikti);
        EXPECT_EQ(cikti, d.beklenen);
        // nlohmann decodes the same where it accepts the string at all.
        if (nlohmann::json::accept(tirnakli)) {
            // Rows with broken UTF-8 or lone surrogates are refused by nlohmann and rest on the
            // table alone. The others, surrogate pairs included, are confirmed by it.
            EXPECT_EQ(nlohmann::json::parse(tirnakli).get<std::string>(), d.beklenen);
        }
    }
}

TEST(Metin, Yazma) {
    struct Durum {
        const char* ad;
        std::string metin;
        std::string beklenen;
    };
    const std::vector<Durum> durumlar = {
        {"empty", "", R"("")"},
        {"plain", "abc def", R"("abc def")"},
        {"quotation mark and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"slash is not escaped", "a/b", R"("a/b")"},
        {"DEL is kept", "\x7F", "\"\x7F\""},
        {"HTML characters", "<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
        {"U+2028 and U+2029",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         R"("a\u2028b\u2029c")"},
        {"neighbours of U+2028 kept", "\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8",
         "\"\xE2\x80\xA7\xE2\x80\xAA\xE2\x81\xA8\""},
        {"valid UTF-8 kept", "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
         "\"\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\""},
        {"each invalid byte as \\ufffd",
         "a\xFF"
         "b\xC0\x80"
         "c\xED\xA0\x80"
         "d",
         R"("a\ufffdb\ufffd\ufffdc\ufffd\ufffd\ufffdd")"},
        {"truncated sequences",
         "\xE2\x82"
         "a\xF0\x9F\x98",
         R"("\ufffd\ufffda\ufffd\ufffd\ufffd")"},
        {"a truncated U+2028", "\xE2\x80", R"("\ufffd\ufffd")"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        std::string cikti = "x";  // writing appends
        json::metinYaz(cikti, d.metin);
        EXPECT_EQ(cikti, "x" + d.beklenen);
        // The expected text is itself judged by both parsers, so a slip in the table cannot bless
        // output that is not JSON.
        ASSERT_TRUE(json::tekDeger(d.beklenen));
        EXPECT_TRUE(nlohmann::json::accept(d.beklenen));
    }
}

TEST(Metin, YazilaniOkumakAyniMetni) {
    // Writing then decoding gives back any valid UTF-8 text; nlohmann reads
    // the same text out of what was written.
    std::mt19937 uretec(12345);
    const std::vector<std::string> parcalar = {"a",
                                               " ",
                                               "\"",
                                               "\\",
                                               "/",
                                               "<",
                                               ">",
                                               "&",
                                               "\n",
                                               "\t",
                                               "\x01",
                                               "\x1F",
                                               "\x7F",
                                               std::string(1, '\0'),
                                               "\b",
                                               "\x0B",
                                               "\xC3\xA7",
                                               "\xE2\x80\xA8",
                                               "\xE2\x80\xA9",
                                               "\xE2\x82\xAC",
                                               "\xF0\x9F\x98\x80",
                                               "\xEF\xBF\xBF",
                                               "u",
                                               "0"};
    for (int tur = 0; tur < 2000; ++tur) {
        std::string metin;
        // From 0 to 39 pieces, so the empty text is among the rounds.
        const int uzunluk = static_cast<int>(uretec() % 40);
        for (int i = 0; i < uzunluk; ++i) metin += parcalar[uretec() % parcalar.size()];
        std::string yazilan;
        json::metinYaz(yazilan, metin);
        SCOPED_TRACE(yazilan);
        ASSERT_TRUE(json::tekDeger(yazilan));
        std::string cozulen;
        json::metinCoz(yazilan, cozulen);
        EXPECT_EQ(cozulen, metin);
        EXPECT_EQ(nlohmann::json::parse(yazilan).get<std::string>(), metin);
        // Stronger than the round trip, which would also succeed with these characters left raw:
        // the text may be placed in HTML, so none of them may appear unescaped.
        EXPECT_EQ(yazilan.find_first_of("<>&"), std::string::npos);
        // The cast matters where char is signed: the bytes of a multi-byte character would be
        // negative there and would all count as below 0x20.
        EXPECT_EQ(
            std::find_if(yazilan.begin(), yazilan.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
            yazilan.end());
        EXPECT_EQ(yazilan.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(yazilan.find("\xE2\x80\xA9"), std::string::npos);
    }
}

TEST(Metin, AdEslesmesi) {
    struct Durum {
        std::string ad;  // as it stands in the body
        const char* alan;
        bool esit;
    };
    // The name comes with its quotation marks and escapes, as it stands in the message, and is
    // compared letter by letter after decoding. Case is ignored, and U+017F, the long s, stands
    // for s. That letter takes two bytes, \xC5\xBF, so the third spelling of jsonrpc has 8 bytes
    // against 7 letters: the byte lengths of the two names cannot be used to rule out a match.
    const std::vector<Durum> durumlar = {
        {R"("method")", "method", true},
        {R"("METHOD")", "method", true},
        {R"("mEtHoD")", "method", true},
        {R"("\u006dethod")", "method", true},
        {R"("\u004Dethod")", "method", true},
        {R"("m\u0065th\u006fd")", "method", true},
        {R"("id")", "id", true},
        {R"("Id")", "id", true},
        {"\"j\xC5\xBFonrpc\"", "jsonrpc", true},
        {R"("j\u017fonrpc")", "jsonrpc", true},
        {"\"me\xC5\xBF\xC5\xBF"
         "age\"",
         "message", true},
        {"\"\xC5\xBF\"", "s", true},
        {R"("methods")", "method", false},
        {R"("metho")", "method", false},
        {R"("")", "id", false},
        {R"(" id")", "id", false},
        {R"("id ")", "id", false},
        {R"("i\u0000d")", "id", false},
        {R"("i\\d")", "id", false},
        {"\"\xC5\xBF\xC5\xBF\"", "s", false},
        {"\"m\xC3\xA9thod\"", "method", false},
        {"\"m\xFFthod\"", "method", false},
        {R"("m\ud800thod")", "method", false},
        {R"("jsonrpc")", "id", false},
        {R"("code")", "code", true},
        {R"("CoDe")", "code", true},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(testing::Message() << d.ad << " ~ " << d.alan);
        ASSERT_TRUE(json::tekDeger(d.ad));
        EXPECT_EQ(json::adEsit(d.ad, d.alan), d.esit);
    }
}

// ---------------------------------------------------------------------------
// Numbers

TEST(Sayi, Int64Cozme) {
    struct Durum {
        std::string ham;
        bool gecerli;
        std::int64_t deger;
    };
    const std::int64_t enKucuk = std::numeric_limits<std::int64_t>::min();
    const std::int64_t enBuyuk = std::numeric_limits<std::int64_t>::max();
    // The written form decides, not the value: 1.0 and 1e3 are whole numbers and yet refused. One
    // step past either end of the range is a failure, with no clamping or wrapping. White space
    // around the number is allowed, and null is taken as 0.
    const std::vector<Durum> durumlar = {
        {"0", true, 0},
        {"-0", true, 0},
        {"1", true, 1},
        {" \t42\r\n ", true, 42},
        {"-17", true, -17},
        {"9223372036854775807", true, enBuyuk},
        {"-9223372036854775808", true, enKucuk},
        {"null", true, 0},
        {" null ", true, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"18446744073709551616", false, 0},
        {"1.0", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
        {"1E0", false, 0},
        {"\"1\"", false, 0},
        {"true", false, 0},
        {"false", false, 0},
        {"[]", false, 0},
        {"[1]", false, 0},
        {"{}", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"1 2", false, 0},
        {"01", false, 0},
        {"+1", false, 0},
        {"- 1", false, 0},
        {"1x", false, 0},
        {"nul", false, 0},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(testing::Message() << "[" << d.ham << "]");
        std::int64_t deger = 0;
        EXPECT_EQ(json::int64Coz(d.ham, deger), d.gecerli);
        // The value is compared only after success. In the refused rows the 0 merely fills the
        // field.
        if (d.gecerli) {
            EXPECT_EQ(deger, d.deger);
        }
    }
}

TEST(Sayi, TamsayiYazma) {
    struct Durum {
        std::int64_t deger;
        const char* beklenen;
    };
    const Durum durumlar[] = {
        {0, "0"},
        {7, "7"},
        {-32001, "-32001"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& d : durumlar) {
        std::string s = "x";
        // The digits are added after what the string already holds, so a caller can build a
        // message in one buffer. The x in front shows that nothing is overwritten.
        json::tamsayiYaz(s, d.deger);
        EXPECT_EQ(s, std::string("x") + d.beklenen);
    }
    std::string s;
    // Kept out of the table because its field is a signed 64-bit integer, which cannot hold this
    // value. It checks that unsigned numbers are not written through a signed type, which would
    // give -1.
    json::tamsayiYaz(s, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(s, "18446744073709551615");
}

TEST(Sayi, OndalikYazma) {
    struct Durum {
        double deger;
        const char* beklenen;
    };
    // Numbers get the fewest digits that still read back exactly, without a trailing .0, and -0.0
    // keeps its sign. Plain decimals are used from 1e-6 up to, but not including, 1e21. So 1e20 is
    // written out in 21 digits, while 1e21 and 1e-7 take an exponent.
    const Durum durumlar[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.125, "123456789.125"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {-1.5e300, "-1.5e+300"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.23e-7, "1.23e-7"},
        {-2.5e-10, "-2.5e-10"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.beklenen);
        std::string s;
        EXPECT_TRUE(json::ondalikYaz(s, d.deger));
        EXPECT_EQ(s, d.beklenen);
    }
    // JSON has no spelling for these three, so the writer must answer false and leave it to the
    // caller to raise an error.
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        std::string s = "x";
        EXPECT_FALSE(json::ondalikYaz(s, d));
    }
}

TEST(Sayi, OndalikYazilaniGeriOkunur) {
    // Any finite double is written as a JSON number that reads back to the
    // same bits, in plain decimals between 1e-6 and 1e21.
    std::mt19937_64 uretec(777);
    int denenen = 0;
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bitler = uretec();
        // Random bits give mostly huge or tiny numbers, so every other round gets a chosen
        // exponent. The mask keeps the sign and the 52 fraction bits, and the new exponent field
        // lies between 0x3E0 and 0x45F. Less the bias of 1023 that is -31 to 96, or magnitudes
        // from about 4.7e-10 to 1.6e29, which covers both switching points, 1e-6 and 1e21.
        if (i % 2 == 1) bitler = (bitler & 0x800FFFFFFFFFFFFFull) | ((0x3E0ull + (bitler >> 52) % 0x80) << 52);
        double d;
        // Copying the bytes is the defined way to view an integer's bits as a double; a pointer
        // cast would break the aliasing rules.
        std::memcpy(&d, &bitler, sizeof d);
        if (!std::isfinite(d)) continue;
        ++denenen;
        std::string s;
        ASSERT_TRUE(json::ondalikYaz(s, d));
        SCOPED_TRACE(s);
        ASSERT_TRUE(json::tekDeger(s));
        const double geri = std::strtod(s.c_str(), nullptr);
        // The bits are compared, since == would hold 0.0 and -0.0 equal and let a lost sign pass.
        EXPECT_EQ(std::memcmp(&geri, &d, sizeof d), 0);
        const double mutlak = std::fabs(d);
        // Zero has to be excepted: it is below 1e-6 but is written as 0 or -0, with no exponent.
        const bool ussel = mutlak != 0 && (mutlak < 1e-6 || mutlak >= 1e21);
        EXPECT_EQ(s.find_first_of("eE") != std::string::npos, ussel);
        // Exponents carry no padding: 1e-7, not the 1e-07 that printf would give.
        EXPECT_EQ(s.find("e-0"), std::string::npos);
    }
    // The 10000 odd rounds are all finite, as their exponent stays far from the top. The bound
    // therefore asks for more than half of the even rounds as well, and fails if the skip above
    // swallows them.
    EXPECT_GT(denenen, 15000);
}

// ---------------------------------------------------------------------------
// The compactor of raw texts

TEST(HamYazma, Sikistirma) {
    struct Durum {
        std::string ham;
        std::string beklenen;
    };
    const std::vector<Durum> durumlar = {
        {"1", "1"},
        {" \t\r\n1 \t\r\n", "1"},
        {" [ 1 , 2 ] ", "[1,2]"},
        {"{ \"a b\" : \" x  y \" , \"c\" : [ ] , \"d\" : { } }", R"({"a b":" x  y ","c":[],"d":{}})"},
        {"[\n\t{\r\n}\n]", "[{}]"},
        {R"(["\u0041\n\"\\", -0.50e+02 , 1E3 , true , false , null])",
         R"(["\u0041\n\"\\",-0.50e+02,1E3,true,false,null])"},
        {R"("<>&")", R"("\u003c\u003e\u0026")"},
        {R"({"<":"&"})", R"({"\u003c":"\u0026"})"},
        {R"("\u003c stays")", R"("\u003c stays")"},
        {"\"\xE2\x80\xA8\xE2\x80\xA9\"", R"("\u2028\u2029")"},
        {"\"\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC\xE2\"", "\"\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC\xE2\""},
        {"\"\xE2\x80\"", "\"\xE2\x80\""},
        {"\"\xFF\xC0\x80\"", "\"\xFF\xC0\x80\""},
        {R"("\ud800")", R"("\ud800")"},
        {"  \"a\"  ", "\"a\""},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ham);
        std::string cikti = "on:";
        const Err hata = json::hamYaz(cikti, d.ham);
        EXPECT_FALSE(hata) << hata.Error();
        EXPECT_EQ(cikti, "on:" + d.beklenen);
    }
}

TEST(HamYazma, OzelKarakterHerKonumda) {
    // A special character at every position of strings longer than one block
    // of the fast scan, alone and with another one further on.
    struct Ozel {
        std::string bayt;
        std::string yazilan;  // empty: the string is malformed
    };
    // The euro sign begins with \xE2 like the two line separators but must be copied unchanged, so
    // a scan that stops at that byte has to look further. The escapes are copied whole; \" in
    // particular must not end the string.
    const std::vector<Ozel> ozeller = {
        {"<", "\\u003c"},
        {">", "\\u003e"},
        {"&", "\\u0026"},
        {"\xE2\x80\xA8", "\\u2028"},
        {"\xE2\x80\xA9", "\\u2029"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\\n", "\\n"},
        {"\\u0041", "\\u0041"},
        {"\\\"", "\\\""},
        {"\x1F", ""},
        {"\n", ""},
        {"\\q", ""},
        {"\x7F", "\x7F"},
        {"\xFF", "\xFF"},
    };
    for (const auto& o : ozeller) {
        for (std::size_t i = 0; i < 40; ++i) {
            // The second special character follows at once, after one byte, or at gaps just around
            // 16. This shows that the scan picks up correctly after handling the first, wherever
            // it stopped.
            for (std::size_t j : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}}) {
                SCOPED_TRACE(testing::Message() << "[" << o.bayt << "] at " << i << ", again after " << j);
                // The opening quotation mark shifts the first special character to byte i + 1. The
                // c at the end keeps the second one away from the closing mark, so a multi-byte
                // sequence is not cut short by it.
                const std::string ham = "\"" + std::string(i, 'a') + o.bayt + std::string(j, 'b') + o.bayt + "c\"";
                std::string cikti;
                const Err hata = json::hamYaz(cikti, ham);
                EXPECT_EQ(json::tekDeger(ham), !o.yazilan.empty());
                if (o.yazilan.empty()) {
                    EXPECT_TRUE(hata);
                    EXPECT_EQ(cikti, "");
                } else {
                    EXPECT_FALSE(hata) << hata.Error();
                    EXPECT_EQ(cikti, "\"" + std::string(i, 'a') + o.yazilan + std::string(j, 'b') + o.yazilan + "c\"");
                }
            }
        }
    }
}

TEST(HamYazma, GecersizdeHicbirSeyEklenmez) {
    // Several of these fail late. In ["<" 1] and in the unclosed string, characters that need
    // escaping come before the fault, so a writer that works as it scans has output to take back.
    // The prefix in `cikti` must then be left exactly as it was.
    const std::vector<std::string> gecersizler = {
        "", " ", "[1,]", "1 2", "{\"a\"}", "[\"<\" 1]", "[" + std::string(100, ' ') + "1,", "\"<\xE2\x80\xA8", "{}}",
    };
    for (const auto& g : gecersizler) {
        SCOPED_TRACE(g);
        std::string cikti = "on";
        const Err hata = json::hamYaz(cikti, g);
        ASSERT_TRUE(hata);
        EXPECT_NE(hata.As<JSONHatasi>(), nullptr);
        EXPECT_EQ(cikti, "on");
    }
}

TEST(HamYazma, IcIceDerinlik) {
    kucukYigindaCalistir([] {
        std::string cikti;
        EXPECT_FALSE(json::hamYaz(cikti, icIceDizi(10000)));
        // The nested texts contain nothing to shorten or escape, so the input itself is the
        // expected output.
        EXPECT_EQ(cikti, icIceDizi(10000));
        cikti.clear();
        EXPECT_FALSE(json::hamYaz(cikti, icIceNesne(10000)));
        EXPECT_EQ(cikti, icIceNesne(10000));
        // 10000 levels with white space between every bracket, compacted.
        std::string bosluklu;
        // Each bracket gets a space beside it, so at full depth the writer must drop 20000 spaces
        // and still keep all the brackets.
        for (int i = 0; i < 10000; ++i) bosluklu += "[ ";
        for (int i = 0; i < 10000; ++i) bosluklu += " ]";
        cikti.clear();
        EXPECT_FALSE(json::hamYaz(cikti, bosluklu));
        EXPECT_EQ(cikti, icIceDizi(10000));
        // Two texts are one level too deep but well formed; the other two are openers that never
        // close, at least 4 MiB of them. The last is built by a lambda called on the spot, since a
        // repeated string of several characters has no constructor of its own.
        for (const std::string& fazla : {icIceDizi(10001), icIceNesne(10001), std::string(4 << 20, '['), [] {
                                             std::string s;
                                             while (s.size() < (4u << 20)) s += R"({"a":)";
                                             return s;
                                         }()}) {
            cikti = "on";
            const Err hata = json::hamYaz(cikti, fazla);
            EXPECT_TRUE(hata);
            EXPECT_NE(hata.As<JSONHatasi>(), nullptr);
            EXPECT_EQ(cikti, "on");
        }
    });
}

// ---------------------------------------------------------------------------
// The encoder of nlohmann values

std::string yaz(const nlohmann::json& j) {
    std::string s;
    const Err hata = json::degerYaz(s, j);
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns a string. After a failure the caller's own comparison still runs on whatever
    // `s` holds.
    EXPECT_FALSE(hata) << hata.Error();
    return s;
}

TEST(DegerYazma, TurlerVeAnahtarSirasi) {
    nlohmann::json j = nlohmann::json::object();
    j["b"] = 1;
    j["a"] = 2;
    j["A"] = 3;
    j["<"] = 4;
    j["\xC3\xA9"] = 5;
    j[""] = 6;
    j["ab"] = 7;
    // Keys are ordered by their raw bytes, not by their written form. The key < is 0x3C and comes
    // before A, 0x41, though its escape starts with a backslash, 0x5C, which would sort after A.
    // The empty key comes first, and \xC3 follows all the ASCII keys.
    EXPECT_EQ(yaz(j), "{\"\":6,\"\\u003c\":4,\"A\":3,\"a\":2,\"ab\":7,\"b\":1,\"\xC3\xA9\":5}");

    nlohmann::json k = {
        {"z", nullptr},
        {"y", true},
        {"x", false},
        {"w", std::numeric_limits<std::int64_t>::min()},
        {"v", std::numeric_limits<std::uint64_t>::max()},
        {"u", 1.5},
        {"t", 1.0},
        {"s", -0.0},
        {"r", 1e21},
        {"q", "a<b>&\"\\\xE2\x80\xA8\xFF"},
        {"p", nlohmann::json::array()},
        {"o", nlohmann::json::object()},
        {"n", nlohmann::json::array({1, "2", nlohmann::json::array({3}), nlohmann::json::object({{"k", "v"}})})},
    };
    EXPECT_EQ(yaz(k),
              R"({"n":[1,"2",[3],{"k":"v"}],"o":{},"p":[],"q":"a\u003cb\u003e\u0026\"\\\u2028\ufffd","r":1e+21,)"
              R"("s":-0,"t":1,"u":1.5,"v":18446744073709551615,"w":-9223372036854775808,"x":false,"y":true,"z":null})");
    EXPECT_EQ(yaz(nlohmann::json("tek")), R"("tek")");
    EXPECT_EQ(yaz(nlohmann::json(7)), "7");
    EXPECT_EQ(yaz(nlohmann::json()), "null");
    // What nlohmann parses back is the value written.
    EXPECT_EQ(nlohmann::json::parse(yaz(j)), j);
}

TEST(DegerYazma, TemsilEdilemeyenDegerler) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Durum {
        const char* ad;
        nlohmann::json j;
        const char* metinde;  // the error text names the value
    };
    const std::vector<Durum> durumlar = {
        {"NaN", nan, "NaN"},
        {"+Inf", inf, "+Inf"},
        {"-Inf", -inf, "-Inf"},
        {"NaN inside an array", nlohmann::json::array({1, nan}), "NaN"},
        {"+Inf inside an object", nlohmann::json{{"a", {{"b", inf}}}}, "+Inf"},
        {"binary data", nlohmann::json::binary({1, 2, 3}), ""},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        std::string s;
        const Err hata = json::degerYaz(s, d.j);
        ASSERT_TRUE(hata);
        EXPECT_NE(hata.As<JSONHatasi>(), nullptr);
        EXPECT_NE(hata.Error().find(d.metinde), std::string::npos) << hata.Error();
        // A value that cannot be written is the caller's mistake, not a broken stream, so code
        // that tests for `ErrCerceve` must not take one for the other.
        EXPECT_FALSE(Is(hata, ErrCerceve));
    }
}

TEST(DegerYazma, IcIceDerinlik) {
    // On a small stack: the depth limit must be reached without the depth
    // costing thread stack.
    kucukYigindaCalistir([] {
        // Builds n nested arrays from the inside out: the empty array is level 1, and n - 1 rounds
        // wrap it once more each. It uses a loop so that building the value does not itself use
        // stack in proportion to n.
        auto derin = [](int n) {
            nlohmann::json j = nlohmann::json::array();
            for (int i = 1; i < n; ++i) {
                nlohmann::json dis = nlohmann::json::array();
                // The inner value is moved, not copied. A copy would walk the whole nest in each
                // round, and would do so recursively on the small stack. `j` is given a new value
                // on the next line before it is used again.
                dis.push_back(std::move(j));
                j = std::move(dis);
            }
            return j;
        };
        EXPECT_EQ(yaz(derin(10000)), icIceDizi(10000));
        std::string s;
        const Err hata = json::degerYaz(s, derin(10001));
        ASSERT_TRUE(hata);
        EXPECT_NE(hata.As<JSONHatasi>(), nullptr);
        // Wide as well as deep: many siblings at every level.
        nlohmann::json genis = nlohmann::json::array();
        std::string beklenen = "[]";
        for (int i = 0; i < 12; ++i) {
            // Each level holds the previous value twice, once under a and once in the array under
            // c. After 12 rounds that makes 2^12 = 4096 innermost arrays at a depth of 1 + 2 * 12
            // = 25. An encoder that lost its place on returning from a child would show it here.
            nlohmann::json dis = {{"a", genis}, {"b", i}, {"c", nlohmann::json::array({i, genis})}};
            // The expected text is built in step with the value and must use the old `beklenen`
            // twice, as the value does with `genis`. The keys a, b and c are already in the order
            // in which they are written.
            beklenen = R"({"a":)" + beklenen + R"(,"b":)" + std::to_string(i) + R"(,"c":[)" + std::to_string(i) + "," +
                       beklenen + "]}";
            genis = std::move(dis);
        }
        EXPECT_EQ(yaz(genis), beklenen);
        EXPECT_EQ(nlohmann::json::parse(yaz(genis)), genis);
    });
}

TEST(DegerYazma, DegerSarmalayicisi) {
    {
        // A wrapper with no value is a success that writes nothing, so a caller has to ask `Var()`
        // first if it needs to know whether a value follows. This differs from a JSON null, which
        // is a value and is written as null.
        const Deger yok;
        std::string s = "x";
        EXPECT_FALSE(yok.Var());
        EXPECT_FALSE(yok.Yaz(s));
        EXPECT_EQ(s, "x");
        const Deger bos(std::nullopt);
        EXPECT_FALSE(bos.Var());
    }
    {
        // Raw text goes through the same compaction and escaping as in the tests of
        // `json::hamYaz`.
        const Deger ham(HamJSON{" [ 1 , \"<\" ] "});
        std::string s;
        EXPECT_TRUE(ham.Var());
        EXPECT_FALSE(ham.Yaz(s));
        EXPECT_EQ(s, R"([1,"\u003c"])");
    }
    {
        // Wrapping malformed text raises no error; the fault first shows when the value is
        // written. Code that accepts a `Deger` must therefore check the result of `Yaz`.
        const Deger ham(HamJSON{"[1,"});
        std::string s;
        const Err hata = ham.Yaz(s);
        ASSERT_TRUE(hata);
        EXPECT_NE(hata.As<JSONHatasi>(), nullptr);
    }
    {
        const Deger harita(std::map<std::string, int>{{"b", 1}, {"a", 2}});
        std::string s;
        EXPECT_FALSE(harita.Yaz(s));
        EXPECT_EQ(s, R"({"a":2,"b":1})");
    }
    {
        const nlohmann::json j = {{"k", std::nan("")}};
        const Deger d(j);
        std::string s;
        const Err hata = d.Yaz(s);
        ASSERT_TRUE(hata);
        EXPECT_NE(hata.As<JSONHatasi>(), nullptr);
    }
    {
        // A container of plain C++ values meets the same limits as a JSON value: one infinite
        // element makes the whole write fail, and the error names it.
        const Deger d(std::vector<double>{1.5, -std::numeric_limits<double>::infinity()});
        std::string s;
        const Err hata = d.Yaz(s);
        ASSERT_TRUE(hata);
        EXPECT_NE(hata.Error().find("-Inf"), std::string::npos) << hata.Error();
    }
}

}  // namespace
}  // namespace protokol::deneme
