/*
 * Launches a child with pipes on its standard input and output and tracks it until it is reaped.
 * Baslat gives the parent's pipe ends to the new object. Bekle or Oldur, whichever reaps the child
 * first, stores the status in durum_, and later calls answer from there.
 */
#include "surec.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "protokol/akis.hpp"

extern char** environ;

namespace ornek {

std::pair<std::unique_ptr<Surec>, protokol::Err> Surec::Baslat(const std::vector<std::string>& argv) {
    if (argv.empty()) return {nullptr, protokol::MetinHatasi("surec: bos komut")};
    int girdi[2], cikti[2];
    if (::pipe2(girdi, O_CLOEXEC) != 0) return {nullptr, protokol::SistemHatasi(errno)};
    if (::pipe2(cikti, O_CLOEXEC) != 0) {
        // Saved first, because the closes below may overwrite errno.
        const int e = errno;
        ::close(girdi[0]);
        ::close(girdi[1]);
        return {nullptr, protokol::SistemHatasi(e)};
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, girdi[0], 0);  // dup2 clears close-on-exec
    posix_spawn_file_actions_adddup2(&fa, cikti[1], 1);

    // The pointers borrow from argv, which outlives the spawn; the list must end in null.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    // The parent drops the child's ends: if it kept the write end of cikti, a read would never
    // reach end of file after the child exits.
    posix_spawn_file_actions_destroy(&fa);
    ::close(girdi[0]);
    ::close(cikti[1]);
    if (rc != 0) {
        ::close(girdi[1]);
        ::close(cikti[0]);
        return {nullptr, protokol::Sar(protokol::SistemHatasi(rc), "surec: " + argv[0] + " baslatilamadi")};
    }
    return {std::unique_ptr<Surec>(new Surec(pid, girdi[1], cikti[0])), protokol::Err()};
}

Surec::~Surec() {
    if (!durum_) Oldur();
    GirdiyiKapat();
    ::close(cikti_);
}

void Surec::GirdiyiKapat() {
    if (girdi_ >= 0) ::close(girdi_);
    // Makes a repeated call, such as the destructor's, do nothing.
    girdi_ = -1;
}

std::optional<int> Surec::Bekle(std::chrono::milliseconds sure) {
    if (durum_) return durum_;
    // A child's exit is not something a condition variable can wait for
    // without a reaper thread; a few milliseconds of polling is plenty here.
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
        int durum;
        const pid_t r = ::waitpid(kimlik_, &durum, WNOHANG);
        if (r == kimlik_) return durum_ = durum;
        if (r < 0 && errno != EINTR) return durum_ = 0;
        // Tested after the poll, so a zero wait still checks once; with 12 ms the polls fall near
        // 0, 5, 10 and 15.
        if (std::chrono::steady_clock::now() >= son) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int Surec::Oldur() {
    // Once reaped, the id may belong to another process, so no signal is sent.
    if (durum_) return *durum_;
    ::kill(kimlik_, SIGKILL);
    int durum = 0;
    while (::waitpid(kimlik_, &durum, 0) < 0 && errno == EINTR) {}
    return *(durum_ = durum);
}

bool Surec::SinyalleOldu(int durum) { return WIFSIGNALED(durum); }

// On Linux a raw status of 256 gives "exit status 1", and 9 gives "killed by signal 9".
std::string Surec::DurumMetni(int durum) {
    if (WIFEXITED(durum)) return "exit status " + std::to_string(WEXITSTATUS(durum));
    if (WIFSIGNALED(durum)) return "killed by signal " + std::to_string(WTERMSIG(durum));
    return "status " + std::to_string(durum);
}

}  // namespace ornek
