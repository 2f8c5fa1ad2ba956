/*
 * Opens a child's pipes, all or none, and splits them by side. `Ac` makes them; `Ayir`, due once
 * the child has its ends, hands the bridge's to the caller; the destructor closes the rest.
 */
#include "boru.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace protokol::detail {

namespace {

// A pipe2 pair, both close-on-exec, moved off 0, 1 and 2. False with errno.
bool boru(int fd[2]) {
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        if (fd[k] > 2) continue;
        // With descriptor 0 closed, pipe2 can return 0; the copy takes the lowest free number from
        // 3 up.
        const int yeni = ::fcntl(fd[k], F_DUPFD_CLOEXEC, 3);
        ::close(fd[k]);
        fd[k] = yeni;
    }
    if (fd[0] >= 0 && fd[1] >= 0) return true;
    const int e = errno;
    Kapat(fd[0]);
    Kapat(fd[1]);
    errno = e;
    return false;
}

}  // namespace

void Kapat(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void KopruUclari::HepsiniKapat() noexcept {
    for (int* fd : {&girdi, &cikti, &hata, &rapor}) Kapat(*fd);
}

CocukBorulari::~CocukBorulari() { hepsiniKapat(); }

bool CocukBorulari::Ac(bool hataPaylasilir) {
    if (boru(g_) && boru(c_) && (hataPaylasilir || boru(h_)) && boru(r_)) return true;
    // Kept because the closes below may overwrite errno.
    const int e = errno;
    hepsiniKapat();
    errno = e;
    return false;
}

KopruUclari CocukBorulari::Ayir() noexcept {
    // While the bridge held c_[1], reading c_[0] would never reach its end.
    for (int* fd : {&g_[0], &c_[1], &h_[1], &r_[1]}) Kapat(*fd);
    KopruUclari u{g_[1], c_[0], h_[0], r_[0]};
    // Ownership has moved to `u`: -1 keeps the destructor from closing these.
    g_[1] = c_[0] = h_[0] = r_[0] = -1;
    return u;
}

void CocukBorulari::hepsiniKapat() noexcept {
    for (int* p : {g_, c_, h_, r_}) {
        Kapat(p[0]);
        Kapat(p[1]);
    }
}

}  // namespace protokol::detail
