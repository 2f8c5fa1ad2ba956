// A synchronous in-memory pipe: connects a writer to a reader with no
// buffer of its own, for tests and for two ends in one process.
#pragma once

#include <memory>
#include <utility>

#include "protokol/akis.hpp"

namespace protokol {

namespace detail {
struct BoruDurumu;
}

// The reading end of a pipe. A read blocks until a write offers bytes and
// takes at most the bytes of that one write. After the writing end is closed
// reads report its error (`ErrAkisSonu` for a plain close).
class BoruOkuyan final : public Kaynak {
public:
    explicit BoruOkuyan(std::shared_ptr<detail::BoruDurumu> d) : d_(std::move(d)) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override;
    // Closes this end: writes then fail with `ErrKapaliBoru`, blocked ones too.
    void Kapat();

private:
    std::shared_ptr<detail::BoruDurumu> d_;
};

// The writing end of a pipe. A write blocks until reads have taken all of
// its bytes; concurrent writes are served one at a time, never interleaved.
class BoruYazan final : public Hedef {
public:
    explicit BoruYazan(std::shared_ptr<detail::BoruDurumu> d) : d_(std::move(d)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override;
    // Closes this end: reads then report `hata`, or `ErrAkisSonu` if empty.
    // A write blocked at that moment returns `ErrKapaliBoru`.
    void Kapat(Err hata = {});

private:
    std::shared_ptr<detail::BoruDurumu> d_;
};

// A new pipe: its reading end and its writing end.
std::pair<std::shared_ptr<BoruOkuyan>, std::shared_ptr<BoruYazan>> BoruYap();

}  // namespace protokol
