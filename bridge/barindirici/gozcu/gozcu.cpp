// The watcher program: what a plugin runs under on Linux when the host
// finds it (see gozcu_programi.hpp). The host spawns it without copying its
// own memory, and it then does what a watcher forked from the bridge does.
//
// Its arguments: the bridge's process id, the plugin's program file, its
// working directory ("" to stay), the number of limits and each limit as
// resource, soft and hard value, then the plugin's own arguments. Its
// environment is the plugin's; descriptors 0 to 3 are the plugin's input,
// output and error and the pipe its start is reported on. The name carries
// the version of these arguments: a change to them takes a new name, so
// that a library never runs a program that reads them otherwise.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cocuk_sureci.hpp"

extern char** environ;

namespace {

bool sayi(const char* metin, unsigned long long& deger) {
    if (metin == nullptr || *metin == '\0') return false;
    char* son = nullptr;
    errno = 0;
    deger = std::strtoull(metin, &son, 10);
    return errno == 0 && *son == '\0';
}

// Told on the report pipe, as a watcher forked from the bridge tells a
// failure before the plugin's fork.
[[noreturn]] void gecersiz() {
    const int deger = -EINVAL;
    [[maybe_unused]] auto n = ::write(3, &deger, sizeof deger);
    ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    protokol::detail::Cocuk c{};
    unsigned long long ebeveyn = 0, n = 0;
    if (argc < 6 || !sayi(argv[1], ebeveyn) || !sayi(argv[4], n) || n > std::size(c.sinirlar)) gecersiz();
    int k = 5;
    for (unsigned long long i = 0; i < n; ++i, k += 3) {
        unsigned long long kaynak, yumusak, sert;
        if (k + 3 > argc || !sayi(argv[k], kaynak) || !sayi(argv[k + 1], yumusak) || !sayi(argv[k + 2], sert))
            gecersiz();
        c.sinirlar[i] = {static_cast<int>(kaynak), {static_cast<rlim_t>(yumusak), static_cast<rlim_t>(sert)}};
    }
    if (k >= argc) gecersiz();
    c.sinirSayisi = static_cast<int>(n);
    c.ebeveyn = static_cast<pid_t>(ebeveyn);
    c.yol = argv[2];
    c.dizin = *argv[3] != '\0' ? argv[3] : nullptr;
    c.argv = argv + k;
    c.envp = environ;
    c.girdi = 0;
    c.cikti = 1;
    c.hata = 2;
    c.rapor = 3;
    c.gozcu = true;
    protokol::detail::gozcu(c);
}
