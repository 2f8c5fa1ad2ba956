/*
 * Runs the child through CreateProcessA, with its arguments quoted into one command line and its
 * standard handles set to pipe ends. The parent's ends become C runtime descriptors, while the
 * process handle stays open in the object, since waiting, killing and reading the exit code all go
 * through it. The first exit code read is kept in durum_ and ends further use of the process.
 */
#include "surec.hpp"

#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <system_error>

namespace ornek {

namespace {

protokol::Err windowsHatasi(const std::string& onek) {
    return protokol::Sar(protokol::MetinHatasi(std::system_category().message(static_cast<int>(::GetLastError()))),
                         onek);
}

// One argument quoted so that the C runtime's parser gives it back as it
// was: backslashes are literal except before a quotation mark.
void ekle(std::string& satir, const std::string& arg) {
    if (!satir.empty()) satir += ' ';
    // An empty argument takes the quoted path too; bare, it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        satir += arg;
        return;
    }
    satir += '"';
    std::size_t ters = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++ters;
            continue;
        }
        // Backslashes held back in ters are doubled only before a quotation mark, plus one to
        // escape the mark: one backslash and a mark become three backslashes and a mark, while one
        // before a letter stays one.
        satir.append(c == '"' ? 2 * ters + 1 : ters, '\\');
        ters = 0;
        satir += c;
    }
    satir.append(2 * ters, '\\');  // before the closing quotation mark
    satir += '"';
}

}  // namespace

std::pair<std::unique_ptr<Surec>, protokol::Err> Surec::Baslat(const std::vector<std::string>& argv) {
    if (argv.empty()) return {nullptr, protokol::MetinHatasi("surec: bos komut")};
    HANDLE girdiOku, girdiYaz, ciktiOku, ciktiYaz;
    // TRUE makes all four pipe ends inheritable at first; the child needs two of them.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&girdiOku, &girdiYaz, &sa, 1 << 16)) return {nullptr, windowsHatasi("surec")};
    if (!::CreatePipe(&ciktiOku, &ciktiYaz, &sa, 1 << 16)) {
        // Built before the handles are closed, as those calls may change the last error.
        auto hata = windowsHatasi("surec");
        ::CloseHandle(girdiOku);
        ::CloseHandle(girdiYaz);
        return {nullptr, hata};
    }
    // The bridge's ends must not leak into this child or any other.
    ::SetHandleInformation(girdiYaz, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(ciktiOku, HANDLE_FLAG_INHERIT, 0);

    std::string satir;
    for (const std::string& a : argv) ekle(satir, a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = girdiOku;
    si.hStdOutput = ciktiYaz;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // With no application name given, the program is the first token of the line. Handle
    // inheritance must be on for the child to get its pipe ends.
    const BOOL basladi = ::CreateProcessA(nullptr, satir.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    auto hata = basladi ? protokol::Err() : windowsHatasi("surec: " + argv[0] + " baslatilamadi");
    ::CloseHandle(girdiOku);
    ::CloseHandle(ciktiYaz);
    if (!basladi) {
        ::CloseHandle(girdiYaz);
        ::CloseHandle(ciktiOku);
        return {nullptr, hata};
    }
    ::CloseHandle(pi.hThread);
    // Descriptors over the bridge's ends, which then own them.
    const int girdi = ::_open_osfhandle(reinterpret_cast<intptr_t>(girdiYaz), _O_BINARY);
    const int cikti = ::_open_osfhandle(reinterpret_cast<intptr_t>(ciktiOku), _O_BINARY | _O_RDONLY);
    return {std::unique_ptr<Surec>(new Surec(pi.hProcess, girdi, cikti)), protokol::Err()};
}

Surec::~Surec() {
    // Oldur needs the process handle, so it runs before that is closed.
    if (!durum_) Oldur();
    GirdiyiKapat();
    ::_close(cikti_);
    ::CloseHandle(kimlik_);
}

void Surec::GirdiyiKapat() {
    if (girdi_ >= 0) ::_close(girdi_);
    girdi_ = -1;
}

std::optional<int> Surec::Bekle(std::chrono::milliseconds sure) {
    if (durum_) return durum_;
    // A timeout and a failed wait both come back as nothing and leave durum_ unset.
    if (::WaitForSingleObject(kimlik_, static_cast<DWORD>(sure.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD kod = 0;
    ::GetExitCodeProcess(kimlik_, &kod);
    return durum_ = static_cast<int>(kod);
}

int Surec::Oldur() {
    if (durum_) return *durum_;
    ::TerminateProcess(kimlik_, 1);
    ::WaitForSingleObject(kimlik_, INFINITE);
    DWORD kod = 1;
    ::GetExitCodeProcess(kimlik_, &kod);
    return *(durum_ = static_cast<int>(kod));
}

bool Surec::SinyalleOldu(int) { return false; }

// Codes above the int range print as negative: 0xC0000005 gives -1073741819.
std::string Surec::DurumMetni(int durum) { return "exit status " + std::to_string(durum); }

}  // namespace ornek
