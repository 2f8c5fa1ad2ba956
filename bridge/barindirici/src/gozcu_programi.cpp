#include "gozcu_programi.hpp"

#include <atomic>
#include <string>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>
#endif

// Set per build by bridge/barindirici/CMakeLists.txt:
//   PROTOKOL_GOZCU_KITAPLIKTAN  the program's path relative to the shared
//                               library's folder (a shared library only)
//   PROTOKOL_GOZCU_PROGRAMDAN   ... relative to the running program's folder
//   PROTOKOL_GOZCU_KURULU       the absolute path it was to be installed at
// The relative ones are left out when the program's folder is absolute.

namespace protokol::detail {

namespace {

std::atomic<bool> kullanilir{true};
std::atomic<const char*> yerine{nullptr};
std::atomic<const char*> derlemeProgrami{nullptr};
std::atomic<const char*> derlemeAgaci{nullptr};

// The program's path (empty when it was not found), and why it was not.
struct Bulunan {
    std::string yol;
    std::string yokluk;
};

#if defined(_WIN32)

Bulunan bul() { return {{}, "this system has no watcher program"}; }

#else

namespace fs = std::filesystem;

bool calistirilabilir(const std::string& yol) {
    struct stat st;
    return ::stat(yol.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(yol.c_str(), X_OK) == 0;
}

// A path with its links resolved; empty when it does not exist.
std::string gercegi(const char* yol) {
    char* tam = ::realpath(yol, nullptr);
    if (tam == nullptr) return {};
    std::string s(tam);
    std::free(tam);
    return s;
}

// The running program's file, with its links resolved. Under qemu-user
// the link names the emulated program, not the emulator.
std::string calisanProgram() {
    char yol[4096];
    const ssize_t n = ::readlink("/proc/self/exe", yol, sizeof yol - 1);
    if (n <= 0) return {};
    yol[n] = '\0';
    return gercegi(yol);
}

// `goreli` from the folder of the file `dosya` (resolved), or empty.
std::string klasorunden(const std::string& dosya, const char* goreli) {
    if (dosya.empty()) return {};
    return (fs::path(dosya).parent_path() / goreli).lexically_normal().string();
}

Bulunan bul() {
    std::vector<std::string> adaylar;
#if defined(PROTOKOL_GOZCU_KITAPLIKTAN)
    {
        Dl_info bilgi{};
        if (::dladdr(&kullanilir, &bilgi) != 0 && bilgi.dli_fname != nullptr)
            adaylar.push_back(klasorunden(gercegi(bilgi.dli_fname), PROTOKOL_GOZCU_KITAPLIKTAN));
    }
#endif
    const std::string program = calisanProgram();
#if defined(PROTOKOL_GOZCU_PROGRAMDAN)
    adaylar.push_back(klasorunden(program, PROTOKOL_GOZCU_PROGRAMDAN));
#endif
    // The build tree's program, only for a program inside the tree: an
    // installed program built there (eklenti-dene) carries the path too.
    if (const char* agac = derlemeAgaci.load(); agac != nullptr && !program.empty()) {
        const std::string kok = gercegi(agac);
        if (!kok.empty() && program.starts_with(kok + "/")) adaylar.emplace_back(derlemeProgrami.load());
    }
    adaylar.emplace_back(PROTOKOL_GOZCU_KURULU);

    std::string yokluk = "no watcher program at ";
    bool ilk = true;
    for (const std::string& a : adaylar) {
        if (a.empty()) continue;
        if (calistirilabilir(a)) return {a, {}};
        if (!ilk) yokluk += ", ";
        yokluk += a;
        ilk = false;
    }
    return {{}, yokluk};
}

#endif

const Bulunan& bulunan() noexcept {
    static const Bulunan b = [] {
        try {
            return bul();
        } catch (...) {  // no memory for a path: forked
            return Bulunan{};
        }
    }();
    return b;
}

}  // namespace

const char* GozcuProgrami() noexcept {
    if (!kullanilir.load(std::memory_order_relaxed)) return nullptr;
    if (const char* y = yerine.load()) return y;
    const Bulunan& b = bulunan();
    return b.yol.empty() ? nullptr : b.yol.c_str();
}

const char* GozcuProgramiYoklugu() noexcept {
    if (!kullanilir.load(std::memory_order_relaxed)) return "the watcher program is turned off";
    if (yerine.load() != nullptr) return nullptr;
    const Bulunan& b = bulunan();
    if (!b.yol.empty()) return nullptr;
    return b.yokluk.empty() ? "no watcher program: no memory to look for it" : b.yokluk.c_str();
}

void GozcuProgramiKullan(bool kullan) noexcept { kullanilir = kullan; }
void GozcuProgramiYerine(const char* yol) noexcept { yerine = yol; }

void GozcuProgramiDerlemede(const char* program, const char* agac) noexcept {
    if (program == nullptr) return;
    derlemeProgrami = program;  // before the tree, which says it is set
    derlemeAgaci = agac;
}

}  // namespace protokol::detail
