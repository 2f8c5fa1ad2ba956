// The kernel's Landlock interface, declared here: the C library has no
// wrappers, and older kernel headers lack the newer ABIs' members (TCP
// rules from ABI 4, scopes from ABI 6). The system call numbers are the
// same on every architecture. Linux only.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace protokol::detail::landlock {

#if defined(SYS_landlock_create_ruleset)
inline constexpr long sysKumeYap = SYS_landlock_create_ruleset;
inline constexpr long sysKuralEkle = SYS_landlock_add_rule;
inline constexpr long sysKisitla = SYS_landlock_restrict_self;
#else
inline constexpr long sysKumeYap = 444;
inline constexpr long sysKuralEkle = 445;
inline constexpr long sysKisitla = 446;
#endif

inline constexpr unsigned surumSor = 1u << 0;  // LANDLOCK_CREATE_RULESET_VERSION

// struct landlock_ruleset_attr; a kernel takes the part it knows (8 bytes
// in ABI 1 to 3, 16 in 4 and 5, 24 from 6), the rest being zero.
struct KumeOzellikleri {
    std::uint64_t dosyaHaklari;  // handled_access_fs
    std::uint64_t agHaklari;     // handled_access_net, ABI 4
    std::uint64_t kapsamlar;     // scoped, ABI 6
};

inline constexpr int yolKurali = 1;   // LANDLOCK_RULE_PATH_BENEATH
inline constexpr int portKurali = 2;  // LANDLOCK_RULE_NET_PORT

// struct landlock_path_beneath_attr, packed as the kernel's.
struct __attribute__((packed)) YolKurali {
    std::uint64_t haklar;
    std::int32_t ustFd;
};

// struct landlock_net_port_attr.
struct PortKurali {
    std::uint64_t haklar;
    std::uint64_t port;
};

// Rights on files (LANDLOCK_ACCESS_FS_*).
inline constexpr std::uint64_t calistir = 1ull << 0;
inline constexpr std::uint64_t dosyaYaz = 1ull << 1;
inline constexpr std::uint64_t dosyaOku = 1ull << 2;
inline constexpr std::uint64_t dizinOku = 1ull << 3;
inline constexpr std::uint64_t blokYap = 1ull << 11;
inline constexpr std::uint64_t tasi = 1ull << 13;      // REFER, ABI 2
inline constexpr std::uint64_t kisalt = 1ull << 14;    // TRUNCATE, ABI 3
inline constexpr std::uint64_t aygitIoctl = 1ull << 15;  // IOCTL_DEV, ABI 5

// Every right on files that ABI `abi` knows.
constexpr std::uint64_t dosyaHaklari(int abi) noexcept {
    std::uint64_t h = (1ull << 13) - 1;  // ABI 1: execute to make_sym
    if (abi >= 2) h |= tasi;
    if (abi >= 3) h |= kisalt;
    if (abi >= 5) h |= aygitIoctl;
    return h;
}
// The rights that apply to a file rather than a folder.
inline constexpr std::uint64_t dosyaninHaklari = calistir | dosyaYaz | dosyaOku | kisalt | aygitIoctl;

// Rights on TCP (LANDLOCK_ACCESS_NET_*), ABI 4.
inline constexpr std::uint64_t tcpBagla = 1ull << 0;
inline constexpr std::uint64_t tcpBaglan = 1ull << 1;

// Scopes (LANDLOCK_SCOPE_*), ABI 6.
inline constexpr std::uint64_t soyutSoket = 1ull << 0;
inline constexpr std::uint64_t sinyal = 1ull << 1;

}  // namespace protokol::detail::landlock
