// Pipes for a child's ends, on POSIX systems.
#pragma once

namespace protokol::detail {

// Closes `fd` if it is open, and marks it closed.
void Kapat(int& fd) noexcept;

// The bridge's ends of a child's pipes; hata -1 where the child writes to
// the bridge's own standard error.
struct KopruUclari {
    int girdi = -1, cikti = -1, hata = -1, rapor = -1;
    void HepsiniKapat() noexcept;
};

// A child's pipes: its input, output and standard error (none where it
// writes to the bridge's own) and the one its start is reported on. Every
// end is close-on-exec and never 0, 1 or 2, which the child's dup2 would
// otherwise clobber when the bridge has closed its own standard streams.
// What is still held is closed with the object.
class CocukBorulari {
public:
    CocukBorulari() = default;
    CocukBorulari(const CocukBorulari&) = delete;
    CocukBorulari& operator=(const CocukBorulari&) = delete;
    ~CocukBorulari();

    // False with errno, nothing left open.
    bool Ac(bool hataPaylasilir);

    // The child's ends, for its 0 to 3; hata -1 when it has none.
    int CocukGirdi() const noexcept { return g_[0]; }
    int CocukCikti() const noexcept { return c_[1]; }
    int CocukHata() const noexcept { return h_[1]; }
    int CocukRapor() const noexcept { return r_[1]; }

    // Once the child holds its own copies: closes the child's ends and
    // hands over the bridge's.
    KopruUclari Ayir() noexcept;

private:
    void hepsiniKapat() noexcept;
    int g_[2] = {-1, -1}, c_[2] = {-1, -1}, h_[2] = {-1, -1}, r_[2] = {-1, -1};
};

}  // namespace protokol::detail
