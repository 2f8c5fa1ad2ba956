// An operating-system pipe for the tests, on POSIX and on Windows.
#pragma once

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace protokol::deneme {

// Opens a pipe: fd[0] reads, fd[1] writes; 0 on success. SIGPIPE is
// ignored where there is one, so that a write with no reader fails with an
// error instead of ending the test. On Windows both ends are in `kip`:
// binary unless a test asks for text mode.
#if defined(_WIN32)
inline int isletimBorusu(int* fd, int kip = _O_BINARY) { return ::_pipe(fd, 1 << 16, kip); }
#else
inline int isletimBorusu(int* fd) {
    ::signal(SIGPIPE, SIG_IGN);
    return ::pipe(fd);
}
#endif

}  // namespace protokol::deneme
