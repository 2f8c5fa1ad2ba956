/*
 * Wraps the few system calls the tool needs, with one set of bodies for Windows and one for POSIX.
 * Ctrl-C is passed on by polling: the handler sets `kesme`, which the program reads and clears
 * through `kesmeGeldi`.
 */
#include "sistem.hpp"

#include <fcntl.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace eklenti_dene {

namespace {

std::atomic<bool> kesme{false};  // lock-free, so a signal handler may set it
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void kesmeIsleyici(int) {
    kesme.store(true);
#if defined(_WIN32)
    std::signal(SIGINT, kesmeIsleyici);  // Windows puts the default back before each call
#endif
}

}  // namespace

void kesmeyiYakala(bool yakala) {
    // Cleared before the handler changes, so an interrupt left from an earlier capture is not
    // reported in this one.
    kesme.store(false);
    std::signal(SIGINT, yakala ? kesmeIsleyici : SIG_DFL);
}

// Reading and clearing are one atomic step, so a signal in between is not lost; two before a call
// count as one.
bool kesmeGeldi() { return kesme.exchange(false); }

#if defined(_WIN32)

void ikiliStandartAkislar() {
    for (std::FILE* f : {stdin, stdout, stderr}) ::_setmode(::_fileno(f), _O_BINARY);
}

bool hataTerminalMi() { return ::_isatty(::_fileno(stderr)) != 0; }

bool girdiTerminalMi() { return ::_isatty(::_fileno(stdin)) != 0; }

int yazmakIcinAc(const std::string& yol) {
    return ::_open(yol.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

void kapat(int fd) { ::_close(fd); }

#else

void ikiliStandartAkislar() {}

bool hataTerminalMi() { return ::isatty(STDERR_FILENO) != 0; }

bool girdiTerminalMi() { return ::isatty(STDIN_FILENO) != 0; }

int yazmakIcinAc(const std::string& yol) { return ::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

void kapat(int fd) { ::close(fd); }

#endif

}  // namespace eklenti_dene
