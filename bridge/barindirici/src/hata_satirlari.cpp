#include "hata_satirlari.hpp"

#include <chrono>
#include <thread>

#include "protokol/fd_akis.hpp"
#include "sahip_akis.hpp"

namespace protokol::detail {

void HataSatirlari::Durum::ver(std::string_view satir) {
    // The receiver runs under the lock: lines reach it one at a time, in
    // order, and never after the destructor has returned.
    std::lock_guard<std::mutex> k(mu);
    if (saklanan > 0) {
        if (son.size() == saklanan) son.pop_front();
        son.emplace_back(satir);
    }
    if (alici) {
        try {
            alici(satir);
        } catch (...) {  // a receiver's failure never stops the reading
        }
    }
}

HataSatirlari::HataSatirlari(int fd, std::size_t sinir, Alici alici, std::size_t saklanan)
    : d_(std::make_shared<Durum>()) {
    d_->alici = std::move(alici);
    d_->saklanan = saklanan;
    if (sinir == 0) sinir = 1;
    std::thread([d = d_, fd, sinir] {
        FdKaynak kaynak(fd);
        std::string satir;
        char tampon[4096];
        for (;;) {
            auto [n, hata] = kaynak.Oku(tampon);
            for (std::string_view parca(tampon, n); !parca.empty();) {
                const std::size_t lf = parca.find('\n');
                const bool sonu = lf != std::string_view::npos;
                satir.append(parca.substr(0, lf));
                parca.remove_prefix(sonu ? lf + 1 : parca.size());
                // A long line goes in pieces of `sinir` bytes, each handed
                // on once more of the line follows it.
                while (satir.size() > sinir) {
                    d->ver(std::string_view(satir).substr(0, sinir));
                    satir.erase(0, sinir);
                }
                if (!sonu) continue;
                if (!satir.empty() && satir.back() == '\r') satir.pop_back();
                d->ver(satir);
                satir.clear();
            }
            if (hata) break;
        }
        if (!satir.empty()) d->ver(satir);
        fdKapat(fd);
        std::lock_guard<std::mutex> k(d->mu);
        d->bitti = true;
        d->cv.notify_all();
    }).detach();
}

HataSatirlari::~HataSatirlari() {
    std::lock_guard<std::mutex> k(d_->mu);
    d_->alici = nullptr;
}

std::vector<std::string> HataSatirlari::Son() const {
    std::lock_guard<std::mutex> k(d_->mu);
    return {d_->son.begin(), d_->son.end()};
}

bool HataSatirlari::SonunuBekle(std::chrono::milliseconds sure) const {
    std::unique_lock<std::mutex> k(d_->mu);
    return d_->cv.wait_for(k, sure, [&] { return d_->bitti; });
}

}  // namespace protokol::detail
