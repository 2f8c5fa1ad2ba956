// Pipes for a child's ends, on POSIX systems.
#pragma once

namespace protokol::detail {

// A descriptor pair from pipe2, both close-on-exec; never 0, 1 or 2, which
// the child's dup2 would otherwise clobber when the bridge has closed its
// own standard streams. False with errno.
bool Boru(int fd[2]);

// Closes `fd` if it is open, and marks it closed.
void Kapat(int& fd) noexcept;

}  // namespace protokol::detail
