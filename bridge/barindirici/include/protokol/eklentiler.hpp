// A bridge's plugins by name: started side by side, stopped together.
//
//   Eklentiler e;
//   e.Ekle({.ad = "hesap", .komut = {.argv = {"./hesap"}}});
//   e.Ekle({.ad = "metin", .komut = {.argv = {"python3", "metin.py"}}});
//   for (auto& [ad, hata] : e.BaslatHepsi()) ...   // the ones that failed
//   e.Bul("hesap")->Cagir(ctx, "topla", params);
//   e.DurdurHepsi();                              // also done by the destructor
#pragma once

#include <protokol/eklenti.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace protokol {

class Eklentiler {
public:
    Eklentiler() = default;
    // Stops every plugin (`DurdurHepsi`).
    ~Eklentiler();
    Eklentiler(const Eklentiler&) = delete;
    Eklentiler& operator=(const Eklentiler&) = delete;

    // Adds a plugin, not yet started. Its name must be new: otherwise
    // nothing is added and nullptr comes back.
    Eklenti* Ekle(EklentiAyarlari a);
    // The plugin of that name, or nullptr.
    Eklenti* Bul(std::string_view ad) const;

    // Starts every plugin not running yet, side by side, each within its
    // own start time: the ones that failed, with why.
    std::map<std::string, Err, std::less<>> BaslatHepsi();
    // Stops every plugin, side by side: how each last ended.
    std::map<std::string, std::optional<BitisNedeni>, std::less<>> DurdurHepsi();

    // Each plugin, in name order. Adding is not safe while this runs.
    template <class F>
    void HerBiri(F f) const {
        for (const auto& [ad, e] : eklentiler_) f(*e);
    }

private:
    // Adding is for the setup, before the plugins run; the rest may be
    // called from any thread once it is done.
    std::map<std::string, std::unique_ptr<Eklenti>, std::less<>> eklentiler_;
};

}  // namespace protokol
