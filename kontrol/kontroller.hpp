// The twelve checks of the self-check executable.
#pragma once

#include "kontrol.hpp"

namespace protokol::kontrol {

// Handshake and replies (el_sikisma_kontrolleri.cpp).
void TestElSikisBasarili(Kontrol& t);
void TestElSikisUyumsuzSurum(Kontrol& t);
void TestYanitlaKarsiTarafaGider(Kontrol& t);

// Framing (cerceve_baglanti_kontrolleri.cpp).
void TestCerceveGidisDonus(Kontrol& t);
void TestOkuBoyutSiniri(Kontrol& t);
void TestOkuBaslikYok(Kontrol& t);
void TestOkuBozukJSON(Kontrol& t);

// Connection (cerceve_baglanti_kontrolleri.cpp).
void TestCagirYanitEslesir(Kontrol& t);
void TestCagirZamanAsimi(Kontrol& t);
void TestBekleyenSiniriDolunca(Kontrol& t);
void TestGelenIstekIsleyiciyeGider(Kontrol& t);
void TestPeerKapaninca_BekleyenleriBitirir(Kontrol& t);

}  // namespace protokol::kontrol
