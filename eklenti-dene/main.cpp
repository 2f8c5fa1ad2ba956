// eklenti-dene: the plugin author's test bench. Starts a plugin program and
// speaks the protocol with it: one call, a script of steps, a load, the
// conformance checks every plugin must pass, or calls typed one by one.
#include <signal.h>

#include "komut_satiri.hpp"
#include "sistem.hpp"

using namespace eklenti_dene;

int main(int argc, char** argv) {
    ikiliStandartAkislar();
    Yazici y;
    auto cozulen = komutSatiri(argc, argv, y);
    if (const int* cikis = std::get_if<int>(&cozulen)) return *cikis;
    const Komut& k = std::get<Komut>(cozulen);
#if defined(SIGPIPE)  // Windows has none: the write fails anyway
    ::signal(SIGPIPE, SIG_IGN);  // a dead plugin is a failed write, not a dead tool
#endif
    switch (k.kip) {
        case Kip::Betik: return betikKipi(k.ayarlar, k.adimlar, y);
        case Kip::Yuk: return yukKipi(k.ayarlar, k.yuk, y);
        case Kip::Uygunluk: return uygunlukKipi(k.ayarlar, k.uygunluk, y);
        case Kip::Etkilesim: return etkilesimKipi(k.ayarlar, y);
        case Kip::Cagri: break;
    }
    return cagriKipi(k.ayarlar, k.cagri, y);
}
