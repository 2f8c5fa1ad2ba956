// A plugin's life as one state and the moves it may make: the whole of
// what `Eklenti` decides from. The states are those of the diagram in
// eklenti_durumu.hpp (`EklentiDurumu`), with two more told apart inside:
// `Basliyor` is `IlkBaslangic` (the start `Baslat` makes; a failure there
// goes to `Durduruldu`, or with `ilkHatadaYenidenBaslat` to `Bitti`) or
// `Yeniden` (a restart), and `YenidenBasliyor` is `Bekliyor` (the
// back-off). `izinli` below is the diagram's every arrow.
#pragma once

#include <protokol/eklenti.hpp>

namespace protokol::detail {

enum class Hal {
    Durgun,
    IlkBaslangic,  // `Baslat` starts a run and shakes hands
    Hazir,         // the run is ready (`Ic::calisma`)
    Bitti,         // a run has ended or failed to start; the policy decides
    Bekliyor,      // the back-off before a restart
    Yeniden,       // a restart starts a run and shakes hands
    Vazgecildi,
    Duruyor,  // `Durdur` ends what runs
    Durduruldu,
};

// Whether the state may move from `once` to `sonra`. Any other move is
// refused: that is how a stop overtakes whatever else was under way.
constexpr bool izinli(Hal once, Hal sonra) noexcept {
    switch (once) {
        case Hal::Durgun:
        case Hal::Vazgecildi:
        case Hal::Durduruldu: return sonra == Hal::IlkBaslangic;
        case Hal::IlkBaslangic:
            return sonra == Hal::Hazir || sonra == Hal::Bitti || sonra == Hal::Durduruldu || sonra == Hal::Duruyor;
        case Hal::Hazir: return sonra == Hal::Bitti || sonra == Hal::Duruyor;
        case Hal::Bitti:
            return sonra == Hal::Bekliyor || sonra == Hal::Vazgecildi || sonra == Hal::Durduruldu ||
                   sonra == Hal::Duruyor;
        case Hal::Bekliyor: return sonra == Hal::Yeniden || sonra == Hal::Duruyor;
        case Hal::Yeniden: return sonra == Hal::Hazir || sonra == Hal::Bitti || sonra == Hal::Duruyor;
        case Hal::Duruyor: return sonra == Hal::Durduruldu;
    }
    return false;
}

// The state as the API shows it.
constexpr EklentiDurumu gorunen(Hal h) noexcept {
    switch (h) {
        case Hal::Durgun: return EklentiDurumu::Durgun;
        case Hal::IlkBaslangic:
        case Hal::Yeniden: return EklentiDurumu::Basliyor;
        case Hal::Hazir: return EklentiDurumu::Hazir;
        case Hal::Bitti: return EklentiDurumu::Bitti;
        case Hal::Bekliyor: return EklentiDurumu::YenidenBasliyor;
        case Hal::Vazgecildi: return EklentiDurumu::Vazgecildi;
        case Hal::Duruyor: return EklentiDurumu::Duruyor;
        case Hal::Durduruldu: break;
    }
    return EklentiDurumu::Durduruldu;
}

}  // namespace protokol::detail
