#include "sahip_akis.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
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

SahipKaynak::SahipKaynak(int fd) : fd_(fd) {
#if !defined(__linux__)
    if (::pipe2(uyandirici_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int e = errno;
        fdKapat(fd_);
        throw std::system_error(e, std::generic_category());
    }
#endif
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

SahipKaynak::~SahipKaynak() {
    fdKapat(fd_);
#if !defined(__linux__)
    fdKapat(uyandirici_[0]);
    fdKapat(uyandirici_[1]);
#endif
}

std::pair<std::size_t, Err> SahipKaynak::Oku(std::span<char> tampon) {
    if (tampon.empty()) return {0, Err()};
    for (;;) {
        if (kesildi_.load()) return {0, ErrAkisSonu};
        const ssize_t n = ::read(fd_, tampon.data(), tampon.size());
        if (n > 0) return {static_cast<std::size_t>(n), Err()};
        if (n == 0) return {0, ErrAkisSonu};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, SistemHatasi(errno)};
        // Nothing yet: until bytes come, the write end closes, or `Kes`. A
        // poll that fails (no memory, a limit of open descriptors below
        // what it watches) only makes the next read come later.
#if defined(__linux__)
        pollfd p[1] = {{fd_, POLLIN, 0}};
#else
        pollfd p[2] = {{fd_, POLLIN, 0}, {uyandirici_[0], POLLIN, 0}};
#endif
        if (::poll(p, std::size(p), -1) < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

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
