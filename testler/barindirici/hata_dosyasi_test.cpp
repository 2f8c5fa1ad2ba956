// A plugin's standard-error file (POSIX): no child started while it is
// open inherits it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hata_dosyasi.hpp"
#include "yardimci.hpp"

namespace barindirici_test {
namespace {

// The descriptors of this process open on the file at `yol`.
std::vector<int> acanlar(const std::string& yol) {
    struct stat dosya;
    if (::stat(yol.c_str(), &dosya) != 0) return {};
    std::vector<int> fdler;
    for (int fd = 0, son = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < son && fd < 65536; ++fd) {
        struct stat s;
        if (::fstat(fd, &s) == 0 && s.st_dev == dosya.st_dev && s.st_ino == dosya.st_ino) fdler.push_back(fd);
    }
    return fdler;
}

TEST(HataDosyasi, CocuklaraGecmez) {
    const std::string yol = geciciYol("hata-dosyasi").string();
    std::filesystem::remove(yol);
    // A file of at most 16 bytes, so that the second line rotates it and
    // the file is opened again.
    protokol::detail::HataDosyasi d(yol, 16, 1);
    for (const char* satir : {"ilk satir", "dondurulen satir"}) {
        SCOPED_TRACE(satir);
        d.Yaz(satir);
        const auto fdler = acanlar(yol);
        ASSERT_EQ(fdler.size(), 1u);
        const int bayrak = ::fcntl(fdler[0], F_GETFD);
        ASSERT_GE(bayrak, 0);
        EXPECT_TRUE(bayrak & FD_CLOEXEC);
    }
    EXPECT_TRUE(std::filesystem::exists(yol + ".1"));
    d.Kapat();
    EXPECT_TRUE(acanlar(yol).empty());
    std::filesystem::remove(yol);
    std::filesystem::remove(yol + ".1");
}

}  // namespace
}  // namespace barindirici_test
