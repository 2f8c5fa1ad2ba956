// Lines on standard output from several threads (the main thread, the
// connection's reader thread), each whole.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace eklenti_dene {

class Yazici {
public:
    void satir(std::string_view s) {
        std::lock_guard<std::mutex> k(mu_);
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    // One line on standard error, "eklenti-dene: " first.
    void hata(std::string_view s) {
        std::lock_guard<std::mutex> k(mu_);
        std::fprintf(stderr, "eklenti-dene: %.*s\n", static_cast<int>(s.size()), s.data());
    }

private:
    std::mutex mu_;
};

}  // namespace eklenti_dene
