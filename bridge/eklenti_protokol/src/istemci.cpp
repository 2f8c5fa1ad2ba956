// The connection object: construction, its two threads, and closing.
#include "protokol/istemci.hpp"

#include <cerrno>
#include <thread>

#include "isleyici_ipligi.hpp"
#include "json/sayi.hpp"
#include "protokol/cerceve.hpp"

namespace protokol {

Istemci::Istemci(Anahtar, std::shared_ptr<TamponluOkuyucu> r, std::shared_ptr<Hedef> w, Isleyici isleyici)
    : w(std::move(w)),
      r(std::move(r)),
      isleyici(std::move(isleyici)),
      cikis(std::make_shared<Sinyal>()) {}

std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Isleyici isleyici) {
    auto i = std::make_shared<Istemci>(Istemci::Anahtar{}, TamponluOkuyucu::Uzerine(std::move(r)), std::move(w),
                                       std::move(isleyici));
    std::thread([i] { i->yazDongusu(); }).detach();
    try {
        std::thread([i] { i->okuDongusu(); }).detach();
    } catch (...) {
        i->Kapat();  // ends the writer thread; the caller gets the exception
        throw;
    }
    return i;
}

void Istemci::Kapat() { kapat(Err()); }

void Istemci::kapat(Err neden) {
    KilitTut kilit(mu);
    if (kapali) return;
    kapali = true;
    kapanisNedeni = std::move(neden);
    cikis->Kur();
    // A slot has room for its one item, so these puts never wait.
    bekleyen.HepsiniCikar([](YanitYuvasi& yuva) { yuva.DeneKoy(yanit{std::string(), ErrKapali}); });
}

Err Istemci::KapanisNedeni() const {
    KilitTut kilit(mu);
    return kapanisNedeni;
}

std::size_t Istemci::bekleyenSayisi() const {
    KilitTut kilit(mu);
    return bekleyen.Boyut();
}

void Istemci::bekleyenSil(std::int64_t id) {
    KilitTut kilit(mu);
    bekleyen.Cikar(id);
}

void Istemci::yazDongusu() {
    std::string cerceve;
    // Frames queued before the closing signal are still written: the queue is
    // looked at before the signal on every turn.
    while (yazici.Al(cerceve, Vazgec{cikis.get(), nullptr, std::nullopt}) == Bekleme::Hazir) {
        Err hata;
        try {
            hata = w->Yaz(cerceve).second;
        } catch (...) {
            hata = ErrKapali;  // a sink that throws has failed its write
        }
        if (hata) {
            kapat(hata);
            return;
        }
    }
}

void Istemci::yanitTeslim(Mesaj& m) {
    std::int64_t id = 0;
    if (!json::int64Coz(m.Id, id)) return;  // an id we never hand out: dropped
    std::shared_ptr<YanitYuvasi> yuva;
    {
        KilitTut kilit(mu);
        yuva = bekleyen.Cikar(id);
    }
    if (!yuva) return;  // not pending (any more): dropped
    yuva->DeneKoy(yanit{std::move(m.Result), m.Error ? Err(m.Error) : Err()});
}

void Istemci::okuDongusu() {
    const IsleyiciIpligi isleyiciIpligi(this);
    Err neden;
    try {
        for (;;) {
            auto [m, hata] = Oku(*r);
            if (hata) {
                neden = std::move(hata);
                break;
            }
            if (m.Method.empty() && !m.Id.empty()) {
                yanitTeslim(m);
            } else if (isleyici) {
                try {
                    isleyici(std::move(m));
                } catch (...) {
                    // The handler's failure is its own: the message counts as
                    // handled and the connection reads on.
                }
            }
        }
    } catch (...) {
        // Out of memory for a body: the connection cannot go on.
        neden = SistemHatasi(ENOMEM);
    }
    kapat(std::move(neden));
}

}  // namespace protokol
