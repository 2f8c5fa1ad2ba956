// Oku over arbitrary bytes. The first byte picks the buffered reader's size,
// the next byte how many read sizes follow; the rest is the stream. Frames
// are read one after another until the first error, which must come with
// the empty record.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "parcali_kaynak.hpp"
#include "protokol/cerceve.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
    if (boy < 2) return 0;
    const std::size_t tamponBoyu = 16 + static_cast<std::size_t>(veri[0]) * 20;
    const std::size_t boySayisi = std::min<std::size_t>(veri[1] % 16, boy - 2);
    std::vector<std::uint8_t> boylar(veri + 2, veri + 2 + boySayisi);
    const std::size_t bas = 2 + boySayisi;
    auto kaynak = std::make_shared<fuzz::ParcaliKaynak>(
        std::string(reinterpret_cast<const char*>(veri) + bas, boy - bas), std::move(boylar));
    protokol::TamponluOkuyucu r(kaynak, tamponBoyu);
    for (;;) {
        auto [m, hata] = protokol::Oku(r);
        if (hata) {
            if (!(m == protokol::Mesaj{})) std::abort();
            return 0;
        }
    }
}
