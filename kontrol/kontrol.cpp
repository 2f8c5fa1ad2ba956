/*
 * Runs each check as a GoogleTest test, on a thread of its own that is joined before the next one
 * starts. A failed check records its message and then throws Kesildi, which unwinds the check's
 * stack up to Calistir; the clean-ups run there afterwards, on the same thread. Once all tests are
 * done, the verdict is printed and the process ends at once, even if detached threads are still
 * blocked.
 */
#include "kontrol.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace protokol::kontrol {

namespace {

constexpr const char* iceAktarmaYolu = "tesmir-local-bridge/eklenti_protokol";

// Thrown by fail-now, caught where the check's thread began.
struct Kesildi {};

// Drops trailing zeros of a fraction: 1.500 -> 1.5, 2.000 -> 2.
std::string ondalik(double x) {
    // std::to_string gives six decimals: 1.5 becomes "1.500000" and is cut to "1.5", while 2
    // becomes "2." and then loses its point too.
    std::string s = std::to_string(x);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

class KontrolTesti final : public testing::Test {
public:
    explicit KontrolTesti(void (*kontrol)(Kontrol&)) : kontrol_(kontrol) {}
    void TestBody() override {
        Kontrol t;
        t.Calistir(kontrol_);
    }

private:
    void (*kontrol_)(Kontrol&);
};

}  // namespace

std::string metinOlarak(const Err& e) { return e.Error(); }
std::string metinOlarak(std::string_view s) { return std::string(s); }
std::string metinOlarak(const Mesaj& m) { return AlanlarlaYaz(m); }
std::string metinOlarak(std::chrono::nanoseconds d) {
    const auto ns = static_cast<double>(d.count());
    if (d < std::chrono::microseconds(1)) return std::to_string(d.count()) + "ns";
    // For example, 1500 ns is below 1 ms, so it is divided by 1e3 and shown as 1.5µs.
    if (d < std::chrono::milliseconds(1)) return ondalik(ns / 1e3) + "µs";
    if (d < std::chrono::seconds(1)) return ondalik(ns / 1e6) + "ms";
    return ondalik(ns / 1e9) + "s";
}

void Kontrol::kes(std::string mesaj) {
    // ADD_FAILURE only records the failure and carries on; the throw is what ends the check.
    ADD_FAILURE() << mesaj;
    throw Kesildi{};
}

void Kontrol::Calistir(void (*kontrol)(Kontrol&)) {
    std::thread th([&] {
        try {
            kontrol(*this);
        } catch (const Kesildi&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "beklenmeyen istisna: " << e.what();
        }
        while (!temizlikler_.empty()) {
            // Taken off the list before it runs, so a clean-up may register another. It runs
            // outside the try block, so it must not throw or call Kes.
            auto f = std::move(temizlikler_.back());
            temizlikler_.pop_back();
            f();
        }
    });
    th.join();
}

void Calistir(std::span<const KontrolKaydi> kayit, int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (const KontrolKaydi& k : kayit) {
        auto f = k.kontrol;
        testing::RegisterTest(iceAktarmaYolu, k.ad, nullptr, nullptr, __FILE__, __LINE__,
                              [f]() -> testing::Test* { return new KontrolTesti(f); });
    }
    const int sonuc = RUN_ALL_TESTS();
    std::cout.flush();
    std::puts(sonuc == 0 ? "PASS" : "FAIL");
    // std::_Exit need not flush stdio buffers, so the verdict is written out here.
    std::fflush(nullptr);
    // Threads of some checks stay blocked on their pipes; the process ends
    // without running static destructors that they could still touch.
    std::_Exit(sonuc == 0 ? 0 : 1);
}

}  // namespace protokol::kontrol
