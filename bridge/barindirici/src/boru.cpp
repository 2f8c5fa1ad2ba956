#include "boru.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace protokol::detail {

bool Boru(int fd[2]) {
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    for (int k = 0; k < 2; ++k) {
        if (fd[k] > 2) continue;
        const int yeni = ::fcntl(fd[k], F_DUPFD_CLOEXEC, 3);
        ::close(fd[k]);
        fd[k] = yeni;
    }
    if (fd[0] >= 0 && fd[1] >= 0) return true;
    const int e = errno;
    if (fd[0] >= 0) ::close(fd[0]);
    if (fd[1] >= 0) ::close(fd[1]);
    errno = e;
    return false;
}

void Kapat(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace protokol::detail
