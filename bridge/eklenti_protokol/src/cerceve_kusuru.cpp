// The texts of the frame faults.
#include <string>
#include <string_view>

#include "protokol/cerceve.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

std::string_view CerceveKusuruMetni(CerceveKusuru k) noexcept {
    // The limits in the texts are the constants themselves, written once.
    static const std::string satirCokUzun = "header line over " + std::to_string(MaksBaslikSatiri) + " bytes";
    static const std::string sinirAsiyor = "Content-Length over " + std::to_string(MaksMesaj);
    switch (k) {
        case CerceveKusuru::Yok: return "no fault of the frame";
        case CerceveKusuru::SatirCokUzun: return satirCokUzun;
        case CerceveKusuru::UzunlukGecersiz: return "Content-Length value is not a non-negative decimal integer";
        case CerceveKusuru::UzunlukYok: return "no Content-Length header";
        case CerceveKusuru::UzunlukSiniriAsiyor: return sinirAsiyor;
        case CerceveKusuru::GovdeGecersiz: return "body is not a JSON-RPC message";
    }
    return "unknown fault";
}

}  // namespace protokol
