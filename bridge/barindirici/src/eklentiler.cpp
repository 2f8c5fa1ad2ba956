/*
 * Keeps plugins by name and starts or stops all of them side by side, so the wait follows the
 * slowest plugin and not the sum. Both bulk calls go through one helper that returns results in
 * map order, and they walk the same map again to put names to them. Destroying the collection
 * stops whatever it holds first.
 */
#include <protokol/eklentiler.hpp>

#include <system_error>
#include <thread>
#include <vector>

namespace protokol {

namespace {

// Runs f on each plugin, each on a thread of its own, and gathers the
// results. Where no thread can be had, f runs on the caller's thread.
template <class F>
auto yanyana(const std::map<std::string, std::unique_ptr<Eklenti>, std::less<>>& hepsi, F f) {
    using Sonuc = decltype(f(std::declval<Eklenti&>()));
    std::vector<Sonuc> sonuclar(hepsi.size());
    std::vector<std::thread> iplikler;
    iplikler.reserve(hepsi.size());
    std::size_t k = 0;
    for (const auto& [ad, e] : hepsi) {
        // The vector has its full size before the first thread starts, so this reference stays
        // valid and each thread writes a slot of its own.
        auto& s = sonuclar[k++];
        try {
            iplikler.emplace_back([&f, &s, e = e.get()] { s = f(*e); });
        } catch (const std::system_error&) {
            s = f(*e);
        }
    }
    // The threads hold references to `f` and to the slots, so all must end before this frame does.
    for (auto& t : iplikler) t.join();
    return sonuclar;
}

}  // namespace

Eklentiler::~Eklentiler() { DurdurHepsi(); }

Eklenti* Eklentiler::Ekle(EklentiAyarlari a) {
    std::string ad = a.ad;
    auto [it, yeni] = eklentiler_.try_emplace(std::move(ad), nullptr);
    // A name already taken leaves the earlier plugin untouched, and the new settings are dropped.
    if (!yeni) return nullptr;
    it->second = std::make_unique<Eklenti>(std::move(a));
    return it->second.get();
}

Eklenti* Eklentiler::Bul(std::string_view ad) const {
    auto it = eklentiler_.find(ad);
    return it == eklentiler_.end() ? nullptr : it->second.get();
}

std::map<std::string, Err, std::less<>> Eklentiler::BaslatHepsi() {
    auto sonuclar = yanyana(eklentiler_, [](Eklenti& e) { return e.Baslat(); });
    std::map<std::string, Err, std::less<>> hatalar;
    std::size_t k = 0;
    for (const auto& [ad, e] : eklentiler_) {
        // Failures alone are kept: an empty map means that no start reported an error.
        if (sonuclar[k]) hatalar.emplace(ad, sonuclar[k]);
        ++k;
    }
    return hatalar;
}

std::map<std::string, std::optional<BitisNedeni>, std::less<>> Eklentiler::DurdurHepsi() {
    auto sonuclar = yanyana(eklentiler_, [](Eklenti& e) { return e.Durdur(); });
    std::map<std::string, std::optional<BitisNedeni>, std::less<>> nedenler;
    std::size_t k = 0;
    for (const auto& [ad, e] : eklentiler_) nedenler.emplace(ad, std::move(sonuclar[k++]));
    return nedenler;
}

}  // namespace protokol
