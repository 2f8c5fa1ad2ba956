#include "yalitim_cocuk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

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

// Where Landlock cannot scope signals: a seccomp filter that refuses, with
// EPERM, the system calls that signal or take a process descriptor of the
// bridge or the watcher (their ids, the bridge's process group, -1 for
// every process), and tkill, whose thread ids cannot be checked. Other
// plugins stay within reach. The calls of the other ABI a process may use
// (i386 on x86-64, 32-bit ARM on aarch64) are refused whatever their
// target, and x32's altogether. True when the filter is in place.
#if defined(__x86_64__) || defined(__aarch64__)
bool kopruSinyalleriniKapat(pid_t kopru, pid_t kopruGrubu, pid_t gozcu) noexcept {
#if defined(__x86_64__)
    constexpr unsigned yerli = AUDIT_ARCH_X86_64, obur = AUDIT_ARCH_I386;
    // i386: kill, tkill, tgkill, rt_sigqueueinfo, rt_tgsigqueueinfo, pidfd_open
    constexpr unsigned oburNo[] = {37, 238, 270, 178, 335, 434};
#else
    constexpr unsigned yerli = AUDIT_ARCH_AARCH64, obur = 0x40000028u;  // AUDIT_ARCH_ARM
    constexpr unsigned oburNo[] = {37, 238, 268, 178, 363, 434};
#endif
#if defined(SYS_pidfd_open)
    constexpr unsigned pidfdAc = SYS_pidfd_open;
#else
    constexpr unsigned pidfdAc = 434;
#endif
    constexpr unsigned reddet = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    constexpr unsigned izin = SECCOMP_RET_ALLOW;
    const auto u = [](pid_t p) { return static_cast<unsigned>(p); };
    // Jumps count from the next instruction: each says where it lands.
    const sock_filter suzgec[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, yerli, 9, 0),  // -> 11
        /* 2 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, obur, 1, 0),   // -> 4
        /* 3 */ BPF_STMT(BPF_RET | BPF_K, izin),
        /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, oburNo[0], 22, 0),  // -> 28
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, oburNo[1], 21, 0),
        /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, oburNo[2], 20, 0),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, oburNo[3], 19, 0),
        /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, oburNo[4], 18, 0),
        /* 10 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, oburNo[5], 17, 18),  // -> 28, else 29
        /* 11 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        /* 12 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 15, 0),  // x32 -> 28
#else
        /* 12 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffffffu, 15, 0),  // no such call
#endif
        /* 13 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tkill, 14, 0),  // -> 28
        /* 14 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 5, 0),    // -> 20
        /* 15 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 4, 0),
        /* 16 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigqueueinfo, 3, 0),
        /* 17 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_tgsigqueueinfo, 2, 0),
        /* 18 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, pidfdAc, 1, 0),
        /* 19 */ BPF_STMT(BPF_RET | BPF_K, izin),
        // The first argument's low half, which is the pid_t.
        /* 20 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        /* 21 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, u(kopru), 6, 0),  // -> 28
        /* 22 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, u(gozcu), 5, 0),
        /* 23 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, u(-1), 4, 0),
        /* 24 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, u(-kopru), 3, 0),
        /* 25 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, u(-kopruGrubu), 2, 0),
        /* 26 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, u(-gozcu), 1, 0),
        /* 27 */ BPF_STMT(BPF_RET | BPF_K, izin),
        /* 28 */ BPF_STMT(BPF_RET | BPF_K, reddet),
        /* 29 */ BPF_STMT(BPF_RET | BPF_K, izin),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof suzgec / sizeof suzgec[0]),
                             const_cast<sock_filter*>(suzgec)};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}
#else
bool kopruSinyalleriniKapat(pid_t, pid_t, pid_t) noexcept { return false; }
#endif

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
    if (kapsam) k.verir |= katmanBiti(sinyalKatmani) | katmanBiti(kopruSinyaliKatmani) | katmanBiti(soketKatmani);
    if (dosyalar) k.verir |= katmanBiti(dosyaKatmani);
    if (ag) k.verir |= katmanBiti(agKatmani);
    return k;
}

unsigned yalit(const YalitimIstegi& y, const Kume& k, int kopru, int gozcu) noexcept {
    unsigned tutan = 0;
    const pid_t kopruGrubu = ::getpgid(kopru);
    if (::setsid() >= 0 || ::getsid(0) == ::getpid()) tutan |= katmanBiti(oturumKatmani);
    if (y.bayrak & yalitimAcik) {
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) tutan |= katmanBiti(yetkiKatmani);
        if (k.fd >= 0 && (tutan & katmanBiti(yetkiKatmani)) && ::syscall(ll::sysKisitla, k.fd, 0) == 0)
            tutan |= k.verir;
        if ((tutan & katmanBiti(kopruSinyaliKatmani)) == 0 && (tutan & katmanBiti(yetkiKatmani)) &&
            kopruSinyalleriniKapat(kopru, kopruGrubu > 0 ? kopruGrubu : kopru, gozcu))
            tutan |= katmanBiti(kopruSinyaliKatmani);
    }
    if (k.fd >= 0) ::close(k.fd);
    return tutan;
}
#else
// Elsewhere only a session of its own.
Kume kumeHazirla(const YalitimIstegi&) noexcept { return {}; }

unsigned yalit(const YalitimIstegi&, const Kume&, int, int) noexcept {
    return ::setsid() >= 0 || ::getsid(0) == ::getpid() ? katmanBiti(oturumKatmani) : 0u;
}
#endif

}  // namespace protokol::detail
