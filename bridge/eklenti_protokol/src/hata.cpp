/*
 * Builds error values and tells them apart by the address of their object, not by their text. Sar
 * puts context around an error and keeps it reachable through Sarilan; Is walks that chain, so a
 * wrapped ErrKapali still matches ErrKapali. Two MetinHatasi errors with equal text do not match
 * each other.
 */
#include "protokol/hata.hpp"

#include "protokol/akis.hpp"
#include "protokol/tamponlu_okuyucu.hpp"

namespace protokol {

namespace {

class SarilmisHata final : public HataNesnesi {
public:
    SarilmisHata(Err ic, std::string baglam) : ic_(std::move(ic)), baglam_(std::move(baglam)) {}
    // The outermost context comes first: wrapping x with "b" and then with "a" reads "a: b: x".
    std::string Error() const override { return baglam_ + ": " + ic_.Error(); }
    const HataNesnesi* Sarilan() const noexcept override { return ic_.get(); }

private:
    Err ic_;
    std::string baglam_;
};

// A shared value that is never destroyed: threads still running at exit
// may hand it out. It holds no owner, so copies touch no reference count.
Err kalici(const char* metin) {
    const auto* nesne = new MetinliHata(metin);
    return Err(std::shared_ptr<const HataNesnesi>(std::shared_ptr<const HataNesnesi>(), nesne));
}

}  // namespace

bool Is(const Err& err, const Err& hedef) noexcept {
    // A null target stands for no error and matches only a null err; the walk below could never
    // report that match.
    if (!hedef) return !err;
    for (const HataNesnesi* h = err.get(); h != nullptr; h = h->Sarilan())
        if (h == hedef.get()) return true;
    return false;
}

Err MetinHatasi(std::string metin) { return Err(std::make_shared<MetinliHata>(std::move(metin))); }

Err Sar(Err ic, std::string baglam) {
    return Err(std::make_shared<SarilmisHata>(std::move(ic), std::move(baglam)));
}

std::string Hata::Error() const { return "rpc " + std::to_string(Kod) + ": " + Mesaj; }

// These are filled in at run time during static initialization, so a static initializer in another
// source file may still find them empty.
const Err ErrProtokolUyumsuz = kalici("protokol: eklenti protokol surumunu desteklemiyor");
const Err ErrMesgul = kalici("protokol: bekleyen istek siniri dolu");
const Err ErrKapali = kalici("protokol: baglanti kapali");
const Err ErrZamanAsimi = kalici("protokol: zaman asimi");
const Err ErrCerceve = kalici("protokol: gecersiz cerceve");
const Err ErrOkuyucuIpligi = kalici("protokol: okuyucu ipliginde cagri cevabini alamaz");

const Err ErrAkisSonu = kalici("EOF");
const Err ErrBeklenmeyenAkisSonu = kalici("unexpected EOF");
const Err ErrKapaliBoru = kalici("io: read/write on closed pipe");
const Err ErrSatirSiniri = kalici("satir siniri asildi");
const Err ErrIlerlemeYok = kalici("multiple Read calls return no data or error");

}  // namespace protokol
