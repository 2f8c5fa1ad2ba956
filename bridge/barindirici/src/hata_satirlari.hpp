// A plugin's standard error, read on a thread of its own and handed on line
// by line, so that a plugin that writes a lot there never blocks on it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace protokol::detail {

class HataSatirlari {
public:
    using Alici = std::function<void(std::string_view satir)>;

    // Takes `fd` over and reads it until its end. Each line, without its
    // line ending, goes to `alici` on the reading thread; a line longer
    // than `sinir` bytes goes in pieces of `sinir` bytes. The last
    // `saklanan` lines are kept for `Son`.
    HataSatirlari(int fd, std::size_t sinir, Alici alici, std::size_t saklanan);
    // Stops handing lines on. The thread ends at the stream's end; one that
    // a surviving grandchild keeps open ends later, on its own.
    ~HataSatirlari();
    HataSatirlari(const HataSatirlari&) = delete;
    HataSatirlari& operator=(const HataSatirlari&) = delete;

    // The last lines, oldest first.
    std::vector<std::string> Son() const;
    // Waits at most `sure` for the end of the stream: true when every line
    // has been handed on.
    bool SonunuBekle(std::chrono::milliseconds sure) const;

private:
    struct Durum {
        mutable std::mutex mu;
        std::condition_variable cv;
        Alici alici;                  // emptied by the destructor, under mu
        std::deque<std::string> son;  // at most `saklanan`, under mu
        std::size_t saklanan;
        bool bitti = false;  // the stream has ended, under mu
        void ver(std::string_view satir);
    };
    std::shared_ptr<Durum> d_;
};

}  // namespace protokol::detail
