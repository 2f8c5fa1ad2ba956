// Malformed frames that every reader of frames must refuse, each with the
// rule it breaks: the self-check and the unit tests feed the same bytes.
#pragma once

#include <string_view>

#include "protokol/cerceve.hpp"

namespace protokol::deneme {

struct BozukCerceve {
    const char* ad;
    std::string_view bayt;
    CerceveKusuru kusur;
    std::string_view kalan;  // what a buffered reader still holds once `Oku` refused it
};

// The length is MaksMesaj + 1: refused before any body byte is read.
inline constexpr BozukCerceve boyutAsimi{"length over the limit", "Content-Length: 4194305\r\n\r\n",
                                        CerceveKusuru::UzunlukSiniriAsiyor, ""};
inline constexpr BozukCerceve baslikYok{"no Content-Length line", "X: y\r\n\r\n{}", CerceveKusuru::UzunlukYok,
                                       "{}"};
inline constexpr BozukCerceve bozukJSON{"body is not JSON", "Content-Length: 3\r\n\r\n{x}",
                                       CerceveKusuru::GovdeGecersiz, ""};

inline constexpr BozukCerceve bozukCerceveler[] = {boyutAsimi, baslikYok, bozukJSON};

}  // namespace protokol::deneme
