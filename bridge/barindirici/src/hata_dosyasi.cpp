#include "hata_dosyasi.hpp"

#include <protokol/izci.hpp>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <system_error>

namespace protokol::detail {

namespace {

// For appending, and never inherited: each plugin started while it is open
// would otherwise hold it open too, on Windows unmovable.
std::FILE* ekleyerekAc(const std::string& yol) {
#if defined(_WIN32)
    const int fd = ::_open(yol.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = ::_fdopen(fd, "ab");
    if (f == nullptr) ::_close(fd);
#else
    const int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "ab");
    if (f == nullptr) ::close(fd);
#endif
    return f;
}

}  // namespace

HataDosyasi::~HataDosyasi() {
    if (f_ != nullptr) std::fclose(f_);
}

void HataDosyasi::ac() {
    f_ = ekleyerekAc(yol_);
    if (f_ == nullptr) return;
    std::error_code e;
    const auto n = std::filesystem::file_size(yol_, e);
    boyut_ = e ? 0 : n;
}

// "yol.N" becomes "yol.N+1" from the oldest kept on, the current file
// "yol.1"; with no old copies kept, the current file is emptied.
void HataDosyasi::dondur() {
    std::fclose(f_);
    f_ = nullptr;
    std::error_code e;
    if (eskiSayisi_ <= 0) {
        std::filesystem::remove(yol_, e);
        return;
    }
    std::filesystem::remove(yol_ + "." + std::to_string(eskiSayisi_), e);
    // Going from the oldest down frees each target name first: with three copies kept, .3 is
    // removed, .2 becomes .3, then .1 becomes .2.
    for (int k = eskiSayisi_ - 1; k >= 1; --k)
        std::filesystem::rename(yol_ + "." + std::to_string(k), yol_ + "." + std::to_string(k + 1), e);
    std::filesystem::rename(yol_, yol_ + ".1", e);
}

void HataDosyasi::Kapat() {
    KilitTut k(mu_);
    if (f_ != nullptr) std::fclose(f_);
    f_ = nullptr;
}

void HataDosyasi::Yaz(std::string_view satir) {
    const std::string s = GuvenliMetin(satir) + "\n";
    KilitTut k(mu_);
    if (f_ == nullptr) ac();
    // An empty file takes even a line longer than the limit, whole.
    if (f_ != nullptr && boyut_ > 0 && boyut_ + s.size() > enCok_) {
        dondur();
        ac();
    }
    if (f_ == nullptr) return;
    if (std::fwrite(s.data(), 1, s.size(), f_) == s.size()) boyut_ += s.size();
    std::fflush(f_);
}

}  // namespace protokol::detail
