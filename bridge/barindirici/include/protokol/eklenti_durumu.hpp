// A plugin's states, as `Eklenti` shows them and tells them to its state
// callback.
#pragma once

#include <cstddef>

namespace protokol {

// How much of the name a plugin gives itself is kept.
inline constexpr std::size_t EklentiAdiSiniri = 256;

// A plugin's states and how they follow each other:
//
//   Durgun ──Baslat──▶ Basliyor ──shaken hands──▶ Hazir ──the run ends──▶ Bitti
//                       │  ▲                                               │
//                       │  └─────── back-off over ─── YenidenBasliyor ◀────┤ the policy restarts it
//                       │ fails                                            ├─▶ Durduruldu: no restart due
//                       ├─▶ Durduruldu (a first start)                     └─▶ Vazgecildi: too many ends
//                       └─▶ Bitti (a restart, or a first start with `ilkHatadaYenidenBaslat`)
//   Durdur, from any state but Durgun, Vazgecildi and Durduruldu: Duruyor, then Durduruldu.
//   Baslat again, from Durduruldu or Vazgecildi: Basliyor.
enum class EklentiDurumu {
    Durgun,           // not started yet
    Basliyor,         // the process starts and the handshake runs
    Hazir,            // shaken hands: calls go through
    Bitti,            // the run ended; the policy decides what comes next
    YenidenBasliyor,  // waiting out the back-off before the next start
    Vazgecildi,       // too many ends within the window: no more restarts
    Duruyor,          // `Durdur` ends what runs
    Durduruldu,       // stopped by `Durdur`, or ended with no restart due
};
// "idle", "starting", "ready", "ended", "restarting", "given up",
// "stopping", "stopped".
const char* DurumAdi(EklentiDurumu d) noexcept;

}  // namespace protokol
