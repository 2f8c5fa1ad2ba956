/*
 * Appends cleaned lines to a file, one at a time under a lock, and rotates it by size. The file is
 * opened by the first write, and again by a write that follows closing or a failed open.
 */
#include "hata_dosyasi.hpp"

#include <protokol/izci.hpp>

#include <filesystem>
#include <system_error>

namespace protokol::detail {

HataDosyasi::~HataDosyasi() {
    if (f_ != nullptr) std::fclose(f_);
}

void HataDosyasi::ac() {
    f_ = std::fopen(yol_.c_str(), "ab");
    if (f_ == nullptr) return;
    std::error_code e;
    // Appending continues an existing file, so its present size counts towards the limit.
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
