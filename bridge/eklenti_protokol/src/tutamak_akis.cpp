/*
 * Adapts a Windows handle to the byte streams: a read makes one `ReadFile` call and may come back
 * short, while a write loops until all bytes are out or an error stops it.
 */
#include "protokol/tutamak_akis.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <system_error>

namespace protokol {

namespace {

// Windows' own error codes: the system category holds their texts.
Err windowsHatasi(DWORD kod) { return MetinHatasi(std::system_category().message(static_cast<int>(kod))); }

// The calls take a 32-bit count: uncapped, exactly 4 GiB would wrap to 0.
DWORD sinirla(std::size_t n) { return n < (DWORD{1} << 30) ? static_cast<DWORD>(n) : DWORD{1} << 30; }

}  // namespace

std::pair<std::size_t, Err> TutamakKaynak::Oku(std::span<char> tampon) {
    // Without this, a zero-byte read would pass for the end of the stream below.
    if (tampon.empty()) return {0, Err()};
    DWORD n = 0;
    if (::ReadFile(tutamak_, tampon.data(), sinirla(tampon.size()), &n, nullptr))
        return {n, n > 0 ? Err() : ErrAkisSonu};
    const DWORD kod = ::GetLastError();
    if (kod == ERROR_BROKEN_PIPE || kod == ERROR_HANDLE_EOF) return {0, ErrAkisSonu};
    return {0, windowsHatasi(kod)};
}

std::pair<std::size_t, Err> TutamakHedef::Yaz(std::string_view bayt) {
    std::size_t yazilan = 0;
    // 2.5 GiB takes at least three rounds.
    while (yazilan < bayt.size()) {
        DWORD n = 0;
        if (!::WriteFile(tutamak_, bayt.data() + yazilan, sinirla(bayt.size() - yazilan), &n, nullptr))
            return {yazilan, windowsHatasi(::GetLastError())};
        if (n == 0) return {yazilan, SistemHatasi(EIO)};  // no progress: never loop on it
        yazilan += n;
    }
    return {yazilan, Err()};
}

}  // namespace protokol
