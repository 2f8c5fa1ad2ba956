// Call contexts: a cheap copyable token that bounds a call. Its done signal
// fires at its deadline or when it is cancelled; a derived context also fires
// when its parent does. The background context never fires.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "protokol/sinyal.hpp"

namespace protokol {

namespace detail {
struct BaglamDurumu;
}

class Iptal;

class Baglam {
public:
    // The background context.
    Baglam() noexcept = default;
    static Baglam Arka() noexcept { return {}; }

    // Cancelled (here or in a parent), or past the deadline.
    bool Bitti() const noexcept;
    // The earliest deadline of this context and its parents, if any.
    std::optional<Zaman> SonAn() const noexcept;
    // Set when this context or a parent is cancelled; nullptr when nothing
    // can cancel it. Deadlines are not signalled: waits use `SonAn`.
    const Sinyal* IptalSinyali() const noexcept;
    // Blocks until `Bitti()`.
    void Bekle() const;

private:
    friend std::pair<Baglam, Iptal> IptalIle(const Baglam&);
    friend std::pair<Baglam, Iptal> SonAnIle(const Baglam&, Zaman);
    explicit Baglam(std::shared_ptr<detail::BaglamDurumu> d) noexcept : d_(std::move(d)) {}
    std::shared_ptr<detail::BaglamDurumu> d_;
};

// Cancels the context it came with; any number of calls, from any thread.
// Never required to free anything: a derived context lets go of its parent
// when its last copy and its `Iptal` are gone. Call it to end early what the
// context bounds (and what is derived from it).
class Iptal {
public:
    void operator()() const noexcept;

private:
    friend std::pair<Baglam, Iptal> IptalIle(const Baglam&);
    friend std::pair<Baglam, Iptal> SonAnIle(const Baglam&, Zaman);
    explicit Iptal(std::shared_ptr<detail::BaglamDurumu> d) noexcept : d_(std::move(d)) {}
    std::shared_ptr<detail::BaglamDurumu> d_;
};

// A context derived from `ust`, done when `ust` is or when cancelled.
std::pair<Baglam, Iptal> IptalIle(const Baglam& ust);
// Also done once `sonAn` has come.
std::pair<Baglam, Iptal> SonAnIle(const Baglam& ust, Zaman sonAn);
// Also done once `sure` has passed from now.
template <class Rep, class Per>
std::pair<Baglam, Iptal> ZamanAsimiyla(const Baglam& ust, std::chrono::duration<Rep, Per> sure) {
    return SonAnIle(ust, Saat::now() + std::chrono::duration_cast<Saat::duration>(sure));
}

}  // namespace protokol
