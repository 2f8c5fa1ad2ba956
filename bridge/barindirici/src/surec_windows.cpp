// Starting a child on Windows: CreateProcess with pipe handles, the child
// put in a job object of its own before it runs, which every process it
// starts then joins too.
#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <system_error>

#include "ortam.hpp"
#include "protokol/surec.hpp"
#include "surec_ici.hpp"
#include "yalitim_raporu.hpp"

namespace protokol {

namespace {

Err windowsHatasi(const std::string& onek) {
    return Sar(MetinHatasi(std::system_category().message(static_cast<int>(::GetLastError()))), onek);
}

// One argument quoted so that the C runtime's parser gives it back as it
// was: backslashes are literal except before a quotation mark.
void ekle(std::string& satir, const std::string& arg) {
    if (!satir.empty()) satir += ' ';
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
        satir.append(c == '"' ? 2 * ters + 1 : ters, '\\');
        ters = 0;
        satir += c;
    }
    satir.append(2 * ters, '\\');  // before the closing quotation mark
    satir += '"';
}

// A job for one child: it ends every process in it when its last handle
// closes (the bridge's, at the latest when the bridge ends, however it
// ends), and holds the limits that apply on Windows. Null when the system
// refuses one (a job the bridge runs in that allows no nesting).
HANDLE isNesnesi(const KaynakSinirlari& k) {
    HANDLE h = ::CreateJobObjectA(nullptr, nullptr);
    if (h == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION bilgi{};
    DWORD& bayrak = bilgi.BasicLimitInformation.LimitFlags;
    bayrak = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (k.adresAlani) {
        bayrak |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        bilgi.ProcessMemoryLimit = static_cast<SIZE_T>(*k.adresAlani);
    }
    if (k.surecSayisi) {
        bayrak |= JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
        bilgi.BasicLimitInformation.ActiveProcessLimit = static_cast<DWORD>(*k.surecSayisi);
    }
    if (k.cpuSaniye) {
        bayrak |= JOB_OBJECT_LIMIT_PROCESS_TIME;
        bilgi.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
            static_cast<LONGLONG>(*k.cpuSaniye) * 10'000'000;  // in 100 ns
    }
    if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &bilgi, sizeof bilgi)) {
        ::CloseHandle(h);
        return nullptr;
    }
    return h;
}

// Handles are made inheritable only while a child is created, under this
// lock: a child created at the same time by another thread would otherwise
// inherit them and hold another plugin's pipes open.
detail::Kilit& olusturma() {
    static detail::Kilit k;
    return k;
}

void kapat(HANDLE& h) {
    if (h != nullptr) ::CloseHandle(h);
    h = nullptr;
}

}  // namespace

namespace {

void sonlandir(Surec::Ic& ic) {
    detail::KilitTut k(ic.mu);
    if (ic.bitmek) return;
    if (ic.is == nullptr || !::TerminateJobObject(ic.is, 1)) ::TerminateProcess(ic.tutamak, 1);
}

void bekle(Surec::Ic& ic) {
    ::WaitForSingleObject(ic.tutamak, INFINITE);
    DWORD kod = 1;
    ::GetExitCodeProcess(ic.tutamak, &kod);
    // Whatever it left running ends with it.
    if (ic.is != nullptr) ::TerminateJobObject(ic.is, 1);
    {
        detail::KilitTut k(ic.mu);
        ic.bitmek = true;
        ic.durum = CikisDurumu{static_cast<int>(kod), 0};
    }
    ic.bitti->Kur();
}

}  // namespace

