// The plugin protocol library: JSON-RPC 2.0 between a bridge and its plugins
// over a pair of byte streams, each message framed by a Content-Length
// header. Include this one header.
#pragma once

#include "protokol/akis.hpp"
#include "protokol/baglam.hpp"
#include "protokol/bellek_akis.hpp"
#include "protokol/bellek_boru.hpp"
#include "protokol/cerceve.hpp"
#include "protokol/deger.hpp"
#include "protokol/el.hpp"
#include "protokol/fd_akis.hpp"
#include "protokol/hata.hpp"
#include "protokol/istemci.hpp"
#include "protokol/izli_akis.hpp"
#include "protokol/mesaj.hpp"
#include "protokol/sabitler.hpp"
#include "protokol/tamponlu_okuyucu.hpp"
#include "protokol/tutamak_akis.hpp"  // Windows only
