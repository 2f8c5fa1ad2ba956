// The frame codec: `Cerceve` byte for byte, `Oku` over tables of inputs,
// and the round trip between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bozuk_cerceveler.hpp"
#include "protokol/deger.hpp"
#include "protokol/sabitler.hpp"
#include "yardimci.hpp"

namespace protokol::deneme {
namespace {

// ---------------------------------------------------------------------------
// Cerceve

// The number a frame's header announces, or -1 when the frame does not begin
// with the header block the encoder writes.
std::int64_t duyurulan(const std::string& cerceve) {
    // The prefix is 16 bytes with its space. The comparison is exact in case and spacing, stricter
    // than the decoder, which accepts other spellings of the name.
    const std::string on = "Content-Length: ";
    if (cerceve.compare(0, on.size(), on) != 0) return -1;
    // The encoder writes a single header line, so the first CR LF CR LF is the end of the header.
    // A later one would belong to the body.
    const auto son = cerceve.find("\r\n\r\n");
    if (son == std::string::npos) return -1;
    // The digits lie between the prefix and the empty line: for "Content-Length: 40" the text from
    // index 16 to 18. `stoll` stops at the first character that is no digit and throws when it
    // finds no number at all, which fails the running test.
    return std::stoll(cerceve.substr(on.size(), son - on.size()));
}

// Pins the output as literal bytes, header included, without the `govdeli` helper the later tests
// build their expectations with. A mistake shared by the helper and the encoder would show here.
TEST(CerceveYazma, OrnekKayitlarinBaytlari) {
    struct Durum {
        const char* ad;
        Mesaj m;
        std::string cerceve;
    };
    const std::vector<Durum> durumlar = {
        {"request id 7 method ping: 62 bytes", Kayit{.Id = "7", .Method = "ping"},
         "Content-Length: 40\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}"},
        {"reply to id 42 with a result: 70 bytes", Kayit{.Id = "42", .Result = R"({"izin":true})"},
         "Content-Length: 48\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":42,\"result\":{\"izin\":true}}"},
        {"notification olay with params: 72 bytes", Kayit{.Method = "olay", .Params = R"({"x":1})"},
         "Content-Length: 50\r\n\r\n{\"jsonrpc\":\"2.0\",\"method\":\"olay\",\"params\":{\"x\":1}}"},
    };
    // Sizes of the whole frames, matched to the rows by index: 18 bytes of header line, 4 for its
    // end and the empty line, then the body, so 22 + 40 = 62. A new row needs its size here too,
    // as the loop indexes this array by the table's length.
    const std::size_t boylar[] = {62, 70, 72};
    for (std::size_t i = 0; i < durumlar.size(); ++i) {
        const auto& d = durumlar[i];
        SCOPED_TRACE(d.ad);
        auto [cerceve, hata] = Cerceve(d.m);
        EXPECT_FALSE(hata) << hata.Error();
        EXPECT_EQ(cerceve, d.cerceve);
        EXPECT_EQ(cerceve.size(), boylar[i]);
    }
}

// Tells apart the two kinds of text in a record. `Id`, `Params` and `Result` hold JSON already and
// are copied token by token, while `Method` and the error's message are plain text that the
// encoder quotes and escapes itself.
TEST(CerceveYazma, GovdeKurallari) {
    struct Durum {
        const char* ad;
        Mesaj m;
        std::string govde;
    };
    // Taken from the limits because C++ has no literal for it: in -9223372036854775808 the minus
    // is applied to a number that no longer fits in 64 signed bits.
    const std::int64_t enKucuk = std::numeric_limits<std::int64_t>::min();
    const std::vector<Durum> durumlar = {
        {"the empty record", Mesaj{}, R"({"jsonrpc":"2.0"})"},
        {"jsonrpc 1.0 is written as 2.0", Kayit{.JSONRPC = "1.0", .Id = "1"}, R"({"jsonrpc":"2.0","id":1})"},
        {"any jsonrpc text is written as 2.0", Kayit{.JSONRPC = "\"x\"", .Method = "m"},
         R"({"jsonrpc":"2.0","method":"m"})"},
        {"every member, in field order",
         Kayit{.JSONRPC = "2.0",
               .Id = "\"a\"",
               .Method = "m",
               .Params = "[1]",
               .Result = "{}",
               .Error = hataYap(-32601, "yok")},
         R"({"jsonrpc":"2.0","id":"a","method":"m","params":[1],"result":{},"error":{"code":-32601,"message":"yok"}})"},
        {"an error of code 0 and empty message is still written", Kayit{.Id = "1", .Error = hataYap(0, "")},
         R"({"jsonrpc":"2.0","id":1,"error":{"code":0,"message":""}})"},
        {"extreme codes", Kayit{.Error = hataYap(enKucuk, "a")},
         R"({"jsonrpc":"2.0","error":{"code":-9223372036854775808,"message":"a"}})"},
        {"largest code", Kayit{.Error = hataYap(std::numeric_limits<std::int64_t>::max(), "a")},
         R"({"jsonrpc":"2.0","error":{"code":9223372036854775807,"message":"a"}})"},
        {"null raw texts are written as null", Kayit{.Id = "null", .Params = "null", .Result = " null "},
         R"({"jsonrpc":"2.0","id":null,"params":null,"result":null})"},
        {"white space between tokens is removed",
         Kayit{.Id = " 5\n", .Params = " { \"a b\" : [ 1 ,\t2 , { } , [ ] ] ,\r\n \"c\" : \" x  y \" } "},
         R"({"jsonrpc":"2.0","id":5,"params":{"a b":[1,2,{},[]],"c":" x  y "}})"},
        {"raw texts keep their escapes and numbers as written", Kayit{.Params = R"(["\u0041\n\/", -0.50e+02, 1E3])"},
         R"({"jsonrpc":"2.0","params":["\u0041\n\/",-0.50e+02,1E3]})"},
        {"<, > and & in raw strings and names are escaped", Kayit{.Params = R"({"<k>":"a<b>c&d"})"},
         R"({"jsonrpc":"2.0","params":{"\u003ck\u003e":"a\u003cb\u003ec\u0026d"}})"},
        {"U+2028 and U+2029 in raw strings are escaped, other characters kept",
         Kayit{.Result = "\"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xA7|\xE2\x82\xAC|\xF0\x9F\x98\x80\""},
         "{\"jsonrpc\":\"2.0\",\"result\":\"\\u2028|\\u2029|\xE2\x80\xA7|\xE2\x82\xAC|\xF0\x9F\x98\x80\"}"},
        {"invalid UTF-8 inside a raw string is kept byte for byte", Kayit{.Result = "\"a\xFF\xC0\x80\""},
         "{\"jsonrpc\":\"2.0\",\"result\":\"a\xFF\xC0\x80\"}"},
        {"method escaping", Kayit{.Method = "a\"b\\c/\x7F<>&\xE2\x80\xA8\xE2\x80\xA9"},
         R"({"jsonrpc":"2.0","method":"a\"b\\c/)"
         "\x7F"
         R"(\u003c\u003e\u0026\u2028\u2029"})"},
        {"invalid UTF-8 in method becomes \\ufffd byte by byte",
         Kayit{.Method = "a\xFF"
                         "b\xC0\x80"
                         "c\xED\xA0\x80"
                         "d\xE2\x82"
                         "e\xF5\x80\x80\x80"
                         "f\xC3\xA7\xF0\x9F\x98\x80"},
         R"({"jsonrpc":"2.0","method":"a\ufffdb\ufffd\ufffdc\ufffd\ufffd\ufffdd\ufffd\ufffde\ufffd\ufffd\ufffd\ufffdf)"
         "\xC3\xA7\xF0\x9F\x98\x80"
         R"("})"},
        {"error message escaping", Kayit{.Error = hataYap(1, "<\"\\\xFF")},
         R"({"jsonrpc":"2.0","error":{"code":1,"message":"\u003c\"\\\ufffd"}})"},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto [cerceve, hata] = Cerceve(d.m);
        EXPECT_FALSE(hata) << hata.Error();
        // Comparing the whole frame checks the order of the members and the header together; the
        // row itself states only the body.
        EXPECT_EQ(cerceve, govdeli(d.govde));
        // The announced length is the length of the body as written.
        EXPECT_EQ(duyurulan(cerceve), static_cast<std::int64_t>(cerceve.size() - cerceve.find("\r\n\r\n") - 4));
    }
}

// The encoder replaces the version and compacts the id on the way out. Both must happen in the
// output alone, since the caller keeps the record and may encode it again.
TEST(CerceveYazma, KayitDegismez) {
    for (const char* surum : {"", "1.0", "2.0"}) {
        SCOPED_TRACE(surum);
        // The spaces around the id are there to be removed: an encoder that compacted in place
        // would turn " 1 " into "1" and be caught below.
        const Mesaj m = Kayit{.JSONRPC = surum, .Id = " 1 ", .Method = "m", .Error = hataYap(3, "x")};
        const Mesaj kopya = m;
        auto [cerceve, hata] = Cerceve(m);
        ASSERT_FALSE(hata) << hata.Error();
        EXPECT_NE(cerceve.find(R"("jsonrpc":"2.0")"), std::string::npos);
        EXPECT_EQ(m, kopya);
        // The two fields the encoder rewrites in its output are also compared one by one, so that
        // the check does not rest on the record's own equality operator.
        EXPECT_EQ(m.JSONRPC, surum);
        EXPECT_EQ(m.Id, " 1 ");
    }
}

