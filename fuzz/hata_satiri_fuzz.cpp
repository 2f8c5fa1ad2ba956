// A plugin's standard error, any bytes read in pieces of any size: cut into
// lines no longer than the bound, and each printed safe.
#include <protokol/izci.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "satir_bolucu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
    if (boy < 2) return 0;
    const std::size_t sinir = 1 + veri[0] % 64;
    const std::size_t parcaBoyu = 1 + veri[1] % 17;
    const std::string_view girdi(reinterpret_cast<const char*>(veri) + 2, boy - 2);

    std::string birlesik;  // the lines' bytes in order, each complete line with LF
    protokol::detail::SatirBolucu b(sinir);
    auto ver = [&](const std::string& satir) {
        if (satir.size() > sinir || satir.find('\n') != std::string::npos) std::abort();
        for (unsigned char c : protokol::GuvenliMetin(satir)) {
            if (c < 0x20 || c == 0x7f) std::abort();  // a control byte would reach the terminal
        }
        birlesik += satir;
    };
    for (std::size_t k = 0; k < girdi.size(); k += parcaBoyu) b.Ekle(girdi.substr(k, parcaBoyu), ver);
    b.Bitir(ver);
    // Nothing is lost but line feeds and the carriage returns before them.
    std::string beklenen;
    for (std::size_t k = 0; k < girdi.size(); ++k) {
        if (girdi[k] == '\n') continue;
        if (girdi[k] == '\r' && k + 1 < girdi.size() && girdi[k + 1] == '\n') continue;
        beklenen += girdi[k];
    }
    if (birlesik != beklenen) std::abort();
    return 0;
}
