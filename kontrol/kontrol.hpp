// The check runner of the self-check executable, on GoogleTest: the check
// handle with fail-now and clean-up actions, text formatting for messages,
// and the completion counter the checks use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protokol/protokol.hpp"

namespace protokol::kontrol {

// The text form of a value, as a message placeholder shows it: an error its
// text, a text itself, a duration with its unit, a record field by field.
std::string metinOlarak(const Err& e);
std::string metinOlarak(std::string_view s);
std::string metinOlarak(const Mesaj& m);
std::string metinOlarak(std::chrono::nanoseconds d);
template <class Rep, class Per>
    requires(!std::is_same_v<std::chrono::duration<Rep, Per>, std::chrono::nanoseconds>)
std::string metinOlarak(std::chrono::duration<Rep, Per> d) {
    return metinOlarak(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

// `bicim` with its one placeholder (%v, %+v, %s or %d) replaced by the text
// form of `deger`.
template <class V>
std::string Bicimle(std::string_view bicim, const V& deger) {
    for (std::size_t i = 0; i + 1 < bicim.size(); ++i) {
        if (bicim[i] != '%') continue;
        const std::size_t n = bicim.substr(i, 3) == "%+v" ? 3 : 2;
        return std::string(bicim.substr(0, i)) + metinOlarak(deger) + std::string(bicim.substr(i + n));
    }
    return std::string(bicim);
}

// The handle a check gets. Every call is made on the check's own thread.
class Kontrol {
public:
    Kontrol() = default;
    Kontrol(const Kontrol&) = delete;
    Kontrol& operator=(const Kontrol&) = delete;

    // Fail-now: records the message, marks the check failed and ends it at
    // once; the clean-up actions still run.
    [[noreturn]] void Kes(const Err& e) { kes(metinOlarak(e)); }
    [[noreturn]] void Kes(std::string_view metin) { kes(std::string(metin)); }
    template <class V>
    [[noreturn]] void Kesf(std::string_view bicim, const V& deger) {
        kes(Bicimle(bicim, deger));
    }

    // Runs `f` when the check ends, by any way; the last registered first.
    void Temizlik(std::function<void()> f) { temizlikler_.push_back(std::move(f)); }

    // Runs `kontrol` with this handle on a thread of its own and waits for
    // it; reports a fail-now to the runner.
    void Calistir(void (*kontrol)(Kontrol&));

private:
    [[noreturn]] void kes(std::string mesaj);

    std::vector<std::function<void()>> temizlikler_;
};

// Raise, lower, and wait until zero.
class BitisSayaci {
public:
    void Ekle(int n) {
        std::lock_guard<std::mutex> k(m_);
        sayi_ += n;
    }
    void Bitti() {
        std::lock_guard<std::mutex> k(m_);
        if (--sayi_ == 0) cv_.notify_all();
    }
    void Bekle() {
        std::unique_lock<std::mutex> k(m_);
        cv_.wait(k, [&] { return sayi_ == 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int sayi_ = 0;  // guarded by m_
};

struct KontrolKaydi {
    const char* ad;
    void (*kontrol)(Kontrol&);
};

// Gives the checks to GoogleTest under the package's import path, runs them
// in order, prints the verdict line "PASS" or "FAIL" last, and ends the
// process with status 0 or 1 without waiting for threads left blocked.
[[noreturn]] void Calistir(std::span<const KontrolKaydi> kayit, int argc, char** argv);

}  // namespace protokol::kontrol