// A malformed raw text must fail the encoding, or it would go out inside a frame the other side
// has to refuse. The caller gets no partial frame.
TEST(CerceveYazma, GecersizHamMetinYazicininHatasi) {
    // The first two texts are white space only. They are not empty, so they do not mean an absent
    // member, and they hold no value, so they are errors. "1 2" and "{} {}" begin with a whole
    // value: the check has to go on to the end of the text.
    const std::vector<std::string> gecersizler = {
        " ",   "\t\n", "{",     "}",    "[1,]",  "[1 2]",   "1 2", "01",      "+1",
        "'a'", "nul",  "nulls", "True", "{a:1}", "{\"a\"}", "\"a", "\"\\x\"", "\"a\nb\"",
        "1.",  ".5",   "-",     "1e",   "{}x",   "{} {}",   "[",   "NaN",     "\"\\u12G4\"",
    };
    for (const auto& g : gecersizler) {
        // Each bad text takes its turn in `Id`, `Params` and `Result`, so that a field written
        // without the check would show.
        for (int alan = 0; alan < 3; ++alan) {
            SCOPED_TRACE(testing::Message() << "raw text [" << g << "] in field " << alan);
            Mesaj m = Kayit{.Id = "1", .Method = "m"};
            (alan == 0 ? m.Id : alan == 1 ? m.Params : m.Result) = g;
            auto [cerceve, hata] = Cerceve(m);
            EXPECT_TRUE(cerceve.empty());
            ASSERT_TRUE(hata);
            // The two kinds of failure stay distinguishable: a raw text that is not JSON gives a
            // `JSONHatasi`, while `ErrCerceve` from the encoder stands for a body over the limit.
            EXPECT_FALSE(Is(hata, ErrCerceve));
            EXPECT_NE(hata.As<JSONHatasi>(), nullptr) << hata.Error();
        }
    }
}

// Result is a raw string of `n` bytes between its quotation marks; the body
// is then 29 + n bytes long.
Mesaj buyukSonuc(std::size_t n, char dolgu) { return Kayit{.Result = "\"" + std::string(n, dolgu) + "\""}; }

// The limit is on the body as written, without the header and after escaping and compaction. The
// blocks approach it from both sides for each of these effects.
TEST(CerceveYazma, GovdeSiniri) {
    const auto sinir = static_cast<std::size_t>(MaksMesaj);
    {
        SCOPED_TRACE("a body of exactly MaksMesaj bytes");
        // 4194304 - 29 = 4194275 letters, which with the 29 bytes around them fill the limit
        // exactly. The comparison is inclusive, so this frame passes.
        const Mesaj m = buyukSonuc(sinir - 29, 'a');
        auto [cerceve, hata] = Cerceve(m);
        ASSERT_FALSE(hata) << hata.Error();
        EXPECT_EQ(cerceve, "Content-Length: 4194304\r\n\r\n{\"jsonrpc\":\"2.0\",\"result\":" + m.Result + "}");
    }
    {
        SCOPED_TRACE("one byte more");
        // One letter more makes a body of 4194305 bytes, the smallest that is refused.
        auto [cerceve, hata] = Cerceve(buyukSonuc(sinir - 28, 'a'));
        EXPECT_EQ(hata, ErrCerceve);
        EXPECT_TRUE(cerceve.empty());
    }
    {
        // Each < grows to six bytes: the limit counts the escaped form.
        SCOPED_TRACE("escaping grows a small raw text past the limit");
        // The division gives 699045, and one more is 699046: 6 * 699046 + 29 = 4194305. The raw
        // text is therefore only about a sixth of the limit, and a check made on its unescaped
        // size would let it through.
        const std::size_t n = (sinir - 29) / 6 + 1;  // 6n + 29 == MaksMesaj + 1
        ASSERT_EQ(6 * n + 29, sinir + 1);
        auto [cerceve, hata] = Cerceve(buyukSonuc(n, '<'));
        EXPECT_EQ(hata, ErrCerceve);
        EXPECT_TRUE(cerceve.empty());
        // With one < fewer the body is 6 * 699045 + 29 = 4194299 bytes. Another six would not fit,
        // so this is the longest such text that passes.
        auto [cerceve2, hata2] = Cerceve(buyukSonuc(n - 1, '<'));
        ASSERT_FALSE(hata2) << hata2.Error();
        EXPECT_EQ(duyurulan(cerceve2), static_cast<std::int64_t>(6 * (n - 1) + 29));
        // The 27 is the header of a body with a seven-digit length: 16 for the name, colon and
        // space, 7 digits, and 4 for the two line ends.
        EXPECT_EQ(cerceve2.size(), 6 * (n - 1) + 29 + 27);
    }
    {
        // White space removed brings a long raw text under the limit.
        SCOPED_TRACE("compaction brings a long raw text under the limit");
        // The raw text is 8388611 bytes long, of which three are kept. Checking its size before
        // compaction would refuse a body that is really 30 bytes.
        Mesaj m = Kayit{.Result = std::string(sinir, ' ') + "[1]" + std::string(sinir, '\n')};
        auto [cerceve, hata] = Cerceve(m);
        ASSERT_FALSE(hata) << hata.Error();
        EXPECT_EQ(cerceve, govdeli(R"({"jsonrpc":"2.0","result":[1]})"));
    }
}

// The length must be known before the header can be written, yet it depends on what the writer
// does to the raw text. A header sized by a guess would put the body at the wrong offset when the
// number of digits differs.
TEST(CerceveYazma, UzunlukBasamaklariGovdeyleDegisir) {
    // The header's digits follow the written body, whether escaping made it
    // longer or compaction shorter than the raw texts.
    for (std::size_t n : {0u, 1u, 2u, 12u, 13u, 14u, 160u, 1600u, 16000u}) {
        // One kind of text for each direction: "<" grows sixfold, " " stands for white space that
        // disappears, and "a" keeps its size. The bodies are 31 + n bytes, or 31 + 6n for "<", so
        // n = 0 gives 31 and n = 16000 gives 16031 or 96031: two digits up to five.
        for (const char* tur : {"<", " ", "a"}) {
            SCOPED_TRACE(testing::Message() << n << " x [" << tur << "]");
            // The n spaces go between the closing quotation mark and the bracket, because white
            // space inside a string is part of its value and would be kept. The string holds n
            // letters b instead.
            std::string ham = "[\"" + std::string(n, tur[0] == ' ' ? 'b' : tur[0]) + "\"" +
                              (tur[0] == ' ' ? std::string(n, ' ') : std::string()) + "]";
            auto [cerceve, hata] = Cerceve(Kayit{.Params = ham});
            ASSERT_FALSE(hata) << hata.Error();
            // The expected text is built by hand from the rule for each kind, so that the
            // encoder's own escaping is not used to check itself.
            std::string beklenenHam = "[\"";
            for (std::size_t i = 0; i < n; ++i) beklenenHam += tur[0] == '<' ? "\\u003c" : tur[0] == ' ' ? "b" : "a";
            beklenenHam += "\"]";
            EXPECT_EQ(cerceve, govdeli(R"({"jsonrpc":"2.0","params":)" + beklenenHam + "}"));
        }
    }
}

// ---------------------------------------------------------------------------
// Oku

struct OkuDurumu {
    // Goes into the trace together with the name of the reading, which is how a failure deep in a
    // table is found.
    std::string ad;
    // The whole stream, which may hold more than one frame or stop inside one. It is a std::string
    // because some rows contain NUL or bytes that are not UTF-8.
    std::string girdi;
    Err hata;        // the error expected, empty for none
    Mesaj beklenen;  // the record expected (the empty one beside an error)
    // What stays in the reader afterwards, when the codec fixes it.
    std::optional<std::string> kalan;
};

// Shared by the decoder's tables. Besides the error and the record it checks where the reader
// stands afterwards, since a decoder that takes one byte too many returns a right record and
// spoils the next frame.
void okuDurumlari(const std::vector<OkuDurumu>& durumlar) {
    for (const auto& d : durumlar) {
        for (const auto& o : okumalar) {
            SCOPED_TRACE(testing::Message() << d.ad << " / " << o.ad);
            // A fresh reader for each pair: the bytes that one case leaves behind must not begin
            // the next.
            auto r = okuyucuYap(o, d.girdi);
            auto [m, hata] = Oku(r);
            EXPECT_EQ(hata, d.hata) << "got: " << hata.Error();
            EXPECT_EQ(m, d.beklenen);
            if (d.kalan) {
                // `kalaniOku` drains the reader, so it comes last. Rows with nullopt skip it: once
                // a line is too long, how much of it was consumed is not part of the contract.
                EXPECT_EQ(kalaniOku(r), *d.kalan);
            }
        }
    }
}