std::pair<std::unique_ptr<Surec>, Err> Surec::Baslat(const SurecAyarlari& a) {
    if (a.argv.empty()) return {nullptr, MetinHatasi("surec: bos komut")};
    const std::string onek = "surec: " + a.argv[0] + " baslatilamadi";
    // [0] the child's end, [1] ours, for its input, output and error.
    HANDLE g[2]{}, c[2]{}, h[2]{};
    auto hepsiniKapat = [&] {
        for (HANDLE* p : {g, c, h}) {
            kapat(p[0]);
            kapat(p[1]);
        }
    };
    if (!::CreatePipe(&g[0], &g[1], nullptr, 1 << 16) || !::CreatePipe(&c[1], &c[0], nullptr, 1 << 16) ||
        !::CreatePipe(&h[1], &h[0], nullptr, 1 << 16)) {  // CreatePipe(read end, write end)
        auto hata = windowsHatasi(onek);
        hepsiniKapat();
        return {nullptr, hata};
    }

    std::string satir;
    for (const std::string& s : a.argv) ekle(satir, s);
    std::vector<char*> mevcut;
    char* blok = ::GetEnvironmentStringsA();
    for (char* p = blok; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) mevcut.push_back(p);
    mevcut.push_back(nullptr);
    std::string ortam;
    for (const std::string& e : detail::ortamKur(mevcut.data(), a)) ortam.append(e).push_back('\0');
    ortam.push_back('\0');
    if (blok != nullptr) ::FreeEnvironmentStringsA(blok);

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = g[0];
    si.hStdOutput = c[0];
    si.hStdError = a.hataCiktisiPaylasilir ? ::GetStdHandle(STD_ERROR_HANDLE) : h[0];
    PROCESS_INFORMATION pi{};
    BOOL basladi;
    {
        detail::KilitTut k(olusturma());
        for (HANDLE x : {g[0], c[0], h[0]}) ::SetHandleInformation(x, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        basladi = ::CreateProcessA(nullptr, satir.data(), nullptr, nullptr, TRUE,
                                   CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, ortam.data(),
                                   a.dizin.empty() ? nullptr : a.dizin.c_str(), &si, &pi);
        for (HANDLE x : {g[0], c[0], h[0]}) ::SetHandleInformation(x, HANDLE_FLAG_INHERIT, 0);
    }
    Err hata = basladi ? Err() : windowsHatasi(onek);
    kapat(g[0]);
    kapat(c[0]);
    kapat(h[0]);
    if (!basladi) {
        hepsiniKapat();
        return {nullptr, hata};
    }
    HANDLE is = isNesnesi(a.sinirlar);
    if (is != nullptr && !::AssignProcessToJobObject(is, pi.hProcess)) kapat(is);
    ::ResumeThread(pi.hThread);
    ::CloseHandle(pi.hThread);

    auto ic = std::make_shared<Ic>();
    ic->kimlik = static_cast<long>(pi.dwProcessId);
    ic->tutamak = pi.hProcess;
    ic->is = is;
    ic->kapsama = is != nullptr ? Kapsama::IsNesnesi : Kapsama::SurecGrubu;
    // None of the layers is had here: each one asked is reported missing.
    ic->yalitim = detail::yalitimDurumu(detail::istenenKatmanlar(a.yalitim), 0);
    // Descriptors over our ends, which then own them.
    ic->girdi = ::_open_osfhandle(reinterpret_cast<intptr_t>(g[1]), _O_BINARY);
    ic->cikti = ::_open_osfhandle(reinterpret_cast<intptr_t>(c[1]), _O_BINARY | _O_RDONLY);
    ic->hataCiktisi = ::_open_osfhandle(reinterpret_cast<intptr_t>(h[1]), _O_BINARY | _O_RDONLY);
    if (a.hataCiktisiPaylasilir) {
        ::_close(ic->hataCiktisi);
        ic->hataCiktisi = -1;
    }
    std::unique_ptr<Surec> s(new Surec(ic));
    try {
        // The waiting thread holds the state: the object's end need not
        // outlast it.
        std::thread([ic] { bekle(*ic); }).detach();
    } catch (const std::system_error& e) {  // no thread to be had: the object's end kills the child
        return {nullptr, Sar(MetinHatasi(e.what()), onek)};
    }
    return {std::move(s), Err()};
}

namespace {

constexpr auto sonBekleme = std::chrono::milliseconds(1000);

}  // namespace

Surec::Ic::~Ic() {
    for (int* fd : {&girdi, &cikti, &hataCiktisi}) {
        if (*fd >= 0) ::_close(*fd);
        *fd = -1;
    }
    if (tutamak != nullptr) ::CloseHandle(tutamak);
    if (is != nullptr) ::CloseHandle(is);
}

// Windows has no request to end: both end the job (or the process alone,
// without one) at once. The handle stays open until the state ends, so
// the id cannot name another process.
void Surec::Sonlandir() { sonlandir(*ic_); }
void Surec::Oldur() { sonlandir(*ic_); }

void Surec::GirdiyiKapat() noexcept {
    if (ic_->girdi >= 0) ::_close(ic_->girdi);
    ic_->girdi = -1;
}

Surec::~Surec() {
    if (!ic_) return;
    Oldur();
    ic_->bitti->BekleKadar(Saat::now() + sonBekleme);
    for (int* fd : {&ic_->girdi, &ic_->cikti, &ic_->hataCiktisi}) {
        if (*fd >= 0) ::_close(*fd);
        *fd = -1;
    }
}

const char* CikisDurumu::Sinir() const noexcept { return nullptr; }

void DosyaSiniriniYukselt(bool) noexcept {}

std::string CikisDurumu::Metin() const {
    return sinyal == 0 ? "exit status " + std::to_string(kod) : "killed by signal " + std::to_string(sinyal);
}

}  // namespace protokol
