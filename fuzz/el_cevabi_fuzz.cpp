// Decoding a response id and a handshake reply, checked against nlohmann's
// reading of the same text.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "el_cevabi.hpp"
#include "json/sayi.hpp"
#include "json/tarayici.hpp"

namespace {

// An integer literal: digits and an optional minus sign only.
bool tamsayiYazimi(std::string_view s) {
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
    const std::string girdi(reinterpret_cast<const char*>(veri), boy);

    std::int64_t id = 0;
    const bool idTamam = protokol::json::int64Coz(girdi, id);
    if (idTamam && !protokol::json::tekDeger(girdi)) std::abort();

    protokol::ElSikisCevabi c;
    const bool cevapTamam = protokol::elSikisCevabiCoz(girdi, c);
    if (cevapTamam && !protokol::json::tekDeger(girdi)) std::abort();

    // A UTF-8 byte order mark before the value: nlohmann skips it, the
    // scanner refuses it (not white space to JSON, and a reader may refuse
    // it), so neither decoder takes such a text; nlohmann's reading of it
    // is no cross-check.
    if (girdi.starts_with("\xEF\xBB\xBF")) {
        if (idTamam || cevapTamam) std::abort();
        return 0;
    }

    // Cross-check with nlohmann where it reads the text the same way.
    // (nlohmann stops at a NUL byte as if the input ended there.)
    if (boy > 2000 || girdi.find('\0') != std::string::npos) return 0;
    const nlohmann::json j = nlohmann::json::parse(girdi, nullptr, false);
    if (j.is_discarded()) return 0;
    std::string kirpik = girdi;
    kirpik.erase(0, kirpik.find_first_not_of(" \t\r\n"));
    kirpik.erase(kirpik.find_last_not_of(" \t\r\n") + 1);
    if (j.is_null()) {
        if (!idTamam || id != 0 || !cevapTamam || c.Protokol != 0 || !c.Eklenti.empty()) std::abort();
    } else if (tamsayiYazimi(kirpik) && j.is_number_integer() &&
               !(j.is_number_unsigned() && j.get<std::uint64_t>() > INT64_MAX)) {
        if (!idTamam || id != j.get<std::int64_t>()) std::abort();
    } else if (idTamam) {
        std::abort();  // out of range, a string, fraction, exponent, boolean, object or array
    }
    return 0;
}
