#include "olay_dongusu.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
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

// How long a poll of only part of the descriptors waits, so that the
// others get their turn; and how long the loop rests after a poll that
// failed for a reason it cannot mend (no memory), instead of spinning.
constexpr int pencereSuresiMs = 10;
constexpr auto dinlenme = std::chrono::milliseconds(10);

// How many descriptors one poll may take: the soft limit of open
// descriptors, raised back to the hard one where it is lower (a plugin may
// lower its bridge's with prlimit). SIZE_MAX when there is no limit to
// tell.
std::size_t pollSiniri() noexcept {
    struct rlimit r;
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return SIZE_MAX;
    if (r.rlim_cur < r.rlim_max) {
        struct rlimit yeni = r;
        yeni.rlim_cur = r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &yeni) == 0) r = yeni;
    }
    if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= SIZE_MAX) return SIZE_MAX;
    return static_cast<std::size_t>(r.rlim_cur);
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
    std::vector<std::size_t> sira;  // p[k + 1] is izlenenler_[sira[k]]
    std::deque<std::function<void()>> isler;
    // Once a poll of them all has been refused for the limit of open
    // descriptors, how many one poll may take (0 while they all fit): the
    // loop then polls a window of them at a time, briefly, each turn the
    // next one from `bas`, with the wake-up pipe in every window.
    std::size_t sinir = 0;
    std::size_t bas = 0;
    for (;;) {
        const std::size_t n = izlenenler_.size();
        std::size_t adet = n;
        if (sinir != 0) {
            sinir = pollSiniri();
            if (n + 1 <= sinir) sinir = 0;
            else adet = std::min(n, std::max<std::size_t>(sinir, 3) - 2);  // at most sinir - 1 with the pipe
        }
        if (bas >= n) bas = 0;
        p.clear();
        sira.clear();
        p.push_back({uyandirici_[0], POLLIN, 0});
        for (std::size_t k = 0; k < adet; ++k) {
            sira.push_back((bas + k) % n);
            p.push_back({izlenenler_[sira.back()].fd, POLLIN, 0});
        }
        const bool pencere = adet < n;
        if (pencere) bas = (bas + adet) % n;
        if (::poll(p.data(), p.size(), pencere ? pencereSuresiMs : -1) < 0) {
            if (errno == EINTR) continue;
            // EINVAL: more descriptors than the limit; from the next turn
            // on they are polled by windows, unless the limit could be
            // raised. Anything else (ENOMEM) passes with time. Either way
            // the loop never spins on a poll that fails.
            if (errno == EINVAL) sinir = pollSiniri();
            std::this_thread::sleep_for(dinlenme);
            continue;
        }
        // Those that end are taken out afterwards, so that the indices
        // hold meanwhile.
        bool biten = false;
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            if (p[k + 1].revents == 0) continue;
            Izlenen& iz = izlenenler_[sira[k]];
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
            while (::read(uyandirici_[0], bos, sizeof bos) > 0) {}
            {
                KilitTut k(mu_);
                isler.swap(isler_);
            }
            for (auto& is : isler) guvenle(is);
            isler.clear();
        }
    }
}

}  // namespace protokol::detail
