// Streams over Windows handles (a HANDLE, here as void* so that this header
// need not bring in <windows.h>): an anonymous or named pipe to a plugin
// process, a file. Windows only. The handle belongs to the caller and is
// never closed here.
#pragma once

#if defined(_WIN32)

#include "protokol/akis.hpp"

namespace protokol {

// ReadFile on a handle. A pipe whose writer has closed (ERROR_BROKEN_PIPE),
// like a read of no bytes, is `ErrAkisSonu`; other failures carry the
// system's text for their code.
class TutamakKaynak final : public Kaynak {
public:
    explicit TutamakKaynak(void* tutamak) noexcept : tutamak_(tutamak) {}
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override;

private:
    void* tutamak_;
};

// WriteFile until every byte is taken or an error comes. A pipe whose reader
// has closed fails the write (ERROR_NO_DATA).
class TutamakHedef final : public Hedef {
public:
    explicit TutamakHedef(void* tutamak) noexcept : tutamak_(tutamak) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override;

private:
    void* tutamak_;
};

}  // namespace protokol

#endif
