/*
 * Flattens a `Yalitim` into the plain fields that kumeHazirla and yalit read. Hazirla collects
 * flags, paths and ports into members, and Istek then hands out pointers to them, so the object
 * must outlive the request and stay unchanged meanwhile. The private folder belongs to this object
 * until GeciciDiziniAl passes it on; otherwise the destructor deletes it.
 */
#include "yalitim_hazirligi.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace protokol::detail {

namespace {

// The system's part of a file policy (`Yalitim::sistem`), read and run.
const char* const sistemYollari[] = {"/usr",  "/bin",     "/sbin",      "/lib",       "/lib32",         "/lib64",
                                     "/libx32", "/etc",   "/opt",       "/proc",      "/sys/devices/system/cpu",
                                     "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};

// "/usr/bin/env" gives "/usr/bin", "/sh" gives "/", and a bare "run.py" gives ".".
std::string klasoru(const std::string& yol) {
    const std::size_t b = yol.find_last_of('/');
    if (b == std::string::npos) return ".";
    return b == 0 ? "/" : yol.substr(0, b);
}

bool dosyaMi(const std::string& yol) {
    struct stat st;
    return ::stat(yol.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Both containers grow together, so turler_[i] is the kind of yollar_[i].
void YalitimHazirligi::ekle(std::string yol, char tur) {
    yollar_.push_back(std::move(yol));
    turler_.push_back(tur);
}

Err YalitimHazirligi::Hazirla(const Yalitim& y, const std::string& program, const std::vector<std::string>& argv) {
    bayrak_ = y.acik ? yalitimAcik : 0u;
    if (y.dosyalariSinirla) bayrak_ |= dosyalarSinirli;
    if (y.ag == Yalitim::Ag::Yok) bayrak_ |= agYok;
    if (y.ag == Yalitim::Ag::Portlar) bayrak_ |= agPortlar;
    if (y.zorunlu) bayrak_ |= yalitimZorunlu;
    landlockSiniri_ = y.landlockSiniri;
    if (y.ag == Yalitim::Ag::Portlar) portlar_ = y.portlar;
    for (const std::string& p : y.okunur) ekle(p, 'o');
    for (const std::string& p : y.yazilir) ekle(p, 'y');
    if (y.sistem) {
        for (const char* p : sistemYollari) ekle(p, 'o');
        ekle("/dev/null", 'y');
        // The program's folder, and its prefix when that is a bin folder
        // (an interpreter's own libraries); a script it is given to run.
        const std::string klasor = klasoru(program);
        ekle(klasor, 'o');
        // "/opt/x/bin" also grants "/opt/x". The size test leaves out "/bin" itself, whose parent
        // would grant the whole root.
        if (klasor.size() > 4 && klasor.compare(klasor.size() - 4, 4, "/bin") == 0) ekle(klasoru(klasor), 'o');
        if (argv.size() > 1 && dosyaMi(argv[1])) ekle(klasoru(argv[1]), 'o');
    }
    if (y.geciciDizin) {
        const char* tmp = std::getenv("TMPDIR");
        // A relative or empty TMPDIR falls back to "/tmp"; mkdtemp then replaces the X's in place.
        std::string sablon = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/protokol-XXXXXX";
        if (::mkdtemp(sablon.data()) == nullptr) return Sar(SistemHatasi(errno), "the private temporary folder");
        geciciDizin_ = sablon;
        ekle(geciciDizin_, 'y');
    }
    // Done after the last ekle: a growing vector moves its strings, which can invalidate earlier
    // c_str() pointers.
    for (const std::string& p : yollar_) isaretciler_.push_back(p.c_str());
    return Err();
}

YalitimIstegi YalitimHazirligi::Istek() const noexcept {
    return YalitimIstegi{bayrak_,        landlockSiniri_, static_cast<int>(isaretciler_.size()), isaretciler_.data(),
                         turler_.data(), static_cast<int>(portlar_.size()), portlar_.data()};
}

std::string YalitimHazirligi::GeciciDiziniAl() noexcept { return std::exchange(geciciDizin_, std::string()); }

// The error_code overload reports a failed removal without throwing, which a destructor must not
// do.
YalitimHazirligi::~YalitimHazirligi() {
    if (geciciDizin_.empty()) return;
    std::error_code e;
    std::filesystem::remove_all(geciciDizin_, e);
}

}  // namespace protokol::detail
