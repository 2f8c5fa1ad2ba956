/*
 * Closes a descriptor through the C library of either platform.
 */
#include "sahip_akis.hpp"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace protokol::detail {

void fdKapat(int fd) noexcept {
    // `SahipKaynak` passes its number unchecked, even a negative one.
    if (fd < 0) return;
#if defined(_WIN32)
    ::_close(fd);
#else
    ::close(fd);
#endif
}

}  // namespace protokol::detail
