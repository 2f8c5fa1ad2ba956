/*
 * Runs a single detached thread that polls a wake-up pipe together with child process descriptors
 * and streams. Other threads never touch the watch list: they queue a job under the lock and write
 * a byte to the pipe, and the loop runs the job between polls. Each round serves the ready
 * descriptors first, drops those that ended, then takes the queued jobs. Callbacks run on the
 * loop's thread without the lock, so they may queue more work.
 */
#include "olay_dongusu.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace protokol::detail {

namespace {

std::atomic<bool> tanimlayiciKullanilir{true};

// A descriptor that becomes readable when child `pid` ends, or -1 where
// the system has none (before Linux 5.3, or elsewhere).
int surecTanimlayicisi(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    if (!tanimlayiciKullanilir.load(std::memory_order_relaxed)) return -1;
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

template <class F, class... A>
void guvenle(const F& f, A&&... a) noexcept {
    try {
        f(std::forward<A>(a)...);
    } catch (...) {  // one plugin's callback never stops the loop
    }
}

}  // namespace

OlayDongusu& OlayDongusu::Tek() {
    static OlayDongusu* d = new OlayDongusu();
    return *d;
}

OlayDongusu::OlayDongusu() {
    if (::pipe2(uyandirici_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category());
    std::thread t([this] { calis(); });
    // No job can be queued until the constructor has returned, so the new thread does not read
    // this while it is being set.
    iplik_ = t.get_id();
    t.detach();
}

void OlayDongusu::SurecTanimlayicisiKullan(bool kullan) noexcept { tanimlayiciKullanilir = kullan; }

void OlayDongusu::uyandir() noexcept {
    const char b = 0;
    [[maybe_unused]] auto n = ::write(uyandirici_[1], &b, 1);  // a full pipe wakes it already
}

void OlayDongusu::Dongude(const std::function<void()>& is) {
    // Queueing from the loop's own thread and then waiting would block forever, since that thread
    // is the one that runs the queue.
    if (std::this_thread::get_id() == iplik_) return is();
    std::promise<void> bitti;
    auto gelecek = bitti.get_future();
    // Capturing by reference holds because this call does not return before the job has set the
    // promise.
    Sonra([&] {
        try {
            is();
            bitti.set_value();
        } catch (...) {  // told on the caller's thread
            bitti.set_exception(std::current_exception());
        }
    });
    gelecek.get();
}

void OlayDongusu::Sonra(std::function<void()> is) {
    {
        KilitTut k(mu_);
        isler_.push_back(std::move(is));
    }
    // Woken after the push, so that the loop finds the job when it answers the byte.
    uyandir();
}

bool OlayDongusu::Izle(pid_t pid, std::function<void()> bitti) {
    const int fd = surecTanimlayicisi(pid);
    // On false the callback is dropped uncalled.
    if (fd < 0) return false;
    Sonra([this, fd, bitti = std::move(bitti)]() mutable { izlenenler_.push_back(Izlenen{fd, std::move(bitti), {}, {}}); });
    return true;
}

void OlayDongusu::Oku(int fd, std::function<void(std::string_view)> veri, std::function<void()> son) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    Sonra([this, fd, veri = std::move(veri), son = std::move(son)]() mutable {
        izlenenler_.push_back(Izlenen{fd, {}, std::move(veri), std::move(son)});
    });
}

bool OlayDongusu::oku(Izlenen& iz) {
    static char tampon[64 * 1024];  // the loop's thread only
    const ssize_t n = ::read(iz.fd, tampon, sizeof tampon);
    if (n > 0) {
        guvenle(iz.veri, std::string_view(tampon, static_cast<std::size_t>(n)));
        return false;
    }
    // Nothing to read yet or an interrupted read is not an end: the next poll reports the
    // descriptor again.
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void OlayDongusu::calis() {
    std::vector<pollfd> p;
    std::deque<std::function<void()>> isler;
    for (;;) {
        p.clear();
        p.push_back({uyandirici_[0], POLLIN, 0});
        for (const Izlenen& iz : izlenenler_) p.push_back({iz.fd, POLLIN, 0});
        if (::poll(p.data(), p.size(), -1) < 0) continue;  // EINTR; nothing else can fail here
        // Entry k of `izlenenler_` is p[k + 1]; those that end are taken
        // out afterwards, so that the indices hold meanwhile.
        bool biten = false;
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            if (p[k + 1].revents == 0) continue;
            // The reference stays valid through the callbacks, because Izle and Oku add entries
            // only through queued jobs, which run after this scan.
            Izlenen& iz = izlenenler_[k];
            // A process descriptor has nothing to read: its readiness alone means that the child
            // has ended.
            if (iz.bitti) {
                guvenle(iz.bitti);
            } else if (!oku(iz)) {
                continue;
            }
            ::close(iz.fd);
            if (iz.son) guvenle(iz.son);
            iz.fd = -1;
            biten = true;
        }
        if (biten) std::erase_if(izlenenler_, [](const Izlenen& iz) { return iz.fd < 0; });
        if (p[0].revents != 0) {
            char bos[64];
            // Emptied before the queue is taken: a job added after the swap leaves a new byte and
            // wakes the next poll. In the opposite order its byte could be swallowed and the job
            // left waiting.
            while (::read(uyandirici_[0], bos, sizeof bos) > 0) {}
            {
                KilitTut k(mu_);
                // Swapped out so that jobs run without the lock and may call Sonra themselves.
                isler.swap(isler_);
            }
            for (auto& is : isler) is();
            isler.clear();
        }
    }
}

}  // namespace protokol::detail
