// Scripted peers: each plays a plugin on a thread of its own, answering
// every frame it reads with the frame's id and a fixed result.
#pragma once

#include <memory>
#include <string>

#include "protokol/protokol.hpp"

namespace protokol::kontrol {

// Answers every message with {"tamam":true}.
void yankiEsle(std::shared_ptr<Kaynak> okuyan, std::shared_ptr<Hedef> yazan);
// Answers every message with `sonuc`, one JSON value.
void yankiEsleMerhaba(std::shared_ptr<Kaynak> okuyan, std::shared_ptr<Hedef> yazan, std::string sonuc);

// The thread body both share: read, answer, until a read, a framing or a
// write fails.
void yankiDongusu(std::shared_ptr<Kaynak> okuyan, std::shared_ptr<Hedef> yazan, std::string sonuc);

}  // namespace protokol::kontrol
