#include "protokol/fd_akis.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace protokol {

Err SistemHatasi(int hataNo) { return MetinHatasi(std::system_category().message(hataNo)); }

std::pair<std::size_t, Err> FdKaynak::Oku(std::span<char> tampon) {
    if (tampon.empty()) return {0, Err()};
    for (;;) {
        const ssize_t n = ::read(fd_, tampon.data(), tampon.size());
        if (n > 0) return {static_cast<std::size_t>(n), Err()};
        if (n == 0) return {0, ErrAkisSonu};
        if (errno != EINTR) return {0, SistemHatasi(errno)};
    }
}

std::pair<std::size_t, Err> FdHedef::Yaz(std::string_view bayt) {
    std::size_t yazilan = 0;
    while (yazilan < bayt.size()) {
        const ssize_t n = ::write(fd_, bayt.data() + yazilan, bayt.size() - yazilan);
        if (n > 0) {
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
