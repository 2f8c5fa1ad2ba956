#include "yanki_es.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace protokol::deneme {

namespace {

constexpr std::size_t enCokYigin = 8;

// Takes the streams by value: they are released when it returns, before the
// end is signalled.
void yankila(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, const YankiAyari& ayar) {
    const auto okuyucu = TamponluOkuyucu::Uzerine(std::move(r));
    std::vector<Mesaj> yigin;  // requests read and not yet answered, in order
    for (;;) {
        auto [m, hata] = Oku(*okuyucu);
        if (!hata && !m.Id.empty()) yigin.push_back(std::move(m));
        // Buffered bytes belong to frames already sent: the rest of such a
        // frame is on its way (its sender is inside that write), so reading
        // it cannot hang.
        if (!hata && ayar.karistir && yigin.size() < enCokYigin && okuyucu->Tamponda() > 0) continue;
        for (auto it = yigin.rbegin(); it != yigin.rend(); ++it) {
            Mesaj cevap;
            cevap.Id = std::move(it->Id);
            if (!ayar.sonuc.empty()) cevap.Result = ayar.sonuc;
            else cevap.Result = it->Params.empty() ? std::string("null") : std::move(it->Params);
            auto [cerceve, cHata] = Cerceve(cevap);
            if (cHata || w->Yaz(cerceve).second) return;
        }
        yigin.clear();
        if (hata) return;
    }
}

}  // namespace

std::shared_ptr<Sinyal> yankiBaslat(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, YankiAyari ayar) {
    auto bitti = std::make_shared<Sinyal>();
    std::thread([r = std::move(r), w = std::move(w), ayar = std::move(ayar), bitti]() mutable {
        yankila(std::move(r), std::move(w), ayar);
        bitti->Kur();
    }).detach();
    return bitti;
}

}  // namespace protokol::deneme
