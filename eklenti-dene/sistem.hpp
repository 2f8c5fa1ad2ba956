// The little the tool needs from the operating system beyond standard C++:
// POSIX calls on POSIX systems, their counterparts on Windows.
#pragma once

#include <string>

namespace eklenti_dene {

// Puts standard input, output and error in binary mode on Windows (nothing
// to do elsewhere): the tool reads and writes the same bytes on every
// system, and its reports share standard error with the trace, which is
// binary.
void ikiliStandartAkislar();

// Whether standard error, or standard input, is a terminal.
bool hataTerminalMi();
bool girdiTerminalMi();

// Ctrl-C (SIGINT) caught from now on instead of ending the tool, or let
// end it again; `kesmeGeldi` tells whether one came since it last asked.
void kesmeyiYakala(bool yakala);
bool kesmeGeldi();

// Opens `yol` for writing, emptied, not inherited by child processes: a
// descriptor, or -1 with errno set.
int yazmakIcinAc(const std::string& yol);
void kapat(int fd);

}  // namespace eklenti_dene
