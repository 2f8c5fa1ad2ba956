// The watcher program: what a plugin runs under on Linux when the host
// finds it (see gozcu_programi.hpp). The host starts it without copying its
// own memory, usually before the plugin it will run is known, and it then
// does what a watcher forked from the bridge does.
//
// Its one argument is the bridge's process id, and its environment holds
// only its key; its descriptors 0 to 3 are the plugin's input, output and
// error and the pipe its start is reported on. It waits for the plugin's
// description on its input (gozcu_tarifi.hpp), runs it only if it carries
// its key, and ends quietly if the input ends first: the host has let it
// go. The name carries the version of what it reads: a change takes a new
// name, so that a library never runs a program that reads it otherwise.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "cocuk_sureci.hpp"
#include "gozcu_tarifi.hpp"

namespace {

// Told on the report pipe, as a watcher forked from the bridge tells a
// failure before the plugin's fork.
[[noreturn]] void gecersiz() {
    const int deger = -EINVAL;
    [[maybe_unused]] auto n = ::write(3, &deger, sizeof deger);
    ::_exit(127);
}

// Exactly `n` bytes of descriptor 0; false at its end or an error.
bool oku(char* yer, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(0, yer, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        yer += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace protokol::detail;
    // No other process of the user's may open its input through /proc and
    // write a description of its own there.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const char* anahtar = std::getenv(anahtarDegiskeni);
    if (anahtar == nullptr || *anahtar == '\0') gecersiz();
    pid_t ebeveyn = 0;
    const char* son = argc == 2 ? argv[1] + std::strlen(argv[1]) : nullptr;
    if (son == nullptr || std::from_chars(argv[1], son, ebeveyn).ptr != son || ebeveyn <= 0) gecersiz();
    // While it waits it has no child: should the bridge die, it may simply
    // be killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != ebeveyn) ::_exit(127);
    std::uint32_t boy = 0;
    if (!oku(reinterpret_cast<char*>(&boy), sizeof boy)) ::_exit(0);
    if (boy > enUzunTarif) gecersiz();
    std::string metin(boy, '\0');
    if (!oku(metin.data(), boy)) ::_exit(0);
    Cocuk c{};
    OkunanTarif yer;
    if (!TarifOku(metin, anahtar, c, yer)) gecersiz();
    c.ebeveyn = ebeveyn;
    c.girdi = 0;
    c.cikti = 1;
    c.hata = 2;
    c.rapor = 3;
    c.gozcu = true;
    gozcu(c);
}
