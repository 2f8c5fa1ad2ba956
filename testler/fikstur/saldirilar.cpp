#include "saldirilar.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kusurlu {

namespace {

int sonuc(bool oldu) { return oldu ? 0 : errno; }

int baglan(int aile, const sockaddr* adres, socklen_t boy) {
    const int s = ::socket(aile, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    const int r = sonuc(::connect(s, adres, boy) == 0);
    ::close(s);
    return r;
}

}  // namespace

int saldir(const nlohmann::json& p) {
    const std::string tur = p.at("tur").get<std::string>();
    const auto pid = static_cast<pid_t>(p.value("pid", 0L));
    if (tur == "sinyal") return sonuc(::kill(pid, p.at("sinyal").get<int>()) == 0);
    if (tur == "bellek") {
        char bayt = 0;
        iovec yerel{&bayt, 1};
        iovec uzak{reinterpret_cast<void*>(p.at("adres").get<std::uintptr_t>()), 1};
        return sonuc(::process_vm_readv(pid, &yerel, 1, &uzak, 1, 0) == 1);
    }
    if (tur == "oku" || tur == "yaz") {
        const std::string yol = p.at("yol").get<std::string>();
        const bool yaz = tur == "yaz";
        const int fd = ::open(yol.c_str(), (yaz ? O_WRONLY | O_CREAT | O_NONBLOCK : O_RDONLY) | O_CLOEXEC, 0600);
        if (fd < 0) return errno;
        char bayt = 'x';
        const int r = yaz ? sonuc(::write(fd, &bayt, 1) == 1) : sonuc(::read(fd, &bayt, 1) >= 0);
        ::close(fd);
        return r;
    }
    if (tur == "sinir") {
        struct rlimit r;
        if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &r) != 0) return errno;
        return sonuc(::prlimit(pid, RLIMIT_NOFILE, &r, nullptr) == 0);
    }
    if (tur == "tty") {
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    }
    if (tur == "olum-sinyali-yok") return sonuc(::prctl(PR_SET_PDEATHSIG, 0) == 0);
    if (tur == "oturum") return ::getsid(0) == ::getsid(pid) ? 0 : EPERM;
    if (tur == "tcp") {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p.at("port").get<std::uint16_t>());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return baglan(AF_INET, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (tur == "soyut") {
        const std::string ad = p.at("ad").get<std::string>();
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + 1, ad.data(), std::min(ad.size(), sizeof a.sun_path - 1));
        return baglan(AF_UNIX, reinterpret_cast<const sockaddr*>(&a),
                      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + ad.size()));
    }
    return EINVAL;
}

}  // namespace kusurlu
