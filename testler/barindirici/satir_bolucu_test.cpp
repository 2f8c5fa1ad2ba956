// The host's splitter of a plugin's standard error: lines, pieces, line
// endings, however the bytes are cut into reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "satir_bolucu.hpp"

namespace barindirici_test {
namespace {

// Feeds girdi to one splitter in reads of okuma bytes and gathers what it hands over; Bitir then
// flushes a last line that has no ending. okuma must be above zero or the loop never advances.
// substr shortens the last read: 11 bytes in reads of 3 come as 3, 3, 3 and 2.
std::vector<std::string> bol(const std::string& girdi, std::size_t sinir, std::size_t okuma) {
    std::vector<std::string> satirlar;
    protokol::detail::SatirBolucu b(sinir);
    auto ver = [&](std::string s) { satirlar.push_back(std::move(s)); };
    for (std::size_t k = 0; k < girdi.size(); k += okuma) b.Ekle(std::string_view(girdi).substr(k, okuma), ver);
    b.Bitir(ver);
    return satirlar;
}

TEST(SatirBolucu, SatirlarVeParcalarOkumalardanBagimsiz) {
    using V = std::vector<std::string>;
    struct Durum {
        const char* ad;
        std::string girdi;
        std::size_t sinir;
        V beklenen;
    };
    // With a bound of 4, the CR after "abcdefgh" can't be judged until the next byte: an LF makes
    // it an ending and adds no empty piece, an x makes it text.
    const Durum durumlar[] = {
        {"LF and CR LF", "bir\nikiz\r\nuc", 8, V{"bir", "ikiz", "uc"}},
        {"empty lines", "\n\r\n\n", 8, V{"", "", ""}},
        {"a lone CR stays", "a\rb\n", 8, V{"a\rb"}},
        {"a long line in pieces", "abcdefghij\n", 4, V{"abcd", "efgh", "ij"}},
        {"exactly two pieces, LF", "abcdefgh\n", 4, V{"abcd", "efgh"}},
        {"exactly two pieces, CR LF", "abcdefgh\r\n", 4, V{"abcd", "efgh"}},
        {"a CR past the bound that is no line ending", "abcd\rx\n", 4, V{"abcd", "\rx"}},
        {"a CR at the stream's end", "abcd\r", 4, V{"abcd", "\r"}},
    };
    for (const auto& d : durumlar) {
        // Reads of 1 part every CR from its LF; 64 takes each input whole.
        for (std::size_t okuma : {1u, 2u, 3u, 64u}) {
            SCOPED_TRACE(std::string(d.ad) + ", reads of " + std::to_string(okuma));
            EXPECT_EQ(bol(d.girdi, d.sinir, okuma), d.beklenen);
        }
    }
}

}  // namespace
}  // namespace barindirici_test
