// Two connections of this library facing each other over in-memory pipes.
// Each end is made by a callable given its input and output, so that the
// typed layer's `Yeni` serves as well as the plain one.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "protokol/protokol.hpp"

namespace protokol::deneme {

// Destruction closes both connections and both pipes' write ends, which ends
// every thread of theirs.
struct IkiUc {
    template <class KopruYap, class EklentiYap>
    IkiUc(KopruYap kopruYap, EklentiYap eklentiYap) {
        auto [o1, y1] = BoruYap();  // the bridge -> the plugin
        auto [o2, y2] = BoruYap();  // the plugin -> the bridge
        yazanlar = {y1, y2};
        kopru = kopruYap(o2, y1);
        eklenti = eklentiYap(o1, y2);
    }
    ~IkiUc() {
        kopru->Kapat();
        eklenti->Kapat();
        for (auto& y : yazanlar) y->Kapat();
    }
    IkiUc(const IkiUc&) = delete;
    IkiUc& operator=(const IkiUc&) = delete;

    std::shared_ptr<Istemci> kopru, eklenti;
    std::array<std::shared_ptr<BoruYazan>, 2> yazanlar;
};

// Makes a plain end: its handler on the reader thread, or with `iscilerle`
// on workers.
inline auto ucYap(Isleyici isleyici, std::optional<Iscilerle> iscilerle = std::nullopt) {
    return [isleyici = std::move(isleyici), iscilerle](std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w) {
        return iscilerle ? Yeni(std::move(r), std::move(w), isleyici, *iscilerle)
                         : Yeni(std::move(r), std::move(w), isleyici);
    };
}

}  // namespace protokol::deneme
