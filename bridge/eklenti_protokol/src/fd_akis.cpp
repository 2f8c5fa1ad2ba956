/*
 * Moves bytes through file descriptors behind one pair of read and write wrappers, so that both
 * platforms share the same loops. A read returns as soon as some bytes have come, while a write
 * goes on until the whole text is out or an error stops it. Both retry a call that a signal
 * interrupted.
 */
#include "protokol/fd_akis.hpp"

#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace protokol {

namespace {

#if defined(_WIN32)
using bayt_sayisi = int;
// The cap keeps the count within the int that `_read` and `_write` return; a longer write takes
// several rounds of the loop in `Yaz`.
unsigned sinirla(std::size_t n) { return n < (1u << 30) ? static_cast<unsigned>(n) : 1u << 30; }
bayt_sayisi oku(int fd, char* p, std::size_t n) { return ::_read(fd, p, sinirla(n)); }
bayt_sayisi yaz(int fd, const char* p, std::size_t n) { return ::_write(fd, p, sinirla(n)); }
void ikiliKip(int fd) {
    // Text mode would translate line ends, and byte counts would no longer match the stream.
    if (fd >= 0) ::_setmode(fd, _O_BINARY);  // a bad descriptor reports itself on first use
}
#else
using bayt_sayisi = ssize_t;
bayt_sayisi oku(int fd, char* p, std::size_t n) { return ::read(fd, p, n); }
bayt_sayisi yaz(int fd, const char* p, std::size_t n) { return ::write(fd, p, n); }
void ikiliKip(int) {}
#endif

}  // namespace

Err SistemHatasi(int hataNo) { return MetinHatasi(std::generic_category().message(hataNo)); }

FdKaynak::FdKaynak(int fd) noexcept : fd_(fd) { ikiliKip(fd); }

FdHedef::FdHedef(int fd) noexcept : fd_(fd) { ikiliKip(fd); }

std::pair<std::size_t, Err> FdKaynak::Oku(std::span<char> tampon) {
    // A zero-byte read would return 0 and pass for the end of the stream.
    if (tampon.empty()) return {0, Err()};
    for (;;) {
        const bayt_sayisi n = oku(fd_, tampon.data(), tampon.size());
        if (n > 0) return {static_cast<std::size_t>(n), Err()};
        if (n == 0) return {0, ErrAkisSonu};
        if (errno != EINTR) return {0, SistemHatasi(errno)};
    }
}

std::pair<std::size_t, Err> FdHedef::Yaz(std::string_view bayt) {
    std::size_t yazilan = 0;
    while (yazilan < bayt.size()) {
        const bayt_sayisi n = yaz(fd_, bayt.data() + yazilan, bayt.size() - yazilan);
        if (n > 0) {
            // A short write continues behind what was taken: 4 of 10 bytes leave 6 from offset 4.
            yazilan += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return {yazilan, SistemHatasi(EIO)};  // no progress: never loop on it
        } else if (errno != EINTR) {
            return {yazilan, SistemHatasi(errno)};
        }
    }
    return {yazilan, Err()};
}

}  // namespace protokol
