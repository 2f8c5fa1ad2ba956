// Frames read by a thread of their own, for a check that writes requests by
// hand and bypasses the connection and its limit of pending calls.
#pragma once

#include <protokol/protokol.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace eklenti_dene {

class HamOkuyucu {
public:
    explicit HamOkuyucu(std::shared_ptr<protokol::Kaynak> k)
        : r_(std::make_shared<protokol::TamponluOkuyucu>(std::move(k))) {
        t_ = std::thread([this] {
            for (;;) {
                auto [m, hata] = protokol::Oku(*r_);
                std::lock_guard<std::mutex> kt(mu_);
                if (hata) {
                    bitti_ = true;
                    cv_.notify_all();
                    return;
                }
                // The id as JSON text in one form, so that 1 and "1" differ.
                if (m.Method.empty() && !m.Id.empty())
                    yanitlanan_.insert(nlohmann::json::parse(m.Id, nullptr, false).dump());
                cv_.notify_all();
            }
        });
    }
    ~HamOkuyucu() { t_.join(); }  // the owner ends the input first

    // Waits until every id of `idler` (JSON texts) has been answered, the
    // input ends, or `son`: how many of them were.
    std::size_t bekle(const std::set<std::string>& idler, std::chrono::steady_clock::time_point son) {
        std::unique_lock<std::mutex> k(mu_);
        auto sayi = [&] {
            std::size_t n = 0;
            for (const auto& id : idler) n += yanitlanan_.count(id);
            return n;
        };
        cv_.wait_until(k, son, [&] { return bitti_ || sayi() == idler.size(); });
        return sayi();
    }

private:
    std::shared_ptr<protokol::TamponluOkuyucu> r_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::set<std::string> yanitlanan_;
    bool bitti_ = false;
    std::thread t_;
};

}  // namespace eklenti_dene