// Runs the table shared with the tests of the fault through the plain `Oku`, and adds the check on
// the remaining bytes. The expected record is empty, so nothing of a refused frame reaches the
// caller.
TEST(CerceveOkuma, ReddedilenOrnekler) {
    std::vector<OkuDurumu> durumlar;
    for (const BozukCerceve& b : bozukCerceveler)
        durumlar.push_back({b.ad, std::string(b.bayt), ErrCerceve, {}, std::string(b.kalan)});
    okuDurumlari(durumlar);
}

// The limit of 1024 bytes counts the line's ending: 1022 letters with CR LF pass, and so do 1023
// with a bare LF. It holds for each line on its own and not for the header block as a whole.
TEST(CerceveOkuma, BaslikSatiriSiniri) {
    const std::string govde = "{}";
    auto dolgu = [](std::size_t n) { return std::string(n, 'a'); };
    // The length rows count likewise: 16 bytes of name, 1005 zeros, the 2 and CR LF make 1024. In
    // the row of CRs, index 19 is just past "Content-Length: 2" and its CR LF, so the 1000 CRs
    // lengthen the empty line to 1002 bytes. Where the stream ends inside a line, 1024 bytes still
    // report the end of the stream, but the 1025th already breaks the limit.
    okuDurumlari({
        {"1022 characters and CR LF: 1024 bytes pass", dolgu(1022) + "\r\n" + govdeli(govde), {}, {}, ""},
        {"1023 characters and CR LF: 1025 bytes fail",
         dolgu(1023) + "\r\n" + govdeli(govde),
         ErrCerceve,
         {},
         std::nullopt},
        {"1023 characters and a bare LF: 1024 bytes pass", dolgu(1023) + "\n" + govdeli(govde), {}, {}, ""},
        {"1024 characters and LF fail", dolgu(1024) + "\n" + govdeli(govde), ErrCerceve, {}, std::nullopt},
        {"Content-Length line of exactly 1024 bytes",
         "Content-Length: " + std::string(1005, '0') + "2\r\n\r\n{}",
         {},
         {},
         ""},
        {"Content-Length line of 1025 bytes",
         "Content-Length: " + std::string(1006, '0') + "2\r\n\r\n{}",
         ErrCerceve,
         {},
         std::nullopt},
        {"the empty line may also be long: CR CR ... LF",
         govdeli(govde).insert(19, std::string(1000, '\r')),
         {},
         {},
         ""},
        {"many header lines are fine",
         [&] {
             std::string s;
             // Each line is at most 916 bytes, under the limit, while the 3000 together exceed 2.7
             // million. A limit put on the sum would fail this row.
             for (int i = 0; i < 3000; ++i) s += "X-Satir-" + std::to_string(i) + ": " + dolgu(900) + "\r\n";
             return s + govdeli(govde);
         }(),
         {},
         {},
         ""},
        {"stream ends inside a line of 1024 bytes", dolgu(1024), ErrAkisSonu, {}, ""},
        {"stream ends inside a line after 1025 bytes", dolgu(1025), ErrCerceve, {}, std::nullopt},
        {"stream ends inside a header line after a valid one", "Content-Length: 2\r\nX-Y: ab", ErrAkisSonu, {}, ""},
        {"stream ends inside the Content-Length line", "Content-Length: 2", ErrAkisSonu, {}, ""},
        {"stream ends after the header lines", "Content-Length: 2\r\n", ErrAkisSonu, {}, ""},
        {"stream ends after a lone CR", "Content-Length: 2\r\n\r", ErrAkisSonu, {}, ""},
        {"empty stream", "", ErrAkisSonu, {}, ""},
    });
}

// A peer that sends no line end must not make the decoder store or read without bound. The
// source's own counters show how far it went.
TEST(CerceveOkuma, SonsuzSatirSinirdaKesilir) {
    // A line that never ends: the decoder gives up near the limit instead of
    // reading on.
    for (std::size_t boyut : {16u, 100u, 1024u, 4096u}) {
        SCOPED_TRACE(boyut);
        // The test keeps its own pointer to the source, so that it can ask after the read how many
        // bytes were handed out.
        auto k = std::make_shared<SonsuzKaynak>('x');
        TamponluOkuyucu r(k, boyut);
        auto [m, hata] = Oku(r);
        EXPECT_EQ(hata, ErrCerceve);
        EXPECT_EQ(m, Mesaj{});
        // More than the limit has to be read before the line can be called too long, but at most
        // one buffer beyond it: with a buffer of 16 that is 1025 to 1040 bytes. Waiting for a line
        // end here would hang the test.
        EXPECT_GT(k->verilen, static_cast<std::size_t>(MaksBaslikSatiri));
        EXPECT_LE(k->verilen, static_cast<std::size_t>(MaksBaslikSatiri) + boyut);
    }
    {
        SCOPED_TRACE("a line of 4 MiB that ends with LF and EOF");
        // Here the line does end, but only after 4 MiB. The decoder must give up without looking
        // for that end, which the count of reads below shows.
        auto k = std::make_shared<SenaryoKaynak>(std::vector<Parca>{{std::string(4 << 20, 'x') + "\n", ErrAkisSonu}});
        TamponluOkuyucu r(k, 4096);
        auto [m, hata] = Oku(r);
        EXPECT_EQ(hata, ErrCerceve);
        // Two fills are enough to pass 1024 bytes with a buffer of 4096. More would mean that the
        // decoder went on through a line it had already to refuse.
        EXPECT_LE(k->okumaSayisi, 2);
    }
}

// LF ends a line, and the CRs directly before it belong to the ending. A CR elsewhere is content.
// Only a line with nothing else in it closes the header block; one made of spaces or tabs is an
// ordinary line without a colon and is skipped.
TEST(CerceveOkuma, SatirSonlari) {
    // In the row of spaces with no empty line after it, "{}" is itself taken for a header line,
    // and the stream ends inside it. The CR before X stays in the value, "2", CR and X, which is
    // no number, so the frame is refused with its empty line still unread. The final "-" in the
    // accepted rows shows that exactly two body bytes were taken.
    okuDurumlari({
        {"bare LF everywhere", "Content-Length: 2\n\n{}-", {}, {}, "-"},
        {"CR LF then bare LF", "Content-Length: 2\r\n\n{}-", {}, {}, "-"},
        {"bare LF then CR LF", "Content-Length: 2\n\r\n{}-", {}, {}, "-"},
        {"CR CR LF ends lines", "Content-Length: 2\r\r\n\r\r\n{}-", {}, {}, "-"},
        {"LF CR: the CR begins the next line", "Content-Length: 2\n\r\r\n{}-", {}, {}, "-"},
        {"a line of spaces does not end the header block", "Content-Length: 2\r\n   \r\n{}", ErrAkisSonu, {}, ""},
        {"a line of a tab does not end the header block", "Content-Length: 2\r\n\t\r\n\r\n{}-", {}, {}, "-"},
        {"a line of spaces is skipped", "Content-Length: 2\r\n \r\n\r\n{}-", {}, {}, "-"},
        {"a CR inside a line is kept in it", "Content-Length: 2\rX\r\n\r\n{}", ErrCerceve, {}, "\r\n{}"},
        {"frame beginning with the empty line",
         "\r\nContent-Length: 2\r\n\r\n{}",
         ErrCerceve,
         {},
         "Content-Length: 2\r\n\r\n{}"},
        {"frame beginning with a bare LF",
         "\nContent-Length: 2\r\n\r\n{}",
         ErrCerceve,
         {},
         "Content-Length: 2\r\n\r\n{}"},
    });
}

// The name is compared without regard to case, after white space is cut from both its ends,
// Unicode white space included. A line under another name is skipped and is not an error by
// itself.
TEST(CerceveOkuma, BaslikAdi) {
    // Closes the header and supplies a valid body, so that acceptance depends on the name alone.
    // The "-" stands just past the body.
    const std::string son = "\r\n\r\n{}-";
    // A name that does not match lets the decoder read on through the empty line and fail there
    // for want of a length, which leaves "{}-". The literals are split before "Content" because C
    // is a hexadecimal digit and would otherwise be read as part of the escape in front of it.
    okuDurumlari({
        {"lower case", "content-length: 2" + son, {}, {}, "-"},
        {"upper case", "CONTENT-LENGTH:2" + son, {}, {}, "-"},
        {"mixed case", "cOnTeNt-LeNgTh:2" + son, {}, {}, "-"},
        {"spaces and tabs around the name", " \t Content-Length \t : 2" + son, {}, {}, "-"},
        {"vertical tab and form feed around the name", "\v\fContent-Length\f\v: 2" + son, {}, {}, "-"},
        {"U+00A0 and U+3000 around the name",
         "\xC2\xA0"
         "Content-Length\xE3\x80\x80: 2" +
             son,
         {},
         {},
         "-"},
        {"U+0085, U+1680, U+2000, U+200A, U+202F, U+205F around the name",
         "\xC2\x85\xE1\x9A\x80\xE2\x80\x80"
         "Content-Length\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F:2" +
             son,
         {},
         {},
         "-"},
        {"U+2028 and U+2029 around the name",
         "\xE2\x80\xA8"
         "Content-Length\xE2\x80\xA9:2" +
             son,
         {},
         {},
         "-"},
        {"U+200B is no white space: another name",
         "\xE2\x80\x8B"
         "Content-Length: 2" +
             son,
         ErrCerceve,
         {},
         "{}-"},
        {"U+00AD is no white space: another name", "Content-Length\xC2\xAD: 2" + son, ErrCerceve, {}, "{}-"},
        {"space inside the name: another name", "Content- Length: 2" + son, ErrCerceve, {}, "{}-"},
        {"underscore: another name", "Content_Length: 2" + son, ErrCerceve, {}, "{}-"},
        {"a name without a colon is skipped", "Content-Length 2" + son, ErrCerceve, {}, "{}-"},
        {"the first colon splits: the name holds no colon", "X:Content-Length: 2" + son, ErrCerceve, {}, "{}-"},
        {"other lines before and after are skipped",
         "yalniz metin\r\nContent-Type: application/json\r\nX:\r\n:\r\nContent-Length: 2\r\nY: 9\r\nson satir" + son,
         {},
         {},
         "-"},
    });
}

