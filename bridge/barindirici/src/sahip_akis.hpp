// Streams over a plugin's pipe ends that own their descriptor: the host
// hands them to the connection, and the descriptor closes when the last
// user lets go (the connection's reader or writer thread, at its end).
#pragma once

#include <protokol/akis.hpp>
#include <protokol/fd_akis.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace protokol::detail {

void fdKapat(int fd) noexcept;

// The plugin's standard output. On POSIX systems it can be cut: a process
// that escaped the host may hold the pipe's write end open for ever, and
// the reader thread must still end, and read nothing more of it, once the
// run is over. On Linux a read blocks, and `Kes` wakes it with a byte
// written through a write end of the pipe opened for the moment
// (/proc/self/fd): one system call a read, and no descriptor more for an
// idle plugin. Elsewhere on POSIX the descriptor is non-blocking, and a
// read that finds nothing waits in poll, which a pipe of the source's own
// ends. On Windows `Kes` does nothing: a read ends when the last write end
// of the pipe closes.
class SahipKaynak final : public Kaynak {
public:
    // Takes `fd` over. Outside Linux and Windows it throws
    // std::system_error when no descriptor is left for the wake-up pipe,
    // having closed `fd`.
    explicit SahipKaynak(int fd);
    ~SahipKaynak() override;
    SahipKaynak(const SahipKaynak&) = delete;
    SahipKaynak& operator=(const SahipKaynak&) = delete;
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override;
    // From now on every read reports `ErrAkisSonu` at once, and so does
    // one waiting now, unless (on Linux) no descriptor was left to wake it
    // with: that one ends with the stream. Any thread, any number of times.
    void Kes() noexcept;

private:
    int fd_;
#if defined(_WIN32)
    FdKaynak ic_;
#else
    std::atomic<bool> kesildi_{false};
#if !defined(__linux__)
    int uyandirici_[2] = {-1, -1};  // read end, write end
#endif
#endif
};

class SahipHedef final : public Hedef {
public:
    explicit SahipHedef(int fd) noexcept : fd_(fd), ic_(fd) {}
    ~SahipHedef() override { Kapat(); }
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override { return ic_.Yaz(bayt); }
    // Closes the descriptor early, so that the plugin reads the end of its
    // input. Only once nothing writes any more (the connection's
    // `YazmaBitti`): a write blocked on a descriptor that another thread
    // closes would go on, and the number could meanwhile name a new file.
    void Kapat() noexcept {
        const int fd = fd_.exchange(-1);
        if (fd >= 0) fdKapat(fd);
    }

private:
    std::atomic<int> fd_;
    FdHedef ic_;
};

// Puts "[ad] " before each write: for trace lines, written one per write.
class OnekliHedef final : public Hedef {
public:
    // Appended piece by piece: GCC 12 warns of an overlap (-Wrestrict) that
    // cannot happen in `"[" + ad`, inlined.
    OnekliHedef(std::string ad, std::shared_ptr<Hedef> ic) : ic_(std::move(ic)) {
        onek_.reserve(ad.size() + 3);
        onek_.append(1, '[').append(ad).append("] ");
    }
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        auto [n, hata] = ic_->Yaz(onek_ + std::string(bayt));
        return {n >= onek_.size() ? n - onek_.size() : 0, hata};
    }

private:
    std::string onek_;
    std::shared_ptr<Hedef> ic_;
};

}  // namespace protokol::detail
