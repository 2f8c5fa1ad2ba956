// The pending table of a connection: request id to response slot, at most
// `MaksBekleyen` entries. Unsynchronised; the connection guards it with its
// mutex. A flat array: with sixteen entries at most, a scan is faster than
// any map and the table never allocates after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "protokol/hata.hpp"
#include "posta_kutusu.hpp"
#include "protokol/sabitler.hpp"

namespace protokol {

// Internal: one response handed to one waiting call.
struct yanit {
    std::string Sonuc;  // the response's "result" raw text; empty when it had none
    Err Hata;           // absent on success; the peer's `Hata`, or ErrKapali
};

using YanitYuvasi = PostaKutusu<yanit>;

class BekleyenTablo {
public:
    std::size_t Boyut() const noexcept { return adet_; }

    // Requires Boyut() < MaksBekleyen and `id` not present.
    void Ekle(std::int64_t id, std::shared_ptr<YanitYuvasi> yuva) noexcept {
        kayit_[adet_++] = Kayit{id, std::move(yuva)};
    }

    // Removes the entry for `id` and returns its slot; nullptr if none.
    std::shared_ptr<YanitYuvasi> Cikar(std::int64_t id) noexcept {
        for (std::size_t k = 0; k < adet_; ++k) {
            if (kayit_[k].id != id) continue;
            std::shared_ptr<YanitYuvasi> yuva = std::move(kayit_[k].yuva);
            if (k != --adet_) kayit_[k] = std::move(kayit_[adet_]);
            return yuva;
        }
        return nullptr;
    }

    // Empties the table, handing each entry's slot to f(std::shared_ptr).
    template <class F>
    void HepsiniCikar(F&& f) {
        for (std::size_t k = 0; k < adet_; ++k) f(std::move(kayit_[k].yuva));
        adet_ = 0;
    }

private:
    struct Kayit {
        std::int64_t id = 0;
        std::shared_ptr<YanitYuvasi> yuva;
    };
    // Entries are kayit_[0, adet_), ids distinct; the rest hold no slot.
    std::array<Kayit, MaksBekleyen> kayit_;
    std::size_t adet_ = 0;
};

}  // namespace protokol
