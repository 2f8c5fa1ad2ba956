#include "sahip_akis.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace protokol::detail {

void fdKapat(int fd) noexcept {
    if (fd < 0) return;
#if defined(_WIN32)
    ::_close(fd);
#else
    ::close(fd);
#endif
}

#if defined(_WIN32)

SahipKaynak::SahipKaynak(int fd) : fd_(fd), ic_(fd) {}
SahipKaynak::~SahipKaynak() { fdKapat(fd_); }
std::pair<std::size_t, Err> SahipKaynak::Oku(std::span<char> tampon) { return ic_.Oku(tampon); }
void SahipKaynak::Kes() noexcept {}

#else

#if defined(__linux__)

SahipKaynak::SahipKaynak(int fd) : fd_(fd) {}

SahipKaynak::~SahipKaynak() { fdKapat(fd_); }

// A blocking read, one system call a read: `Kes` wakes one that waits
// with a byte of its own, and whatever a read brings after the cut is
// dropped.
std::pair<std::size_t, Err> SahipKaynak::Oku(std::span<char> tampon) {
    if (tampon.empty()) return {0, Err()};
    for (;;) {
        if (kesildi_.load()) return {0, ErrAkisSonu};
        const ssize_t n = ::read(fd_, tampon.data(), tampon.size());
        if (kesildi_.load()) return {0, ErrAkisSonu};
        if (n > 0) return {static_cast<std::size_t>(n), Err()};
        if (n == 0) return {0, ErrAkisSonu};
        if (errno != EINTR) return {0, SistemHatasi(errno)};
    }
}

#else

SahipKaynak::SahipKaynak(int fd) : fd_(fd) {
    if (::pipe(uyandirici_) != 0) {
        const int e = errno;
        fdKapat(fd_);
        throw std::system_error(e, std::generic_category());
    }
    for (int u : uyandirici_) {
        ::fcntl(u, F_SETFD, FD_CLOEXEC);
        ::fcntl(u, F_SETFL, O_NONBLOCK);
    }
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

SahipKaynak::~SahipKaynak() {
    fdKapat(fd_);
    fdKapat(uyandirici_[0]);
    fdKapat(uyandirici_[1]);
}

// A non-blocking read, and a poll that the wake-up pipe ends when nothing
// is there yet.
std::pair<std::size_t, Err> SahipKaynak::Oku(std::span<char> tampon) {
    if (tampon.empty()) return {0, Err()};
    for (;;) {
        if (kesildi_.load()) return {0, ErrAkisSonu};
        const ssize_t n = ::read(fd_, tampon.data(), tampon.size());
        if (n > 0) return {static_cast<std::size_t>(n), Err()};
        if (n == 0) return {0, ErrAkisSonu};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, SistemHatasi(errno)};
        // A poll that fails (no memory, a limit of open descriptors below
        // what it watches) only makes the next read come later.
        pollfd p[2] = {{fd_, POLLIN, 0}, {uyandirici_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

#endif

void SahipKaynak::Kes() noexcept {
    kesildi_.store(true);
    const char b = 0;
#if defined(__linux__)
    // Only a pipe: through /proc a file's descriptor would open the file.
    struct stat s;
    if (::fstat(fd_, &s) != 0 || !S_ISFIFO(s.st_mode)) return;
    char yol[32];
    std::snprintf(yol, sizeof yol, "/proc/self/fd/%d", fd_);
    const int yazan = ::open(yol, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (yazan < 0) return;
    [[maybe_unused]] auto n = ::write(yazan, &b, 1);  // a full pipe wakes it already
    ::close(yazan);
#else
    [[maybe_unused]] auto n = ::write(uyandirici_[1], &b, 1);  // a full pipe is readable already
#endif
}

#endif

}  // namespace protokol::detail
