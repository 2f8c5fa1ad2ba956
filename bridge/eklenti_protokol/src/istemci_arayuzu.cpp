// The public calls of `Istemci`, each handed to the connection it is.
#include "istemci_govdesi.hpp"

namespace protokol {

using detail::IstemciGovdesi;

// Al is an unchecked static_cast, so every Istemci that reaches these calls must really be an
// IstemciGovdesi.
std::pair<std::string, Err> Istemci::Cagir(const Baglam& ctx, std::string_view metot, const Deger& params) {
    return IstemciGovdesi::Al(*this).cagir(ctx, metot, params, false);
}

std::pair<std::string, Err> Istemci::CagirYerBekle(const Baglam& ctx, std::string_view metot, const Deger& params) {
    // true matters only off the handlers: at the pending limit such a call waits for a place.
    return IstemciGovdesi::Al(*this).cagir(ctx, metot, params, true);
}

Err Istemci::Yanitla(std::string_view id, const Deger& sonuc, std::shared_ptr<const Hata> hata) {
    return IstemciGovdesi::Al(*this).yanitla(id, sonuc, std::move(hata));
}

Err Istemci::MutlakaYanitla(std::string_view id, const Deger& sonuc, std::shared_ptr<const Hata> hata) {
    return IstemciGovdesi::Al(*this).mutlakaYanitla(id, sonuc, std::move(hata));
}

Err Istemci::MutlakaYanitla(const Baglam& ctx, std::string_view id, const Deger& sonuc,
                            std::shared_ptr<const Hata> hata) {
    // The context goes as a pointer because null has a meaning: the overload above leaves it null,
    // and its reply then waits for room only on a handler's thread.
    return IstemciGovdesi::Al(*this).mutlakaYanitla(id, sonuc, std::move(hata), &ctx);
}

Err Istemci::Bildir(std::string_view metot, const Deger& params) {
    return IstemciGovdesi::Al(*this).bildir(metot, params);
}

void Istemci::IptalleriBildir(bool acik) noexcept {
    // Relaxed is enough for a lone flag that publishes no other data; a call being abandoned
    // meanwhile may see either value.
    IstemciGovdesi::Al(*this).iptalBildir.store(acik, std::memory_order_relaxed);
}

// The empty Err marks a close by the owner, with no broken frame rule to record.
void Istemci::Kapat() { IstemciGovdesi::Al(*this).kapat(Err()); }

BeklemeTutamagi Istemci::Bitti() const { return BeklemeTutamagi(IstemciGovdesi::Al(*this).cikis); }

// Set by the writer thread after its last write, so Bitti alone does not show that writing has
// ended.
BeklemeTutamagi Istemci::YazmaBitti() const { return BeklemeTutamagi(IstemciGovdesi::Al(*this).yazmaBitti); }

Err Istemci::KapanisNedeni() const { return IstemciGovdesi::Al(*this).kapanisNedeniAl(); }

CerceveKusuru Istemci::KapanisKusuru() const { return IstemciGovdesi::Al(*this).kapanisKusuruAl(); }

}  // namespace protokol