// Two checks happen at different moments. A value that is no non-negative 64-bit number is refused
// on its own line; one that is merely too large is judged after the empty line, once it is known
// which length counts.
TEST(CerceveOkuma, UzunlukDegeri) {
    const std::string son = "\r\n\r\n{}-";
    // Adds no space after the colon, so that the value is exactly the text of the row.
    auto satir = [](const std::string& deger) { return "Content-Length:" + deger; };
    // The remaining bytes tell which check refused the frame. 9223372036854775808 does not fit in
    // 64 signed bits and leaves the empty line unread, "\r\n{}-"; 9223372036854775807 fits,
    // exceeds the limit, and leaves "{}-". For the same reason 4194305 followed by a line with 2
    // is accepted, while an invalid value is not forgiven by a valid one. The row with NUL gives
    // its size, as the literal would otherwise end at the NUL.
    okuDurumlari({
        {"plus sign", satir("+2") + son, {}, {}, "-"},
        {"leading zeros", satir("0002") + son, {}, {}, "-"},
        {"plus sign and leading zeros", satir("+00002") + son, {}, {}, "-"},
        {"white space around the value", satir(" \t 2 \t\v\f\xC2\xA0\xE3\x80\x80") + son, {}, {}, "-"},
        {"Unicode white space before the value",
         satir("\xE2\x80\x83\xC2\x85"
               "2") +
             son,
         {},
         {},
         "-"},
        {"negative", satir("-2") + son, ErrCerceve, {}, "\r\n{}-"},
        {"empty", satir("") + son, ErrCerceve, {}, "\r\n{}-"},
        {"only white space", satir("  \t") + son, ErrCerceve, {}, "\r\n{}-"},
        {"only a sign", satir("+") + son, ErrCerceve, {}, "\r\n{}-"},
        {"only a minus", satir("-") + son, ErrCerceve, {}, "\r\n{}-"},
        {"two signs", satir("+-2") + son, ErrCerceve, {}, "\r\n{}-"},
        {"a letter after the digits", satir("2a") + son, ErrCerceve, {}, "\r\n{}-"},
        {"hexadecimal", satir("0x2") + son, ErrCerceve, {}, "\r\n{}-"},
        {"a fraction", satir("2.0") + son, ErrCerceve, {}, "\r\n{}-"},
        {"an exponent", satir("2e0") + son, ErrCerceve, {}, "\r\n{}-"},
        {"two numbers", satir("2 2") + son, ErrCerceve, {}, "\r\n{}-"},
        {"digit grouping", satir("1_0") + son, ErrCerceve, {}, "\r\n{}-"},
        {"space after the sign", satir("+ 2") + son, ErrCerceve, {}, "\r\n{}-"},
        {"non-ASCII digits", satir("\xD9\xA2") + son, ErrCerceve, {}, "\r\n{}-"},
        {"full-width digits", satir("\xEF\xBC\x92") + son, ErrCerceve, {}, "\r\n{}-"},
        {"a NUL after the digits", satir(std::string("2\0", 2)) + son, ErrCerceve, {}, "\r\n{}-"},
        {"just past the int64 range: refused as a value",
         satir("9223372036854775808") + son,
         ErrCerceve,
         {},
         "\r\n{}-"},
        {"far past the int64 range", satir("99999999999999999999999") + son, ErrCerceve, {}, "\r\n{}-"},
        {"int64 minimum is negative", satir("-9223372036854775808") + son, ErrCerceve, {}, "\r\n{}-"},
        {"int64 maximum is a value, over the body limit", satir("9223372036854775807") + son, ErrCerceve, {}, "{}-"},
        {"the limit plus one with leading zeros", satir("+0004194305") + son, ErrCerceve, {}, "{}-"},
        {"-0 is zero, and a later line may replace it", satir("-0") + "\r\n" + satir("2") + son, {}, {}, "-"},
        {"-00 likewise", satir("-00") + "\r\n" + satir("2") + son, {}, {}, "-"},
        {"zero passes the header and fails at decoding", satir("0") + son, ErrCerceve, {}, "{}-"},
        {"-0 alone fails at decoding, after the empty line", satir("-0") + son, ErrCerceve, {}, "{}-"},
        {"the later Content-Length replaces the earlier one", satir("5") + "\r\n" + satir("2") + son, {}, {}, "-"},
        {"the later one counts in either order", satir("2") + "\r\n" + satir("3") + "\r\n\r\n{} -", {}, {}, "-"},
        {"a later invalid one fails even after a valid one",
         satir("2") + "\r\n" + satir("x") + son,
         ErrCerceve,
         {},
         "\r\n{}-"},
        {"a later negative one fails", satir("2") + "\r\n" + satir("-1") + son, ErrCerceve, {}, "\r\n{}-"},
        {"a too large one followed by a valid one", satir("4194305") + "\r\n" + satir("2") + son, {}, {}, "-"},
        {"a valid one followed by a too large one",
         satir("2") + "\r\n" + satir("4194305") + son,
         ErrCerceve,
         {},
         "{}-"},
    });
}

// The first byte of the body draws the line between the two errors. Before it the stream has
// simply ended, even with a header read whole; after it the frame is cut short, and
// `ErrBeklenmeyenAkisSonu` says so.
TEST(CerceveOkuma, AkisSonlari) {
    // The row with "null" holds a complete JSON value in 4 of its 5 bytes. The announced length
    // decides, so it is still a cut frame and not an empty record.
    okuDurumlari({
        {"EOF right after the empty line", "Content-Length: 5\r\n\r\n", ErrAkisSonu, {}, ""},
        {"EOF after 2 of 5 body bytes", "Content-Length: 5\r\n\r\n{}", ErrBeklenmeyenAkisSonu, {}, ""},
        {"EOF after 4 of 5 body bytes", "Content-Length: 5\r\n\r\nnull", ErrBeklenmeyenAkisSonu, {}, ""},
        {"EOF after 1 of 5 body bytes", "Content-Length: 5\r\n\r\n ", ErrBeklenmeyenAkisSonu, {}, ""},
        {"EOF after a whole frame is no error of that frame", govdeli("null"), {}, {}, ""},
    });
}

// An error of the source is neither a malformed frame nor an end of the stream. A caller has to
// see it as it was, including inside a body, where an end would have been reported as unexpected.
TEST(CerceveOkuma, AkisHatasiAynenDoner) {
    const Err kirik = MetinHatasi("kirik akis");
    struct Durum {
        const char* ad;
        // What the source gives, one piece to a read, each with the error that comes along with
        // its bytes. After the last piece the source reports the error it was built with.
        std::vector<Parca> parcalar;
        Err hata;
    };
    // Some rows deliver the error alone and some beside bytes. In the second kind the bytes end
    // inside a line or a body, so they cannot complete the frame and the error has to surface.
    const std::vector<Durum> durumlar = {
        {"before anything", {}, kirik},
        {"inside the header block", {{"Content-Length: 5\r\n", {}}}, kirik},
        {"with the last header bytes", {{"Content-Length: 5\r\nX", kirik}}, kirik},
        {"right after the empty line", {{"Content-Length: 5\r\n\r\n", {}}}, kirik},
        {"inside the body", {{"Content-Length: 5\r\n\r\n{", {}}}, kirik},
        {"together with the first body bytes", {{"Content-Length: 5\r\n\r\n{", kirik}}, kirik},
        {"inside a large body", {{"Content-Length: 9000\r\n\r\n[", {}}, {std::string(5000, ' '), {}}}, kirik},
    };
    for (const auto& d : durumlar) {
        // The buffer of 16 is smaller than the header lines, so the error also meets the path
        // where a line is put together from several fills; 4096 holds each header whole.
        for (std::size_t boyut : {16u, 4096u}) {
            SCOPED_TRACE(testing::Message() << d.ad << " / buffer " << boyut);
            TamponluOkuyucu r(std::make_shared<SenaryoKaynak>(d.parcalar, kirik), boyut);
            auto [m, hata] = Oku(r);
            EXPECT_EQ(hata, d.hata) << hata.Error();
            EXPECT_EQ(m, Mesaj{});
        }
    }
}

