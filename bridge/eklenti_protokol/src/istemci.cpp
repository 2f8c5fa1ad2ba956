// The connection object: construction, its two threads, and closing.
#include "istemci_govdesi.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "isci_havuzu.hpp"
#include "isleyici_ipligi.hpp"
#include "json/sayi.hpp"
#include "protokol/cerceve.hpp"

namespace protokol {

using detail::IstemciGovdesi;

IstemciGovdesi::IstemciGovdesi(std::shared_ptr<TamponluOkuyucu> r, std::shared_ptr<Hedef> w, Isleyici isleyici,
                               std::shared_ptr<IsciHavuzu> havuz)
    : w(std::move(w)),
      r(std::move(r)),
      isleyici(std::move(isleyici)),
      havuz(std::move(havuz)),
      cikis(std::make_shared<Sinyal>()),
      yazmaBitti(std::make_shared<Sinyal>()) {}

std::shared_ptr<Istemci> IstemciGovdesi::baslat(std::shared_ptr<IstemciGovdesi> i) {
    if (i->havuz) {
        // Workers hold the connection as the reader and the writer do; the
        // pool holds it weakly, as the connection holds the pool. They are
        // started by the pool as messages come, from threads that hold the
        // connection.
        i->havuz->Baslatici([w = std::weak_ptr<IstemciGovdesi>(i)] {
            if (auto c = w.lock()) std::thread([c] { c->isciDongusu(); }).detach();
        });
    }
    std::thread([i] { i->yazDongusu(); }).detach();
    try {
        std::thread([i] { i->okuDongusu(); }).detach();
    } catch (...) {
        i->kapat(Err());  // ends the writer thread; the caller gets the exception
        throw;
    }
    return i;
}

std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Isleyici isleyici) {
    return IstemciGovdesi::baslat(std::make_shared<IstemciGovdesi>(TamponluOkuyucu::Uzerine(std::move(r)),
                                                                   std::move(w), std::move(isleyici), nullptr));
}

std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Isleyici isleyici,
                              Iscilerle iscilerle) {
    if (!isleyici) return Yeni(std::move(r), std::move(w));
    auto havuz = std::make_shared<IsciHavuzu>(std::max<std::size_t>(iscilerle.isci, 1), iscilerle.butce);
    return IstemciGovdesi::baslat(std::make_shared<IstemciGovdesi>(TamponluOkuyucu::Uzerine(std::move(r)),
                                                                   std::move(w), std::move(isleyici), std::move(havuz)));
}

std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Baglayici baglayici) {
    auto i = std::make_shared<IstemciGovdesi>(TamponluOkuyucu::Uzerine(std::move(r)), std::move(w), Isleyici{}, nullptr);
    if (baglayici) i->isleyici = baglayici(*i);
    return IstemciGovdesi::baslat(std::move(i));
}

std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Baglayici baglayici,
                              Iscilerle iscilerle) {
    auto i = std::make_shared<IstemciGovdesi>(TamponluOkuyucu::Uzerine(std::move(r)), std::move(w), Isleyici{}, nullptr);
    if (baglayici) i->isleyici = baglayici(*i);
    // Without a handler no worker starts, as for the other `Yeni`.
    if (i->isleyici) i->havuz = std::make_shared<IsciHavuzu>(std::max<std::size_t>(iscilerle.isci, 1), iscilerle.butce);
    return IstemciGovdesi::baslat(std::move(i));
}

void IstemciGovdesi::kapat(Err neden, CerceveKusuru kusur) {
    // The pending calls leave the table with the close, under `mu`, so that
    // the table is empty from then on; they are told after the closing
    // signal is set, so that a caller that gets `ErrKapali` sees it set.
    std::array<std::shared_ptr<YanitYuvasi>, MaksBekleyen> yuvalar;
    std::size_t adet = 0;
    {
        detail::KilitTut kilit(mu);
        if (kapali) return;
        kapali = true;
        kapanisNedeni = std::move(neden);
        kapanisKusuru = kusur;
        bekleyen.HepsiniCikar([&](std::shared_ptr<YanitYuvasi> y) { yuvalar[adet++] = std::move(y); });
    }
    // Outside `mu`: the signal's listeners may ask the connection why it
    // closed.
    cikis->Kur();
    // A slot has room for its one item, so these puts never wait.
    for (std::size_t k = 0; k < adet; ++k) yuvalar[k]->DeneKoy(yanit{std::string(), ErrKapali});
}

Err IstemciGovdesi::kapanisNedeniAl() const {
    detail::KilitTut kilit(mu);
    return kapanisNedeni;
}

CerceveKusuru IstemciGovdesi::kapanisKusuruAl() const {
    detail::KilitTut kilit(mu);
    return kapanisKusuru;
}

std::size_t IstemciGovdesi::isKuyruguUzunlugu() const { return havuz ? havuz->KuyrukUzunlugu() : 0; }

