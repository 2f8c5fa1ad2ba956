#include "yalitim_cocuk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>

#include "landlock.hpp"
#endif

namespace protokol::detail {

#if defined(__linux__)
namespace ll = landlock;

namespace {

long kumeYap(const ll::KumeOzellikleri* o, unsigned long boy, unsigned bayrak) noexcept {
    return ::syscall(ll::sysKumeYap, o, boy, bayrak);
}

// Adds the rule of path `yol` with `haklar` (only those a file takes when
// it is no folder). A path that cannot be opened is left out.
void yolEkle(int kume, const char* yol, std::uint64_t haklar) noexcept {
    const int fd = ::open(yol, O_PATH | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (!S_ISDIR(st.st_mode)) haklar &= ll::dosyaninHaklari;
        const ll::YolKurali r{haklar, fd};
        ::syscall(ll::sysKuralEkle, kume, ll::yolKurali, &r, 0);
    }
    ::close(fd);
}

}  // namespace

#endif

#if defined(__linux__)
Kume kumeHazirla(const YalitimIstegi& y) noexcept {
    Kume k;
    const long abi = kumeYap(nullptr, 0, ll::surumSor);
    k.abi = abi > 0 ? static_cast<int>(abi) : 0;
    if (y.landlockSiniri > 0 && k.abi > y.landlockSiniri) k.abi = y.landlockSiniri;
    const bool dosyalar = (y.bayrak & dosyalarSinirli) != 0;
    const bool ag = (y.bayrak & (agYok | agPortlar)) != 0 && k.abi >= 4;
    const bool kapsam = k.abi >= 6;
    // ABI 1 forbids moving a file from one folder to another inside any
    // domain that handles files: without a file policy, no domain there.
    if ((y.bayrak & yalitimAcik) == 0 || k.abi == 0 || (k.abi == 1 && !dosyalar)) return k;
    ll::KumeOzellikleri o{};
    if (dosyalar) {
        o.dosyaHaklari = ll::dosyaHaklari(k.abi);
    } else if (!ag && !kapsam) {
        // A domain needs something handled: making block devices, which no
        // unprivileged process may anyway, with moves allowed everywhere
        // (they are denied by any domain that handles files, unless granted).
        o.dosyaHaklari = ll::blokYap | ll::tasi;
    }
    if (ag) o.agHaklari = ll::tcpBagla | ll::tcpBaglan;
    if (kapsam) o.kapsamlar = ll::sinyal | ll::soyutSoket;
    const unsigned long boy = kapsam ? 24 : k.abi >= 4 ? 16 : 8;
    const long fd = kumeYap(&o, boy, 0);
    if (fd < 0) {
        k.abi = 0;
        return k;
    }
    k.fd = static_cast<int>(fd);
    if (dosyalar) {
        const std::uint64_t okuma = ll::calistir | ll::dosyaOku | ll::dizinOku;
        for (int i = 0; i < y.kuralSayisi; ++i)
            yolEkle(k.fd, y.kuralYollari[i], y.kuralTurleri[i] == 'y' ? o.dosyaHaklari : okuma);
    } else if (o.dosyaHaklari != 0) {
        yolEkle(k.fd, "/", ll::tasi);
    }
    if (ag && (y.bayrak & agPortlar)) {
        for (int i = 0; i < y.portSayisi; ++i) {
            const ll::PortKurali r{ll::tcpBaglan, y.portlar[i]};
            ::syscall(ll::sysKuralEkle, k.fd, ll::portKurali, &r, 0);
        }
    }
    k.verir = katmanBiti(izlemeKatmani);
    if (kapsam) k.verir |= katmanBiti(sinyalKatmani) | katmanBiti(soketKatmani);
    if (dosyalar) k.verir |= katmanBiti(dosyaKatmani);
    if (ag) k.verir |= katmanBiti(agKatmani);
    return k;
}

unsigned yalit(const YalitimIstegi& y, const Kume& k) noexcept {
    unsigned tutan = 0;
    if (::setsid() >= 0 || ::getsid(0) == ::getpid()) tutan |= katmanBiti(oturumKatmani);
    if (y.bayrak & yalitimAcik) {
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) tutan |= katmanBiti(yetkiKatmani);
        if (k.fd >= 0 && (tutan & katmanBiti(yetkiKatmani)) && ::syscall(ll::sysKisitla, k.fd, 0) == 0)
            tutan |= k.verir;
    }
    if (k.fd >= 0) ::close(k.fd);
    return tutan;
}
#else
// Elsewhere only a session of its own.
Kume kumeHazirla(const YalitimIstegi&) noexcept { return {}; }

unsigned yalit(const YalitimIstegi&, const Kume&) noexcept {
    return ::setsid() >= 0 || ::getsid(0) == ::getpid() ? katmanBiti(oturumKatmani) : 0u;
}
#endif

}  // namespace protokol::detail