// Reading on after a refusal could block on a peer that waits for an answer, or pull in megabytes
// that are to be thrown away.
TEST(CerceveOkuma, ReddedilenUzunluktaGovdeOkunmaz) {
    // The source gives the header block in one read and fails the test if it
    // is read again: a refused length must not touch the body.
    const std::vector<std::string> girdiler = {
        "Content-Length: 4194305\r\n\r\n",
        "Content-Length: 9223372036854775807\r\n\r\n",
        "Content-Length: 5000000\r\nContent-Length: 4194305\r\n\r\n",
        "X: y\r\n\r\n",
        "Content-Length 5\r\n\r\n",
        "\r\n",
        "Content-Length: -1\r\n",
        "Content-Length: 1x\r\n",
    };
    for (const auto& g : girdiler) {
        SCOPED_TRACE(g);
        // The buffer is larger than each of these inputs, so the single read allowed brings the
        // whole header. With a small buffer the header itself would need a second one. The last
        // two inputs have no empty line: their value is refused without waiting for it.
        TamponluOkuyucu r(std::make_shared<TekOkumaKaynak>(g), 4096);
        auto [m, hata] = Oku(r);
        EXPECT_EQ(hata, ErrCerceve);
        EXPECT_EQ(m, Mesaj{});
    }
}

// The decoder's limit is inclusive like the encoder's, so a body the encoder may write can be read
// back.
TEST(CerceveOkuma, EnBuyukGovde) {
    const auto sinir = static_cast<std::size_t>(MaksMesaj);
    // Around the letters stand 10 bytes up to the colon, two quotation marks and the closing
    // brace, 13 in all. The ASSERT on the size guards this count.
    const std::string deger = "\"" + std::string(sinir - 13, 'r') + "\"";
    const std::string govde = R"({"result":)" + deger + "}";
    ASSERT_EQ(govde.size(), sinir);
    // 16 and 4096 make the body arrive in many pieces, while 8 MiB holds the frame whole. The text
    // after the frame must survive in both cases.
    for (std::size_t boyut : {16u, 4096u, 1u << 23}) {
        SCOPED_TRACE(boyut);
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(govdeli(govde) + "kalan"), boyut);
        auto [m, hata] = Oku(r);
        ASSERT_FALSE(hata) << hata.Error();
        // A plain truth check, because EXPECT_EQ would print both texts of 4 MiB on a failure.
        EXPECT_TRUE(m.Result == deger);
        EXPECT_EQ(kalaniOku(r), "kalan");
    }
}

// Frames have no separator: each begins where the announced length of the one before it ends. One
// reader takes them in turn, so a single byte too many or too few breaks those that follow.
TEST(CerceveOkuma, ArkaArkayaCerceveler) {
    // The records carry version 2.0 and compact raw texts, so that what is read back equals what
    // was written and the same objects can serve as the expectation.
    const Mesaj a = Kayit{.JSONRPC = "2.0", .Id = "1", .Method = "ilk", .Params = "[1,2]"};
    const Mesaj b = Kayit{.JSONRPC = "2.0", .Id = "1", .Result = R"({"tamam":true})"};
    const Mesaj c = Kayit{.JSONRPC = "2.0", .Method = "olay"};
    std::string akis;
    for (const Mesaj* m : {&a, &b, &c}) {
        auto [cerceve, hata] = Cerceve(*m);
        ASSERT_FALSE(hata) << hata.Error();
        akis += cerceve;
    }
    // A frame with other headers, bare LFs and a body holding CR LF.
    const std::string dGovde = "{\"method\":\r\n\"son\"   }";
    // The body is 21 bytes with its CR LF, which the length covers. The decoder must not take that
    // line end for the end of anything.
    akis += "X-Ek: 1\nContent-Length: " + std::to_string(dGovde.size()) + "\n\n" + dGovde;
    // This body has no jsonrpc member, and the decoder does not fill one in: the field stays
    // empty, unlike in the three frames the encoder wrote.
    const Mesaj d = Kayit{.Method = "son"};
    akis += "Content-Length: 2\r\n";  // the start of a frame that never ends
    for (const auto& o : okumalar) {
        SCOPED_TRACE(o.ad);
        auto r = okuyucuYap(o, akis);
        for (const Mesaj* beklenen : {&a, &b, &c, &d}) {
            auto [m, hata] = Oku(r);
            ASSERT_FALSE(hata) << hata.Error();
            EXPECT_EQ(m, *beklenen);
        }
        // The unfinished fifth frame gives the end of the stream, and not a malformed frame, as no
        // byte of a body was seen.
        auto [m, hata] = Oku(r);
        EXPECT_EQ(hata, ErrAkisSonu);
        EXPECT_EQ(m, Mesaj{});
    }
}

// What makes this possible is that the body is taken whole by its length before it is judged. A
// caller may therefore go on reading after such an error, which would not hold after a refused
// header.
TEST(CerceveOkuma, HatadanSonraSiradakiCerceve) {
    // After a body that does not decode, the reader stands at the next frame.
    const std::string akis = govdeli("[1]") + govdeli(R"({"method":"a"})") + govdeli("{\"method\":1}") +
                             govdeli(R"({"id":2})") + "Content-Length: 0\r\n\r\n" + govdeli(R"({"id":3})");
    // The three bad bodies fail in different ways: a value that is no object, a member of the
    // wrong type, and a body of no bytes. A good frame after each proves the position, so the
    // order of the six reads is fixed.
    for (const auto& o : okumalar) {
        SCOPED_TRACE(o.ad);
        auto r = okuyucuYap(o, akis);
        auto [m1, h1] = Oku(r);
        EXPECT_EQ(h1, ErrCerceve);
        auto [m2, h2] = Oku(r);
        EXPECT_FALSE(h2);
        EXPECT_EQ(m2, Mesaj(Kayit{.Method = "a"}));
        auto [m3, h3] = Oku(r);
        EXPECT_EQ(h3, ErrCerceve);
        auto [m4, h4] = Oku(r);
        EXPECT_FALSE(h4);
        EXPECT_EQ(m4, Mesaj(Kayit{.Id = "2"}));
        auto [m5, h5] = Oku(r);
        EXPECT_EQ(h5, ErrCerceve);
        auto [m6, h6] = Oku(r);
        EXPECT_FALSE(h6);
        EXPECT_EQ(m6, Mesaj(Kayit{.Id = "3"}));
    }
}

// ---------------------------------------------------------------------------
// Body decoding, through Oku

struct GovdeDurumu {
    // Names the row in the trace, where the body itself is shown too.
    std::string ad;
    // The body alone. The runner adds the header, so the announced length is right and a refusal
    // can come only from the content.
    std::string govde;
    // Whether the body decodes. A refusal is expected as `ErrCerceve`, whether the JSON is
    // malformed or only a type is wrong.
    bool gecerli;
    // The record expected; for a refused body, whether it must be the empty
    // one (the codec leaves it open when only a member's type is wrong).
    std::optional<Mesaj> beklenen;
};

// Runs bodies through `Oku` with a buffer too small for most of them and with a larger one, so
// that both the pieced and the direct way to the same bytes are met.
void govdeDurumlari(const std::vector<GovdeDurumu>& durumlar) {
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        SCOPED_TRACE(d.govde);
        for (std::size_t boyut : {16u, 4096u}) {
            // The "#" follows the frame directly. It must be left over even after a refusal: the
            // body is consumed in full however early the decoder finds the mistake.
            TamponluOkuyucu r(std::make_shared<BellekKaynak>(govdeli(d.govde) + "#"), boyut);
            auto [m, hata] = Oku(r);
            if (d.gecerli)
                EXPECT_FALSE(hata) << hata.Error();
            else
                EXPECT_EQ(hata, ErrCerceve) << hata.Error();
            // Rows without a record skip this check: when only a type is wrong, members decoded
            // before it may or may not be in the result.
            if (d.beklenen) {
                EXPECT_EQ(m, *d.beklenen);
            }
            EXPECT_EQ(kalaniOku(r), "#");
        }
    }
}

// The body must be one object or null, and null gives the empty record. JSON's white space is
// allowed around it and nothing else, so a byte order mark is refused too.
TEST(GovdeCozme, UstDuzeyDeger) {
    // Several malformed bodies have a good method before the mistake. The expected record is empty
    // all the same, so the syntax has to be settled before a member is handed out. Members that
    // are ignored are still checked: [1,] under the unknown name x refuses the whole body.
    govdeDurumlari({
        {"null", "null", true, Mesaj{}},
        {"null with white space", " \t\r\nnull\n ", true, Mesaj{}},
        {"the empty object", "{}", true, Mesaj{}},
        {"the empty object with white space", "\n{ \t}\r\n", true, Mesaj{}},
        {"an array", "[]", false, Mesaj{}},
        {"an array of an object", R"([{"method":"a"}])", false, Mesaj{}},
        {"a string", R"("x")", false, Mesaj{}},
        {"a number", "1", false, Mesaj{}},
        {"a negative number", "-1", false, Mesaj{}},
        {"true", "true", false, Mesaj{}},
        {"false", "false", false, Mesaj{}},
        {"white space only", "   ", false, Mesaj{}},
        {"nul", "nul", false, Mesaj{}},
        {"null with garbage", "null x", false, Mesaj{}},
        {"nulls", "nulls", false, Mesaj{}},
        {"NULL", "NULL", false, Mesaj{}},
        {"two objects", "{} {}", false, Mesaj{}},
        {"trailing garbage", R"({"method":"a"}x)", false, Mesaj{}},
        {"an extra brace", R"({"method":"a"}})", false, Mesaj{}},
        {"unterminated object", R"({"method":"a")", false, Mesaj{}},
        {"trailing comma", R"({"method":"a",})", false, Mesaj{}},
        {"a bad value in an ignored member", R"({"method":"a","x":[1,]})", false, Mesaj{}},
        {"a bad escape in an ignored member", R"({"method":"a","x":"\x"})", false, Mesaj{}},
        {"a raw control character in a string", "{\"method\":\"a\tb\"}", false, Mesaj{}},
        {"a byte order mark", "\xEF\xBB\xBF{}", false, Mesaj{}},
        {"single quotes", "{'method':'a'}", false, Mesaj{}},
        {"an unquoted name", "{method:\"a\"}", false, Mesaj{}},
    });
}

