#include "gozcu_programi.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace protokol::detail {

namespace {

bool calistirilabilir(const char* yol) {
    struct stat st;
    return ::stat(yol, &st) == 0 && S_ISREG(st.st_mode) && ::access(yol, X_OK) == 0;
}

const char* bul() {
    for (const char* yol : {PROTOKOL_GOZCU_DERLEME, PROTOKOL_GOZCU_KURULU})
        if (calistirilabilir(yol)) return yol;
    return nullptr;
}

std::atomic<bool> kullanilir{true};
std::atomic<const char*> yerine{nullptr};

}  // namespace

const char* GozcuProgrami() noexcept {
    if (!kullanilir.load(std::memory_order_relaxed)) return nullptr;
    if (const char* y = yerine.load()) return y;
    static const char* const yol = bul();
    return yol;
}

void GozcuProgramiKullan(bool kullan) noexcept { kullanilir = kullan; }
void GozcuProgramiYerine(const char* yol) noexcept { yerine = yol; }

}  // namespace protokol::detail
