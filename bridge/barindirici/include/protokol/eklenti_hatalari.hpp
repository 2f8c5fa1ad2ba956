// The plugin host's own errors: those of a call, beside the connection's,
// and why a start failed (`BaslamaHatasi`), with how a run ended
// (`BitisNedeni`).
#pragma once

#include <protokol/hata.hpp>
#include <protokol/istemci.hpp>
#include <protokol/surec.hpp>

#include <optional>
#include <string>
#include <vector>

namespace protokol {

// The host's own failures of a call, beside the connection's.
extern const Err ErrYenidenBasliyor;  // "eklenti: yeniden basliyor": the plugin is being restarted
extern const Err ErrCalismiyor;       // "eklenti: calismiyor": not started, stopped, or given up on
extern const Err ErrIptalEdildi;      // "eklenti: cagri iptal edildi": the caller's context was cancelled
// A frame from the plugin did not complete within `cerceveSuresi`: the
// `baglanti` of its run's end, "eklenti: a frame from the plugin did not
// complete in time".
extern const Err ErrCerceveGecikti;
// `Baslat` called from a state callback of the same plugin (`durumDegisti`):
// "eklenti: Baslat called from one of the plugin's own state callbacks".
extern const Err ErrKendiCagrisinda;

// Why a start failed; `err.As<BaslamaHatasi>()` on the error of `Baslat`.
class BaslamaHatasi final : public HataNesnesi {
public:
    enum class Tur {
        Baslatilamadi,  // the process could not start: `Neden` is the system's error
        Cikti,          // the process ended before its handshake answer: `Cikis`, `SonSatirlar`
        Reddetti,       // it answered the handshake with an error object: `Neden` is that `Hata`
        SurumUyumsuz,   // its answer names another protocol version: `Neden` is `ErrProtokolUyumsuz`
        ZamanAsimi,     // no answer within the start time
        Kesildi,        // its output ended or held a malformed frame while it ran: `Neden`, `Kusur`
    };
    BaslamaHatasi(Tur tur, Err neden, std::optional<CikisDurumu> cikis, CerceveKusuru kusur,
                  std::vector<std::string> sonSatirlar);

    Tur tur;
    Err neden;
    std::optional<CikisDurumu> cikis;
    CerceveKusuru kusur = CerceveKusuru::Yok;
    std::vector<std::string> sonSatirlar;  // the last lines of its standard error

    std::string Error() const override;
    const HataNesnesi* Sarilan() const noexcept override { return neden.get(); }
};

// Why a run of the plugin ended.
struct BitisNedeni {
    // How the process ended; absent if it never ran.
    std::optional<CikisDurumu> cikis;
    // Why the connection closed (`KapanisNedeni`): `ErrAkisSonu` when the
    // plugin closed its output, `ErrCerceve` with `kusur` for a malformed
    // frame, a read or write error; absent when the host closed it.
    Err baglanti;
    CerceveKusuru kusur = CerceveKusuru::Yok;
    // The run failed to start: the `BaslamaHatasi`.
    Err baslama;
    bool durduruldu = false;  // the host stopped it (`Durdur`)
    bool zorla = false;       // it had to be ended by a signal (or TerminateProcess) after the grace time
    std::vector<std::string> sonSatirlar;  // the last lines of its standard error

    // An end that a restart policy `HataHalinde` counts: any end the host
    // did not ask for, except an exit with status 0 after the plugin ended
    // its output.
    bool Hata() const noexcept;
    // One line: how it ended, why, and its last line of standard error.
    std::string Metin() const;
};

}  // namespace protokol