// Covers how names find their fields and what happens to a value once it arrives: raw members keep
// their bytes, text members are decoded, and repeated ones follow a rule that depends on the
// field.
TEST(GovdeCozme, Uyeler) {
    const std::int64_t enKucuk = std::numeric_limits<std::int64_t>::min();
    const std::int64_t enBuyuk = std::numeric_limits<std::int64_t>::max();
    // Null means three things: a raw member becomes the text null, a text member keeps what it
    // had, and an error is removed. Repeated error objects are merged, so code 1 with message "a"
    // and then code 2 gives 2 with "a"; a null between them drops the first, and the message ends
    // up empty. Names match after their escapes are decoded and without regard to case, and U+017F
    // counts as s. The nested row has 9999 arrays inside the object, 10000 levels.
    govdeDurumlari({
        {"a request", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"a":[1,2]}})", true,
         Kayit{.JSONRPC = "2.0", .Id = "7", .Method = "ping", .Params = R"({"a":[1,2]})"}},
        {"id null is the text null", R"({"id":null})", true, Kayit{.Id = "null"}},
        {"params and result null are the text null", R"({"params" : null , "result":null})", true,
         Kayit{.Params = "null", .Result = "null"}},
        {"raw texts are kept byte for byte",
         "{ \"id\" :\t\"a\\u0041 b\\\"\" ,\"params\":\n[ 1 , {\"k\" : \"v\"} ,\r\n-0.5E+3 ] ,\"result\": 1.50e3 }",
         true, Kayit{.Id = "\"a\\u0041 b\\\"\"", .Params = "[ 1 , {\"k\" : \"v\"} ,\r\n-0.5E+3 ]", .Result = "1.50e3"}},
        {"raw texts keep < > & and invalid UTF-8 as received", "{\"result\":\"<&>\xFF\\u003c\"}", true,
         Kayit{.Result = "\"<&>\xFF\\u003c\""}},
        {"jsonrpc is not looked at", R"({"jsonrpc":"1.0"})", true, Kayit{.JSONRPC = "1.0"}},
        {"method escapes decoded", R"({"method":"a\"\\\/\b\f\n\r\t\u00e7\u20AC\ud83d\ude00"})", true,
         Kayit{.Method = "a\"\\/\b\f\n\r\t\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        {"method with invalid UTF-8 and lone surrogate",
         "{\"method\":\"\xFF"
         "a\\ud800\"}",
         true,
         Kayit{.Method = "\xEF\xBF\xBD"
                         "a\xEF\xBF\xBD"}},
        {"names in other letter case", R"({"JSONRPC":"2.0","ID":1,"Method":"m","PARAMS":[],"Result":2})", true,
         Kayit{.JSONRPC = "2.0", .Id = "1", .Method = "m", .Params = "[]", .Result = "2"}},
        {"escaped names", R"({"\u006dethod":"m","\u0049\u0044":5,"j\u0073onrpc":"x","r\u0065sult":[]})", true,
         Kayit{.JSONRPC = "x", .Id = "5", .Method = "m", .Result = "[]"}},
        {"long s folds with s", "{\"j\xC5\xBFonrpc\":\"a\",\"param\xC5\xBF\":1,\"re\\u017fult\":2}", true,
         Kayit{.JSONRPC = "a", .Params = "1", .Result = "2"}},
        {"names that only resemble fields are ignored",
         R"({"method ":1,"metho":2,"methods":3,"m\u0000ethod":4,"":5,"i d":6,"idd":7,"idx":8})", true, Mesaj{}},
        {"unknown members at the top level are ignored",
         R"({"x":[1,{"y":null}],"method":"a","z":{"error":"s","method":1},"q":true})", true, Kayit{.Method = "a"}},
        {"error with code and message", R"({"id":1,"error":{"code":-32601,"message":"yok"}})", true,
         Kayit{.Id = "1", .Error = hataYap(-32601, "yok")}},
        {"error members in other case and unknown ones",
         R"({"Error":{"x":{"code":1},"CODE":7,"data":[],"Message":"m"}})", true, Kayit{.Error = hataYap(7, "m")}},
        {"error null leaves it absent", R"({"error":null})", true, Mesaj{}},
        {"error {} is present with code 0", R"({"error":{}})", true, Kayit{.Error = hataYap(0, "")}},
        {"code null and message null", R"({"error":{"code":null,"message":null}})", true,
         Kayit{.Error = hataYap(0, "")}},
        {"code -0", R"({"error":{"code":-0}})", true, Kayit{.Error = hataYap(0, "")}},
        {"code int64 max", R"({"error":{"code":9223372036854775807}})", true, Kayit{.Error = hataYap(enBuyuk, "")}},
        {"code int64 min", R"({"error":{"code":-9223372036854775808}})", true, Kayit{.Error = hataYap(enKucuk, "")}},
        {"message escapes decoded", R"({"error":{"message":"\u003c\n"}})", true, Kayit{.Error = hataYap(0, "<\n")}},
        {"result and error both kept", R"({"id":1,"result":0,"error":{"code":1}})", true,
         Kayit{.Id = "1", .Result = "0", .Error = hataYap(1, "")}},
        {"a repeated member: the last wins", R"({"method":"a","method":"b","id":1,"ID":"x"})", true,
         Kayit{.Id = "\"x\"", .Method = "b"}},
        {"a later null leaves a text member as it was", R"({"method":"a","method":null,"jsonrpc":"j","jsonrpc":null})",
         true, Kayit{.JSONRPC = "j", .Method = "a"}},
        {"a later null id is the text null", R"({"id":1,"id":null})", true, Kayit{.Id = "null"}},
        {"a repeated error object fills the same record", R"({"error":{"code":1,"message":"a"},"error":{"code":2}})",
         true, Kayit{.Error = hataYap(2, "a")}},
        {"a later error null removes it", R"({"error":{"code":1},"error":null})", true, Mesaj{}},
        {"an error after a null starts afresh", R"({"error":{"code":1,"message":"a"},"error":null,"error":{"code":2}})",
         true, Kayit{.Error = hataYap(2, "")}},
        {"a repeated code in error: the last wins", R"({"error":{"code":1,"code":2,"message":"a","message":"b"}})",
         true, Kayit{.Error = hataYap(2, "b")}},
        {"deep nesting inside params", R"({"params":)" + std::string(9999, '[') + std::string(9999, ']') + "}", true,
         Kayit{.Params = std::string(9999, '[') + std::string(9999, ']')}},
    });
}

// Here the JSON is well formed and only a type does not fit its field. The record is left open in
// these rows, so a caller must look at the error before using it.
TEST(GovdeCozme, YanlisTurler) {
    // The code must be written as an integer: 1.0 and 1e3 are refused although their values are
    // whole, and so is a number one past either end of 64 bits. The last two rows show that a type
    // is checked under a name that matches only after decoding or folding; under an unknown name
    // the same number would be ignored.
    govdeDurumlari({
        {"method a number", R"({"method":1})", false, std::nullopt},
        {"method true", R"({"method":true})", false, std::nullopt},
        {"method an object", R"({"method":{}})", false, std::nullopt},
        {"method an array", R"({"Method":["a"]})", false, std::nullopt},
        {"jsonrpc a number", R"({"jsonrpc":2.0})", false, std::nullopt},
        {"error a string", R"({"error":"x"})", false, std::nullopt},
        {"error an array", R"({"error":[]})", false, std::nullopt},
        {"error a number", R"({"error":0})", false, std::nullopt},
        {"error false", R"({"error":false})", false, std::nullopt},
        {"code a fraction", R"({"error":{"code":1.5}})", false, std::nullopt},
        {"code with a zero fraction", R"({"error":{"code":1.0}})", false, std::nullopt},
        {"code with an exponent", R"({"error":{"code":1e3}})", false, std::nullopt},
        {"code with a capital exponent", R"({"error":{"code":1E3}})", false, std::nullopt},
        {"code just past int64 max", R"({"error":{"code":9223372036854775808}})", false, std::nullopt},
        {"code just past int64 min", R"({"error":{"code":-9223372036854775809}})", false, std::nullopt},
        {"code far out of range", R"({"error":{"code":123456789012345678901234567890}})", false, std::nullopt},
        {"code a string", R"({"error":{"code":"1"}})", false, std::nullopt},
        {"code true", R"({"error":{"code":true}})", false, std::nullopt},
        {"code an object", R"({"error":{"code":{}}})", false, std::nullopt},
        {"message a number", R"({"error":{"message":1}})", false, std::nullopt},
        {"message an array", R"({"error":{"Message":[]}})", false, std::nullopt},
        {"a wrong type after good members", R"({"id":1,"method":"m","error":{"code":1,"message":2}})", false,
         std::nullopt},
        {"a wrong type under an escaped name", R"({"\u006Dethod":5})", false, std::nullopt},
        {"a wrong type under a folded name", "{\"j\xC5\xBFonrpc\":5}", false, std::nullopt},
    });
}