std::size_t IstemciGovdesi::isButcesiEnCok() const { return havuz ? havuz->EnCokBayt() : 0; }

std::size_t IstemciGovdesi::bekleyenSayisi() const {
    detail::KilitTut kilit(mu);
    return bekleyen.Boyut();
}

void IstemciGovdesi::bekleyenSil(std::int64_t id) {
    {
        detail::KilitTut kilit(mu);
        bekleyen.Cikar(id);
    }
    bosYer.Bosaldi();
}

namespace {

// Frames that wait together are written together, up to this many bytes in
// one write; a larger frame goes alone. Fewer system calls under load, and
// no frame is ever split across writes by choice.
constexpr std::size_t maksTopluYazma = 256 * 1024;
// The buffer that joins them is kept between writes up to this size only,
// so that an idle connection holds no large buffer.
constexpr std::size_t tutulanTopluTampon = 16 * 1024;

// The exception being handled as the error that closes the connection:
// ENOMEM for a failed allocation, otherwise "<akis> istisna firlatti: what".
Err istisnaHatasi(const char* akis) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return SistemHatasi(ENOMEM);
    } catch (const std::exception& e) {
        return MetinHatasi(std::string(akis) + " istisna firlatti: " + e.what());
    } catch (...) {
        return MetinHatasi(std::string(akis) + " istisna firlatti");
    }
}

}  // namespace

void IstemciGovdesi::yazDongusu() {
    struct Son {
        Sinyal& s;
        ~Son() { s.Kur(); }
    } son{*yazmaBitti};
    std::vector<std::string> parti;
    parti.reserve(GidenKuyruk::kapasite);
    std::string toplu;
    // Frames queued before the closing signal are still written: the queue is
    // looked at before the signal on every turn.
    while (giden.HepsiniAl(parti, maksTopluYazma, Vazgec{cikis.get(), nullptr, std::nullopt}) ==
           Bekleme::Hazir) {
        Err hata;
        try {
            std::string_view bayt = parti.front();
            if (parti.size() > 1) {
                toplu.clear();
                for (const std::string& c : parti) toplu += c;
                bayt = toplu;
            }
            hata = w->Yaz(bayt).second;
        } catch (...) {
            hata = istisnaHatasi("cikti akisi");  // the sink threw, or no memory to join the frames
        }
        parti.clear();
        if (toplu.capacity() > tutulanTopluTampon) std::string().swap(toplu);
        if (hata) {
            kapat(hata);
            return;
        }
    }
}

void IstemciGovdesi::yanitTeslim(Mesaj& m) {
    std::int64_t id = 0;
    if (!json::int64Coz(m.Id, id)) return;  // an id we never hand out: dropped
    std::shared_ptr<YanitYuvasi> yuva;
    {
        detail::KilitTut kilit(mu);
        yuva = bekleyen.Cikar(id);
    }
    if (!yuva) return;  // not pending (any more): dropped
    yuva->DeneKoy(yanit{std::move(m.Result), m.Error ? Err(m.Error) : Err()});
    bosYer.Bosaldi();
}

void IstemciGovdesi::isciyeVer(Mesaj& m) {
    const IsciHavuzu::Teslim t = havuz->Ver(m, [this] { return bekleyenSayisi() != 0; });
    if (t == IsciHavuzu::Teslim::Verildi) return;
    // Waiting for room here would hold back the response that call waits
    // for, perhaps behind this very request; with no worker to be had,
    // nothing would ever answer it. Either way the peer gets a refusal it
    // can act on. On this thread the reply waits for room if need be.
    static const auto mesgul =
        std::make_shared<const Hata>(KodMesgul, "mesgul: islenmeyi bekleyen istekler sinirda; yeniden deneyin");
    static const auto iplikYok =
        std::make_shared<const Hata>(KodMesgul, "mesgul: istegi isleyecek iplik baslatilamadi; yeniden deneyin");
    yanitla(m.Id, {}, t == IsciHavuzu::Teslim::Dolu ? mesgul : iplikYok);
}

void IstemciGovdesi::okuDongusu() {
    const IsleyiciIpligi isleyiciIpligi(this);
    Err neden;
    CerceveKusuru kusur = CerceveKusuru::Yok;
    try {
        for (;;) {
            auto [m, hata] = Oku(*r, kusur);
            if (hata) {
                neden = std::move(hata);
                break;
            }
            if (m.Method.empty() && !m.Id.empty()) {
                yanitTeslim(m);
            } else if (havuz) {
                isciyeVer(m);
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
        // The source threw, or no memory for a body: the connection cannot go on.
        neden = istisnaHatasi("girdi akisi");
    }
    kapat(std::move(neden), kusur);
    if (havuz) havuz->Bitir();
}

void IstemciGovdesi::isciDongusu() {
    const IsleyiciIpligi isleyiciIpligi(this);
    havuz->Calis(isleyici);
}

}  // namespace protokol
