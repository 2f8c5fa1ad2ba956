// What the host's tests share: the fixture plugin's command line, and a
// record of a plugin's state changes that a test can wait on.
#pragma once

#include <protokol/barindirici.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace barindirici_test {

using namespace std::chrono_literals;

// The fixture plugin with `secenekler`, behind the words that start a
// program of the build's architecture (none in a native build).
inline protokol::SurecAyarlari sorunlu(std::vector<std::string> secenekler = {}) {
    protokol::SurecAyarlari s;
    s.argv = {EKLENTI_ONEKI};
    s.argv.push_back(SORUNLU_EKLENTI);
    s.argv.insert(s.argv.end(), secenekler.begin(), secenekler.end());
    return s;
}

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

}  // namespace barindirici_test