// The order and sizes of the members vary because a large value may be handled apart from the
// small ones. A mix-up would put one field's bytes into another or lose the earlier of two.
TEST(GovdeCozme, BuyukHamMetinler) {
    // Bodies larger than the reader's buffer, whose raw texts fill most of
    // them: each field still gets exactly its own bytes.
    const std::string buyuk = "\"" + std::string(6000, 'x') + "\"";
    // 7019 bytes, nearly all of them white space inside the array. A raw text is kept as received,
    // so none of it may be dropped in reading, unlike in the encoder.
    const std::string buyuk2 = "{ \"a\" : [ " + std::string(7000, ' ') + "1 ,\t2 ] }";
    const std::string kucuk = "[1, 2]";
    // The rows with a repeated result go from small to large and back, so the last one has to win
    // whichever of the two is the large one. The last two rows are refused after the large value
    // was already read.
    const std::vector<GovdeDurumu> durumlar = {
        {"result alone", R"({"result":)" + buyuk + "}", true, Kayit{.Result = buyuk}},
        {"params alone", R"({"params":)" + buyuk + "}", true, Kayit{.Params = buyuk}},
        {"small params, large result", R"({"params":)" + kucuk + R"(,"result":)" + buyuk + "}", true,
         Kayit{.Params = kucuk, .Result = buyuk}},
        {"large params, small result", R"({"params":)" + buyuk + R"(,"result":)" + kucuk + "}", true,
         Kayit{.Params = buyuk, .Result = kucuk}},
        {"small result before large params", R"({"result":)" + kucuk + R"(,"params":)" + buyuk + "}", true,
         Kayit{.Params = buyuk, .Result = kucuk}},
        {"small id before large params and result", R"({"id":"k","params":)" + buyuk2 + R"(,"result":)" + buyuk + "}",
         true, Kayit{.Id = "\"k\"", .Params = buyuk2, .Result = buyuk}},
        {"result before params", R"({"result":)" + buyuk + R"(,"params":)" + kucuk + "}", true,
         Kayit{.Params = kucuk, .Result = buyuk}},
        {"large id", R"({"id":)" + buyuk + R"(,"params":)" + kucuk + "}", true, Kayit{.Id = buyuk, .Params = kucuk}},
        {"large id and a large result", R"({"id":)" + buyuk + R"(,"result":)" + buyuk2 + "}", true,
         Kayit{.Id = buyuk, .Result = buyuk2}},
        {"a later large result wins", R"({"result":)" + kucuk + R"(,"method":"m","result":)" + buyuk + "}", true,
         Kayit{.Method = "m", .Result = buyuk}},
        {"a later small result wins", R"({"result":)" + buyuk + R"(,"result":)" + kucuk + "}", true,
         Kayit{.Result = kucuk}},
        {"a large result in the middle, with white space kept inside",
         "  { \"error\" : {\"code\": 1} , \"id\":9, \"result\" :  " + buyuk2 + "  , \"x\": [1], \"method\":\"m\" }  ",
         true, Kayit{.Id = "9", .Method = "m", .Result = buyuk2, .Error = hataYap(1, "")}},
        {"every raw text, params the largest",
         R"({"id":1,"params":)" + buyuk2 + R"(,"result":)" + kucuk + R"(,"jsonrpc":"2.0"})", true,
         Kayit{.JSONRPC = "2.0", .Id = "1", .Params = buyuk2, .Result = kucuk}},
        {"a bad member after a large result", R"({"result":)" + buyuk + R"(,"method":1})", false, std::nullopt},
        {"malformed after a large result", R"({"result":)" + buyuk + R"(,})", false, Mesaj{}},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        // The first two sizes are smaller than these bodies, and 65536 holds each frame whole.
        for (std::size_t boyut : {16u, 4096u, 1u << 16}) {
            SCOPED_TRACE(boyut);
            // The second frame stands directly behind the first and is read in each case, refused
            // bodies included, so a large value that was taken short or long would show at once.
            TamponluOkuyucu r(std::make_shared<BellekKaynak>(govdeli(d.govde) + govdeli("{\"id\":2}")), boyut);
            auto [m, hata] = Oku(r);
            if (d.gecerli)
                EXPECT_FALSE(hata) << hata.Error();
            else
                EXPECT_EQ(hata, ErrCerceve) << hata.Error();
            if (d.beklenen) {
                EXPECT_EQ(m, *d.beklenen);
            }
            auto [m2, hata2] = Oku(r);
            EXPECT_FALSE(hata2);
            EXPECT_EQ(m2, Mesaj(Kayit{.Id = "2"}));
        }
    }
}

TEST(GovdeCozme, BuyukGovdeNeredeKesilirseKesilsin) {
    // A body of 64 KiB and more that the reader's buffer does not hold is
    // read in two pieces, cut before the value that starts past the bytes
    // already buffered. Wherever the buffer ends (inside a name, a number, a
    // string, white space, just before or after a colon or a comma), the
    // frame must decode exactly as it does when it is read whole.
    const std::string dizi = "[" + std::string(70000, ' ') + "1,{\"a\":\"<\\u0041>\"},true]";
    // A single string of the same scale as the array, so that a cut can also meet a value with no
    // structure inside it.
    const std::string metin = "\"" + std::string(70000, 'x') + "\"";
    const std::string nesne = "{\"k\":" + dizi + "}";
    // The large value stands under `result`, `params` and the error's message, at different
    // distances from the start, with small members before or after it. The refused bodies put
    // their mistake on both sides of it.
    const std::string govdeler[] = {
        R"({"jsonrpc":"2.0","id":7,"result":)" + dizi + "}",
        " { \"id\" :\t123456789 , \"result\" :   " + metin + " , \"jsonrpc\" : \"2.0\" } \r\n",
        R"({"jsonrpc":"2.0","method":"yaz","params":)" + nesne + "}",
        R"({"result":)" + dizi + R"(,"id":"s","result":5})",
        R"({"id":1,"error":{"code":-1,"message":)" + metin + "}}",
        R"({"id":1,"result":)" + dizi + R"(,"params":)" + metin + "}",
        R"({"jsonrpc":"2.0","id":7,"method":"m","params":[1,2],"result":)" + dizi + "}",
        // Refused: malformed past the cut, a wrong type before it, an
        // unclosed object, something after it, a bad member name.
        R"({"id":7,"result":)" + dizi.substr(0, dizi.size() - 1) + ",]}",
        R"({"jsonrpc":5,"id":7,"result":)" + dizi + "}",
        R"({"id":7,"result":)" + dizi,
        R"({"id":7,"result":)" + dizi + "} x",
        R"({"id":7,result:)" + dizi + "}",
        R"({"id":7,"result")" + dizi + "}",
    };
    for (const std::string& govde : govdeler) {
        // Only the beginning goes into the trace: the bodies are over 70000 bytes, and the first
        // 40 tell them apart well enough to find the row.
        SCOPED_TRACE(govde.substr(0, 40));
        const std::string cerceve = govdeli(govde) + govdeli(R"({"id":2})");
        // The buffer has the size of the whole input, so nothing is cut. Its result is the
        // reference for the loop, which therefore shows agreement between the two ways; the tables
        // above hold the absolute values.
        TamponluOkuyucu butun(std::make_shared<BellekKaynak>(cerceve), cerceve.size());
        const auto [beklenen, beklenenHata] = Oku(butun);
        // The length of the header with its empty line: 16 bytes, five digits and 4 for the line
        // ends, 25 for these bodies. It is searched for, so a body of another size needs no change
        // here.
        const std::size_t baslik = cerceve.find("\r\n\r\n") + 4;
        for (std::size_t onEk = 1; onEk <= 90; ++onEk) {
            SCOPED_TRACE(onEk);
            // The buffer holds the header and just the first `onEk` bytes of the body, which moves
            // its end one byte at a time. In the first body the array starts at offset 33, so 33
            // cuts right before its bracket and 34 right after it; by 90 the end lies deep in the
            // array's white space.
            TamponluOkuyucu r(std::make_shared<BellekKaynak>(cerceve), baslik + onEk);
            auto [m, hata] = Oku(r);
            // Both the error and the record are held to the reference, so a refused body has to be
            // refused in the same way, with the same record beside it.
            EXPECT_EQ(hata, beklenenHata);
            EXPECT_EQ(m, beklenen);
            if (!hata) {
                // The next frame shows that the second piece ended where the body ends.
                EXPECT_EQ(Oku(r).first, Mesaj(Kayit{.Id = "2"}));
            }
        }
    }
}

