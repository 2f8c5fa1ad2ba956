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

class SahipKaynak final : public Kaynak {
public:
    explicit SahipKaynak(int fd) noexcept : fd_(fd), ic_(fd) {}
    ~SahipKaynak() override { fdKapat(fd_); }
    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override { return ic_.Oku(tampon); }

private:
    int fd_;
    FdKaynak ic_;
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
    OnekliHedef(std::string ad, std::shared_ptr<Hedef> ic) : onek_("[" + std::move(ad) + "] "), ic_(std::move(ic)) {}
    std::pair<std::size_t, Err> Yaz(std::string_view bayt) override {
        auto [n, hata] = ic_->Yaz(onek_ + std::string(bayt));
        return {n >= onek_.size() ? n - onek_.size() : 0, hata};
    }

private:
    std::string onek_;
    std::shared_ptr<Hedef> ic_;
};

}  // namespace protokol::detail
