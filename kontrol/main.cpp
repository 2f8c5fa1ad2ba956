// The entry of the self-check executable: the check registry, in the order
// the checks run.
#include "kontroller.hpp"

using namespace protokol::kontrol;

namespace {

// The table is all Calistir gets to see: a check declared in kontroller.hpp but not listed here is
// compiled and not run. Names are plain strings, so a rename must change both halves of the pair.
constexpr KontrolKaydi kayit[] = {
    {"TestElSikisBasarili", TestElSikisBasarili},
    {"TestElSikisUyumsuzSurum", TestElSikisUyumsuzSurum},
    {"TestYanitlaKarsiTarafaGider", TestYanitlaKarsiTarafaGider},
    {"TestCerceveGidisDonus", TestCerceveGidisDonus},
    {"TestOkuBoyutSiniri", TestOkuBoyutSiniri},
    {"TestOkuBaslikYok", TestOkuBaslikYok},
    {"TestOkuBozukJSON", TestOkuBozukJSON},
    {"TestCagirYanitEslesir", TestCagirYanitEslesir},
    {"TestCagirZamanAsimi", TestCagirZamanAsimi},
    {"TestBekleyenSiniriDolunca", TestBekleyenSiniriDolunca},
    {"TestGelenIstekIsleyiciyeGider", TestGelenIstekIsleyiciyeGider},
    {"TestPeerKapaninca_BekleyenleriBitirir", TestPeerKapaninca_BekleyenleriBitirir},
};

}  // namespace

// If Calistir returns, leaving main without a return statement gives exit status 0.
int main(int argc, char** argv) { Calistir(kayit, argc, argv); }