TEST(GovdeCozme, BuyukGovdeKesikAkis) {
    // The input ends after the first bytes of a large body, or inside its
    // large value: the body had begun, so the error says so.
    const std::string govde = R"({"id":7,"result":[)" + std::string(70000, '1') + "]}";
    for (const std::size_t gelen : {std::size_t{5}, std::size_t{20}, std::size_t{40000}}) {
        SCOPED_TRACE(gelen);
        // The header is 25 bytes, as the body has 70020. Of the body, 5 bytes end just after the
        // name id, 20 reach two digits into the large number, and 40000 stop far inside it. The
        // buffer of 64 is smaller than the body in each case.
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(govdeli(govde).substr(0, 25 + gelen)), 64);
        EXPECT_EQ(Oku(r).second, ErrBeklenmeyenAkisSonu);
    }
}

// The depth is limited to 10000 levels, far fewer than a body of the permitted size could hold.
// Without that limit the sender would decide how much the decoder has to keep for open brackets.
TEST(GovdeCozme, DerinIcIceGuvenle) {
    // Nesting that would exhaust a recursive decoder is refused cleanly.
    const auto sinir = static_cast<std::size_t>(MaksMesaj);
    // One level for each byte, the deepest nesting that fits in a body: 4194304 levels.
    std::string dizi(sinir, '[');
    // Objects take 5 bytes a level, which gives 838860 of them, and 4 bytes are left over for the
    // padding below.
    std::string nesne;
    while (nesne.size() + 5 <= sinir) nesne += R"({"a":)";
    // Fills the body up to exactly the limit with spaces, so that it is refused for its nesting
    // and not for its length.
    nesne.resize(sinir, ' ');
    // The brackets start inside a member the decoder keeps as raw text. Finding the end of such a
    // text follows the nesting as well and needs the same limit.
    std::string param = R"({"params":)";
    while (param.size() + 1 <= sinir) param += '[';
    // The same under `error`, whose members the decoder looks at itself. The name a is unknown
    // there, so this is the nesting of a value that is skipped.
    std::string hataIci = R"({"error":)";
    while (hataIci.size() + 5 <= sinir) hataIci += R"({"a":)";
    hataIci.resize(sinir, ' ');
    // The object around the arrays counts as a level: 9999 + 1 = 10000 is the last depth accepted,
    // and the next line's 10000 + 1 is the first refused.
    const std::string sinirda = R"({"params":)" + std::string(9999, '[') + std::string(9999, ']') + "}";
    const std::string asan = R"({"params":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
    struct Durum {
        const char* ad;
        // A reference, so the bodies of up to 4 MiB are not copied into the table. The strings
        // above have to outlive it, and they do, being locals of the same test.
        const std::string& govde;
        bool gecerli;
    };
    const Durum durumlar[] = {
        {"4 MiB of [", dizi, false},
        {"4 MiB of {\"a\":", nesne, false},
        {"4 MiB of [ inside params", param, false},
        {"4 MiB of {\"a\": inside error", hataIci, false},
        {"10000 levels in all", sinirda, true},
        {"10001 levels in all", asan, false},
    };
    // The bodies and the table are captured by reference, so the call has to finish before the
    // test returns.
    kucukYigindaCalistir([&] {
        for (const auto& d : durumlar) {
            SCOPED_TRACE(d.ad);
            TamponluOkuyucu r(std::make_shared<BellekKaynak>(govdeli(d.govde)), 4096);
            auto [m, hata] = Oku(r);
            if (d.gecerli) {
                EXPECT_FALSE(hata) << hata.Error();
            } else {
                EXPECT_EQ(hata, ErrCerceve);
                // Nothing that was decoded before the limit was met may come back beside the
                // error.
                EXPECT_EQ(m, Mesaj{});
            }
        }
        // Through the encoder too: 10000 levels in a raw text frame, and the
        // body that results holds one level more, which the decoder refuses.
        auto [cerceve, cHata] = Cerceve(Kayit{.Params = std::string(10000, '[') + std::string(10000, ']')});
        // An ASSERT leaves only the lambda it stands in. It still keeps the lines after it from
        // decoding a frame that was not written.
        ASSERT_FALSE(cHata) << cHata.Error();
        TamponluOkuyucu r(std::make_shared<BellekKaynak>(cerceve), 4096);
        EXPECT_EQ(Oku(r).second, ErrCerceve);
        auto [cerceve2, cHata2] = Cerceve(Kayit{.Params = std::string(10001, '[') + std::string(10001, ']')});
        // The encoder counts the levels of the raw text alone: 10000 pass, and 10001 are refused
        // as a `JSONHatasi` with no frame, like other raw texts it does not accept.
        EXPECT_TRUE(cerceve2.empty());
        EXPECT_NE(cHata2.As<JSONHatasi>(), nullptr);
    });
}

// ---------------------------------------------------------------------------
// Round trip

TEST(GidisDonus, CerceveVeOku) {
    // Joins the two halves: what `Cerceve` writes, `Oku` must accept, with each change on the way
    // stated in the row.
    struct Durum {
        const char* ad;
        Mesaj m;
        // Written out and not derived from `m`, because the trip is not an identity: the version
        // is set, raw texts are compacted and escaped, and invalid UTF-8 in a method is replaced
        // for good.
        Mesaj beklenen;  // as read back: jsonrpc 2.0, raw texts compacted
    };
    const std::int64_t enKucuk = std::numeric_limits<std::int64_t>::min();
    const std::vector<Durum> durumlar = {
        {"a request", Kayit{.Id = "7", .Method = "ping"}, Kayit{.JSONRPC = "2.0", .Id = "7", .Method = "ping"}},
        {"a request with params", Kayit{.JSONRPC = "1.0", .Id = "1", .Method = "m", .Params = " [ 1 , \"a b\" ] "},
         Kayit{.JSONRPC = "2.0", .Id = "1", .Method = "m", .Params = "[1,\"a b\"]"}},
        {"a notification", Kayit{.Method = "olay", .Params = R"({"x":1})"},
         Kayit{.JSONRPC = "2.0", .Method = "olay", .Params = R"({"x":1})"}},
        {"a response", Kayit{.Id = "42", .Result = R"({ "izin" : true })"},
         Kayit{.JSONRPC = "2.0", .Id = "42", .Result = R"({"izin":true})"}},
        {"an error response", Kayit{.Id = "\"s\"", .Error = hataYap(enKucuk, "\xC3\xA7<\"\\\n\x01")},
         Kayit{.JSONRPC = "2.0", .Id = "\"s\"", .Error = hataYap(enKucuk, "\xC3\xA7<\"\\\n\x01")}},
        {"an empty error", Kayit{.Id = "1", .Error = hataYap(0, "")},
         Kayit{.JSONRPC = "2.0", .Id = "1", .Error = hataYap(0, "")}},
        {"result and error", Kayit{.Id = "1", .Result = "null", .Error = hataYap(-1, "x")},
         Kayit{.JSONRPC = "2.0", .Id = "1", .Result = "null", .Error = hataYap(-1, "x")}},
        {"every member", Kayit{.Id = "-0.5e-3", .Method = "m", .Params = "{}", .Result = "[]", .Error = hataYap(1, "")},
         Kayit{.JSONRPC = "2.0",
               .Id = "-0.5e-3",
               .Method = "m",
               .Params = "{}",
               .Result = "[]",
               .Error = hataYap(1, "")}},
        {"method with characters the writer escapes", Kayit{.Method = "<a>&\xE2\x80\xA8\xE2\x80\xA9\x7F\t\"\\/"},
         Kayit{.JSONRPC = "2.0", .Method = "<a>&\xE2\x80\xA8\xE2\x80\xA9\x7F\t\"\\/"}},
        {"method with invalid UTF-8 comes back with U+FFFD",
         Kayit{.Method = "a\xFF"
                         "b"},
         Kayit{.JSONRPC = "2.0",
               .Method = "a\xEF\xBF\xBD"
                         "b"}},
        {"raw strings come back escaped", Kayit{.Params = "[\"<>&\xE2\x80\xA8\"]"},
         Kayit{.JSONRPC = "2.0", .Params = R"(["\u003c\u003e\u0026\u2028"])"}},
        {"id null", Kayit{.Id = "null", .Method = "m"}, Kayit{.JSONRPC = "2.0", .Id = "null", .Method = "m"}},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        auto [cerceve, hata] = Cerceve(d.m);
        ASSERT_FALSE(hata) << hata.Error();
        for (const auto& o : okumalar) {
            SCOPED_TRACE(o.ad);
            // The frame is sent twice in a row, so the second read begins at the position the
            // first one left. The two must give equal records.
            auto r = okuyucuYap(o, cerceve + cerceve);
            for (int i = 0; i < 2; ++i) {
                auto [m, oHata] = Oku(r);
                EXPECT_FALSE(oHata) << oHata.Error();
                EXPECT_EQ(m, d.beklenen);
            }
            // After two reads nothing may remain: the announced lengths add up to exactly what was
            // written.
            EXPECT_EQ(kalaniOku(r), "");
        }
    }
}

}  // namespace
}  // namespace protokol::deneme
