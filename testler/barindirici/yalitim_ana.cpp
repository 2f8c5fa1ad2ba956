// The isolation tests' entry. They are about what a plugin can do to
// processes of the same user, so as root (as CI runs them) the test drops
// to the user nobody first, with the fixture plugin and the watcher program
// copied where that user can run them.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gozcu_programi.hpp"
#include "yalitim_yollari.hpp"

namespace barindirici_test {

std::string kusurluEklentiYolu = KUSURLU_EKLENTI;
std::string gozcuProgramiYolu;

}  // namespace barindirici_test

namespace {

constexpr uid_t hicKimse = 65534;  // nobody, and its group nogroup

// Copies `kaynak` into `dizin`, runnable and owned by nobody: its new path.
std::string kopyala(const std::string& kaynak, const std::string& dizin) {
    const std::string hedef = dizin + "/" + std::filesystem::path(kaynak).filename().string();
    std::filesystem::copy_file(kaynak, hedef, std::filesystem::copy_options::overwrite_existing);
    if (::chmod(hedef.c_str(), 0755) != 0 || ::chown(hedef.c_str(), hicKimse, hicKimse) != 0) std::perror(hedef.c_str());
    return hedef;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace barindirici_test;
    if (const char* g = protokol::detail::GozcuProgrami()) gozcuProgramiYolu = g;
    std::string dizin;
    if (::geteuid() == 0) {
        char sablon[] = "/tmp/protokol-yalitim-XXXXXX";
        if (::mkdtemp(sablon) == nullptr || ::chmod(sablon, 0755) != 0 || ::chown(sablon, hicKimse, hicKimse) != 0) {
            std::perror("the test's folder");
            return 1;
        }
        dizin = sablon;
        kusurluEklentiYolu = kopyala(kusurluEklentiYolu, dizin);
        if (!gozcuProgramiYolu.empty()) gozcuProgramiYolu = kopyala(gozcuProgramiYolu, dizin);
        if (::setgroups(0, nullptr) != 0 || ::setgid(hicKimse) != 0 || ::setuid(hicKimse) != 0) {
            std::perror("dropping to nobody");
            return 1;
        }
        // A change of user leaves the process non-dumpable, out of every
        // plugin's reach whatever the host does: a user's bridge is not.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        ::setenv("HOME", dizin.c_str(), 1);
    }
    if (!gozcuProgramiYolu.empty()) protokol::detail::GozcuProgramiYerine(gozcuProgramiYolu.c_str());
    testing::InitGoogleTest(&argc, argv);
    const int sonuc = RUN_ALL_TESTS();
    if (!dizin.empty()) {
        std::error_code e;
        std::filesystem::remove_all(dizin, e);
    }
    return sonuc;
}
