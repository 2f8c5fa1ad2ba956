// The host's errors, and the texts of its reasons and states.
#include <protokol/eklenti.hpp>

namespace protokol {

namespace {

// The plugin's text, escaped: it is printed, and may hold anything.
std::string satirlarla(std::string metin, const std::vector<std::string>& satirlar) {
    // An empty list leaves the text as it was; otherwise only the newest line is quoted, through
    // GuvenliMetin.
    if (!satirlar.empty()) metin += "; last standard error line: " + GuvenliMetin(satirlar.back());
    return metin;
}

}  // namespace

const Err ErrYenidenBasliyor = MetinHatasi("eklenti: yeniden basliyor");
const Err ErrCalismiyor = MetinHatasi("eklenti: calismiyor");
const Err ErrIptalEdildi = MetinHatasi("eklenti: cagri iptal edildi");
const Err ErrCerceveGecikti = MetinHatasi("eklenti: a frame from the plugin did not complete in time");
const Err ErrKendiCagrisinda = MetinHatasi("eklenti: Baslat called from one of the plugin's own state callbacks");

BaslamaHatasi::BaslamaHatasi(Tur t, Err n, std::optional<CikisDurumu> c, CerceveKusuru k,
                             std::vector<std::string> satirlar)
    : tur(t), neden(std::move(n)), cikis(c), kusur(k), sonSatirlar(std::move(satirlar)) {}

std::string BaslamaHatasi::Error() const {
    // Kesildi leaves the switch for the shared tail below, which adds the frame's defect when
    // there is one and then the last line. The other cases return a complete text at once.
    switch (tur) {
    case Tur::Baslatilamadi:
        return neden.Error();
    case Tur::Cikti:
        // An end without a known exit status prints "(?)" in place of the status.
        return satirlarla("eklenti: el sikismadan bitti (" + (cikis ? cikis->Metin() : std::string("?")) + ")",
                          sonSatirlar);
    case Tur::Reddetti:
        return "eklenti: el sikismayi reddetti: " + GuvenliMetin(neden.Error());
    case Tur::SurumUyumsuz:
        return "eklenti: " + neden.Error();
    case Tur::ZamanAsimi:
        return satirlarla("eklenti: el sikisma cevabi gelmedi", sonSatirlar);
    case Tur::Kesildi:
        break;
    }
    std::string metin = "eklenti: el sikisirken baglanti kesildi: " + neden.Error();
    if (kusur != CerceveKusuru::Yok) metin += " (" + std::string(CerceveKusuruMetni(kusur)) + ")";
    return satirlarla(std::move(metin), sonSatirlar);
}

bool BitisNedeni::Hata() const noexcept {
    // A stop by the host outranks everything below: even a failed exit or a broken connection is
    // then no error.
    if (durduruldu) return false;
    // An unknown exit status counts as a failure, as does a start that never completed.
    if (baslama || !cikis || !cikis->Basarili()) return true;
    // After a successful exit only the connection can still make this an error: none recorded, or
    // a plain end of stream, is a normal end.
    return baglanti && baglanti != ErrAkisSonu;
}

std::string BitisNedeni::Metin() const {
    std::string metin;
    // A start failure supplies the whole cause, including its own last line and connection error,
    // so the later steps that would repeat these are guarded by !baslama.
    if (baslama) metin = baslama.Error();
    else if (cikis) metin = cikis->Metin();
    else metin = "status unknown";
    if (durduruldu) metin += ", stopped by the host";
    if (zorla) metin += ", ended by force after the grace time";
    if (!baslama && baglanti && baglanti != ErrAkisSonu) {
        metin += ", connection: " + baglanti.Error();
        if (kusur != CerceveKusuru::Yok) metin += " (" + std::string(CerceveKusuruMetni(kusur)) + ")";
    }
    // The last lines explain an end nobody asked for; after a stop they
    // are whatever the plugin said last, often long before.
    if (!baslama && Hata()) metin = satirlarla(std::move(metin), sonSatirlar);
    return metin;
}

const char* DurumAdi(EklentiDurumu d) noexcept {
    switch (d) {
    case EklentiDurumu::Durgun: return "idle";
    case EklentiDurumu::Basliyor: return "starting";
    case EklentiDurumu::Hazir: return "ready";
    case EklentiDurumu::Bitti: return "ended";
    case EklentiDurumu::YenidenBasliyor: return "restarting";
    case EklentiDurumu::Vazgecildi: return "given up";
    case EklentiDurumu::Duruyor: return "stopping";
    case EklentiDurumu::Durduruldu: return "stopped";
    }
    return "?";
}

std::chrono::milliseconds YenidenBaslatma::Bekleme(int bitisler) const noexcept {
    auto b = ilkBekleme;
    // The wait doubles for each end after the first, and the loop stops once the cap is reached,
    // so a large count cannot keep multiplying. With a first wait of 100 ms and a cap of 1000 ms,
    // ends 1 to 4 give 100, 200, 400 and 800; the fifth reaches 1600 and is cut to 1000. A count
    // of zero or less gives the first wait.
    for (int k = 1; k < bitisler && b < enCokBekleme; ++k) b *= 2;
    return std::min(b, enCokBekleme);
}

}  // namespace protokol
