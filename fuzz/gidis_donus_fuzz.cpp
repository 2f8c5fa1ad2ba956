// Whatever Oku accepts, Cerceve frames and Oku reads back to the same
// record, with raw texts compacted; framing that record again gives the same
// bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "json/yazici.hpp"
#include "protokol/bellek_akis.hpp"
#include "protokol/cerceve.hpp"

namespace {

std::string sikistir(const std::string& ham) {
    if (ham.empty()) return ham;
    std::string c;
    if (protokol::json::hamYaz(c, ham)) std::abort();  // a decoded raw text is one JSON value
    return c;
}

protokol::Mesaj oku(std::string bayt, protokol::Err& hata) {
    protokol::TamponluOkuyucu r(std::make_shared<protokol::BellekKaynak>(std::move(bayt)));
    auto [m, e] = protokol::Oku(r);
    hata = e;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
    using namespace protokol;
    // The input is taken as a body, framed here, so that the fuzzer spends
    // its time on the JSON rather than on the header.
    const std::string govde(reinterpret_cast<const char*>(veri), boy);
    Err hata;
    const Mesaj m1 = oku("Content-Length: " + std::to_string(boy) + "\r\n\r\n" + govde, hata);
    if (hata) return 0;

    auto [f1, e1] = Cerceve(m1);
    if (e1 == ErrCerceve) return 0;  // escaping can push a body over the limit
    if (e1) std::abort();
    const Mesaj m2 = oku(f1, hata);
    if (hata) std::abort();

    Mesaj beklenen = m1;
    beklenen.JSONRPC = "2.0";
    beklenen.Id = sikistir(m1.Id);
    beklenen.Params = sikistir(m1.Params);
    beklenen.Result = sikistir(m1.Result);
    if (!(m2 == beklenen)) std::abort();

    auto [f2, e2] = Cerceve(m2);
    if (e2 || f2 != f1) std::abort();
    return 0;
}
