// The JSON layer on its own: validation and compaction agree on what is
// well-formed; compacted output is well-formed and a fixed point; where the
// input is valid UTF-8, the verdict agrees with nlohmann's parser and the
// compacted text holds the same value; the byte-by-byte and block scans
// agree; a byte order mark before the value is refused.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/metin.hpp"
#include "json/tarayici.hpp"
#include "json/yazici.hpp"

namespace {

bool gecerliUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* son = p + s.size();
    while (p < son) {
        const std::size_t n = protokol::json::utf8Uzunluk(p, son);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// nlohmann refuses a \u escape of a lone surrogate, which the JSON grammar
// allows and the scanner accepts; such inputs are left out of the comparison.
bool vekilKacisiVar(std::string_view s) {
    for (std::size_t k = 0; k + 2 < s.size(); ++k)
        if (s[k] == '\\' && s[k + 1] == 'u' && (s[k + 2] == 'd' || s[k + 2] == 'D')) return true;
    return false;
}

// nlohmann refuses a number too large for a double, which the grammar allows
// and which a raw text keeps as written.
bool sayiTasmasi(std::string_view s) {
    try {
        (void)nlohmann::json::parse(s);
    } catch (const nlohmann::json::exception& e) {
        return std::string_view(e.what()).find("number overflow") != std::string_view::npos;
    }
    return false;
}

// A UTF-8 byte order mark before the value: nlohmann skips it, the scanner
// refuses it (not white space to JSON, and a reader may refuse it). Such
// inputs are left out of the comparison; the scanner's refusal is checked.
bool siraIsaretiIle(std::string_view s) { return s.starts_with("\xEF\xBB\xBF"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
    using namespace protokol::json;
    const std::string_view girdi(reinterpret_cast<const char*>(veri), boy);
    const bool gecerli = tekDeger(girdi);

    std::string sikisik;
    const bool yazildi = !hamYaz(sikisik, girdi);
    if (yazildi != gecerli) std::abort();
    if (!gecerli && !sikisik.empty()) std::abort();  // a failed compaction appends nothing
    // White space after the value changes nothing, though past kisaGirdi
    // bytes arrays and objects are scanned through blocks instead.
    const std::string uzun = std::string(girdi) + std::string(kisaGirdi, ' ');
    std::string uzunSikisik;
    if (tekDeger(uzun) != gecerli || (!hamYaz(uzunSikisik, uzun)) != gecerli || uzunSikisik != sikisik)
        std::abort();
    if (gecerli) {
        if (!tekDeger(sikisik)) std::abort();
        std::string ikinci;
        if (hamYaz(ikinci, sikisik) || ikinci != sikisik) std::abort();
    }
    if (siraIsaretiIle(girdi) && gecerli) std::abort();
    // nlohmann also stops at a NUL byte as if the input ended there.
    if (gecerliUtf8(girdi) && !vekilKacisiVar(girdi) && !siraIsaretiIle(girdi) &&
        girdi.find('\0') == std::string_view::npos && boy < 2000) {
        if (nlohmann::json::accept(girdi) != gecerli && !(gecerli && sayiTasmasi(girdi))) std::abort();
        // Compaction keeps the value: both texts parse to the same one.
        if (gecerli && !sayiTasmasi(girdi) && nlohmann::json::parse(girdi) != nlohmann::json::parse(sikisik))
            std::abort();
    }
    return 0;
}
