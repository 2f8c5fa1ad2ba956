// Streams over POSIX file descriptors, for pipes and sockets to a plugin
// process. The descriptor belongs to the caller and is never closed here.
//
// On Windows a descriptor may be in text mode (standard input and output
// start so), which turns "\n" into "\r\n" on writing, the reverse on
// reading, and ends input at Ctrl-Z: every frame would be corrupted. Each
// constructor therefore puts its descriptor in binary mode
// (_setmode(fd, _O_BINARY)), for as long as the descriptor lives.
#pragma once

#include "protokol/akis.hpp"

namespace protokol {

// read(2) on a descriptor; 0 bytes read is `ErrAkisSonu`. EINTR is retried.
class FdKaynak final : public Kaynak {
public:
    explicit FdKaynak(int fd) noexcept;
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override;

private:
    int fd_;
};

// write(2) until every byte is taken or an error comes. EINTR is retried.
// Writing to a pipe whose reader is gone raises SIGPIPE unless the process
// ignores it; a bridge usually does (signal(SIGPIPE, SIG_IGN)) so that the
// write reports EPIPE instead. Windows has no SIGPIPE: the write fails with
// EPIPE or EINVAL.
class FdHedef final : public Hedef {
public:
    explicit FdHedef(int fd) noexcept;
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override;

private:
    int fd_;
};

}  // namespace protokol
