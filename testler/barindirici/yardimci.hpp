// What the host's tests share: the fixture plugin's command line, calls to
// a plugin bounded in time, and a record of a plugin's state changes that
// a test can wait on.
#pragma once

#include <protokol/barindirici.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Defined in a sanitizer's build, whose runtime has needs of its own that
// some limits take away (address space; descriptors, to read its maps).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROTOKOL_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROTOKOL_SANITIZER 1
#endif
#endif

namespace barindirici_test {

using namespace std::chrono_literals;

// The fixture plugin with `secenekler`, behind the words that start a
// program of the build's architecture (none in a native build).
inline protokol::SurecAyarlari sorunlu(std::vector<std::string> secenekler = {}) {
    protokol::SurecAyarlari s;
    s.argv = {EKLENTI_ONEKI};
    s.argv.push_back(KUSURLU_EKLENTI);
    s.argv.insert(s.argv.end(), secenekler.begin(), secenekler.end());
    return s;
}

class Durumlar;

// How long a test's call to a plugin may go unanswered: a host that hangs
// fails the test, with a message naming the call, instead of running into
// ctest's time-out. A working host answers long before.
inline constexpr std::chrono::seconds cagriSiniri{30};

// A call of the plugin's `metot` that ends `cagriSiniri` from now: the raw
// result, or with T the result decoded (`Eklenti::Cagir<T>`). A call that
// ran into that end fails the test; its result is returned all the same.
template <class T = void>
std::pair<std::conditional_t<std::is_void_v<T>, std::string, T>, protokol::Err> cagir(
    protokol::Eklenti& e, std::string_view metot, const protokol::Deger& params = {}) {
    auto [ctx, iptal] = protokol::ZamanAsimiyla(protokol::Baglam::Arka(), cagriSiniri);
    std::pair<std::conditional_t<std::is_void_v<T>, std::string, T>, protokol::Err> sonuc;
    if constexpr (std::is_void_v<T>) sonuc = e.Cagir(ctx, metot, params);
    else sonuc = e.Cagir<T>(ctx, metot, params);
    if (sonuc.second == protokol::ErrZamanAsimi && ctx.Bitti())
        ADD_FAILURE() << "\"" << metot << "\": no answer within " << cagriSiniri.count() << " s: the host hangs";
    return sonuc;
}

// Everything that comes from descriptor `fd` until its end.
inline std::string sonunaKadarOku(int fd) {
    std::string metin;
    protokol::FdKaynak k(fd);
    char t[256];
    for (;;) {
        auto [n, e] = k.Oku(t);
        metin.append(t, n);
        if (e) return metin;
    }
}

// A path in the temporary folder of this run's own: two runs of the tests
// at once (two builds, two stages) never share it.
inline std::filesystem::path geciciYol(const std::string& ad) {
    static const std::string ek = std::to_string(std::random_device{}());
    return std::filesystem::temp_directory_path() / (ad + "-" + ek);
}

// The fixture plugin with `secenekler`, under the host's name "sorunlu", quiet on
// standard error, quick to stop and to restart; its states to `durumlar`.
protokol::EklentiAyarlari ayarlar(std::vector<std::string> secenekler, Durumlar* durumlar = nullptr);

// The states a plugin went through, in order, with the reason of each end.
class Durumlar {
public:
    // A receiver for `EklentiAyarlari::durumDegisti`; the object must
    // outlive the plugin.
    auto alici() {
        return [this](const std::string&, protokol::EklentiDurumu d, const protokol::BitisNedeni* n) {
            std::lock_guard<std::mutex> k(mu_);
            durumlar_.push_back(d);
            if (n != nullptr) nedenler_.push_back(*n);
            cv_.notify_all();
        };
    }
    // Waits (a bound for a broken host, never reached by a working one)
    // until the plugin has reached `d`.
    bool bekle(protokol::EklentiDurumu d, std::chrono::seconds sinir = 60s) {
        std::unique_lock<std::mutex> k(mu_);
        return cv_.wait_for(k, sinir, [&] { return std::find(durumlar_.begin(), durumlar_.end(), d) != durumlar_.end(); });
    }
    std::vector<protokol::EklentiDurumu> durumlar() {
        std::lock_guard<std::mutex> k(mu_);
        return durumlar_;
    }
    std::vector<protokol::BitisNedeni> nedenler() {
        std::lock_guard<std::mutex> k(mu_);
        return nedenler_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<protokol::EklentiDurumu> durumlar_;
    std::vector<protokol::BitisNedeni> nedenler_;
};

#if defined(__linux__)
// Whether process `pid` has ended: gone, or a zombie nobody reaps.
inline bool bitmis(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string satir;
    if (!std::getline(f, satir)) return true;
    const auto p = satir.rfind(')');
    return p != std::string::npos && p + 2 < satir.size() && satir[p + 2] == 'Z';
}

// Waits until `pid` has ended: true then. The host ends what it must
// before it reports an end, so a working host passes at once; the bound
// only ends a broken run.
inline bool bitmesiniBekle(long pid, std::chrono::seconds sinir = 10s) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (!bitmis(pid) && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(5ms);
    return bitmis(pid);
}

// The parent of process `pid`, 0 when it is gone.
inline long ebeveyni(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string satir;
    if (!std::getline(stat, satir) || satir.rfind(") ") == std::string::npos) return 0;
    // "pid (name) state ppid ...": the name may hold spaces, not ") ".
    std::istringstream kalan(satir.substr(satir.rfind(") ") + 2));
    std::string durum;
    long ebeveyn = 0;
    kalan >> durum >> ebeveyn;
    return ebeveyn;
}

// The children of this process, those of each of its threads.
inline std::vector<long> cocuklar() {
    std::vector<long> pidler;
    for (const auto& g : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(g.path() / "children");
        for (long pid; f >> pid;) pidler.push_back(pid);
    }
    return pidler;
}
#endif

inline protokol::EklentiAyarlari ayarlar(std::vector<std::string> secenekler, Durumlar* durumlar) {
    protokol::EklentiAyarlari a;
    a.ad = "sorunlu";
    a.komut = sorunlu(std::move(secenekler));
    a.hataSatiri = [](const std::string&, std::string_view) {};
    a.baslamaSuresi = 30s;  // a bound for a broken host under an emulator; a working one answers at once
    a.durmaSuresi = 300ms;
    a.yenidenBaslatma.ilkBekleme = 10ms;
    if (durumlar != nullptr) a.durumDegisti = durumlar->alici();
    return a;
}

}  // namespace barindirici_test
