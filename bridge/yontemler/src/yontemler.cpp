// Dispatch by method name, and the reply handle.
#include "protokol/yontemler.hpp"

#include <atomic>
#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "protokol/detay/kilit.hpp"

namespace protokol {

const Err ErrYanitlandi = MetinHatasi("protokol: istek zaten yanitlandi");

namespace detail {

// One request's answer, shared by its handles. Unanswered when the last
// handle goes: then it answers -32603 "yanit verilmedi", waiting for room in
// the outgoing queue if need be (a full queue refuses an answer made off the
// handler's threads, and nothing would answer it later).
struct CevapDurumu {
    CevapDurumu(std::weak_ptr<Istemci> i, std::string id, bool icGizle)
        : i(std::move(i)), id(std::move(id)), icGizle(icGizle) {}
    CevapDurumu(const CevapDurumu&) = delete;
    CevapDurumu& operator=(const CevapDurumu&) = delete;
    ~CevapDurumu() {
        if (durum.load() == acik) ver({}, std::make_shared<const Hata>(KodIcHata, "yanit verilmedi"), true);
        if (bitince) bitince();
    }

    // At most one answer goes: the one that moves `durum` from acik. With
    // `yerBekle` it waits for room until the connection closes.
    Err ver(const Deger& sonuc, std::shared_ptr<const Hata> hata, bool yerBekle = false) {
        int beklenen = acik;
        if (!durum.compare_exchange_strong(beklenen, veriliyor)) return ErrYanitlandi;
        auto baglanti = i.lock();
        Err e = !baglanti  ? ErrKapali
                : yerBekle ? baglanti->MutlakaYanitla(Baglam::Arka(), id, sonuc, std::move(hata))
                           : baglanti->MutlakaYanitla(id, sonuc, std::move(hata));
        // Refused for want of room off the handler's threads: it may be tried again.
        durum.store(e == ErrMesgul ? acik : verildi);
        return e;
    }

    static constexpr int acik = 0, veriliyor = 1, verildi = 2;
    const std::weak_ptr<Istemci> i;
    const std::string id;
    const bool icGizle;  // `IcHatalariGizle`: a to_json's exception goes as "ic hata"
    std::atomic<int> durum{acik};
    // Run once the last handle has gone: forgets the request's cancellation.
    std::function<void()> bitince;
};

// The registry as a connection runs it.
struct YontemDurumu {
    explicit YontemDurumu(Yontemler y) : YontemDurumu(std::move(y), IptalIle(Baglam::Arka())) {}
    YontemDurumu(Yontemler y, std::pair<Baglam, Iptal> ctx)
        : y(std::move(y)), kok(std::move(ctx.first)), kapaninca(std::move(ctx.second)) {}
    ~YontemDurumu() {
        if (bitti) bitti->Birak(kapaninca);
    }

    // Ends the handlers' context when the connection closes.
    struct Kapaninca final : Dinleyici {
        explicit Kapaninca(Iptal i) : iptal(std::move(i)) {}
        void Uyan() noexcept override { iptal(); }
        Iptal iptal;
    };

    // Bound to the connection before any message flows (`Baglayici`).
    void bagla(Istemci& baglanti) {
        i = baglanti.weak_from_this();
        bitti.emplace(baglanti.Bitti());
        if (!bitti->Dinle(kapaninca)) kapaninca.iptal();
    }

    void isle(Mesaj m) {
        auto baglanti = i.lock();
        // Read after the close (handed over late, or from a stream that
        // outlives it): nothing could answer it any more.
        if (!baglanti || bitti->Kurulu()) return;
        IstekBaglami b(std::move(baglanti), m.Method, m.Id, kok);
        if (b.Id().empty()) {
            bildirimIsle(m, b);
            return;
        }
        auto cevap = std::make_shared<CevapDurumu>(i, b.Id(), y.icHatalariGizle_);
        if (y.iptalKabul_) iptalEdilebilir(b, *cevap);
        auto it = y.istekler_.find(b.Metot());
        if (it == y.istekler_.end() && !y.bilinmeyenIstek_) {
            cevap->ver({}, std::make_shared<const Hata>(KodMetotYok, "metot bulunamadi: " + b.Metot()));
            return;
        }
        try {
            if (it != y.istekler_.end()) it->second(m.Params, b, Cevap(cevap));
            else y.bilinmeyenIstek_(m, b, Cevap(cevap));
        } catch (const Hata& h) {
            cevap->ver({}, std::make_shared<const Hata>(h));
        } catch (const std::exception& e) {
            cevap->ver({}, std::make_shared<const Hata>(KodIcHata, y.icHatalariGizle_ ? "ic hata" : istisnaMetni(e)));
        } catch (...) {
            cevap->ver({}, std::make_shared<const Hata>(KodIcHata, "ic hata"));
        }
    }

    // The request's context becomes its own, which "$/cancelRequest" for its
    // id ends, until its answer has gone.
    void iptalEdilebilir(IstekBaglami& b, CevapDurumu& cevap) PROTOKOL_TUTMADAN(iptalMu) {
        auto [ctx, iptal] = IptalIle(kok);
        std::string anahtar = idAnahtari(b.Id());
        {
            detail::KilitTut kilit(iptalMu);
            iptaller.insert_or_assign(anahtar, iptal);
        }
        b.ctx_ = std::move(ctx);
        cevap.bitince = [ben = ben, anahtar = std::move(anahtar)] {
            if (auto d = ben.lock()) {
                detail::KilitTut kilit(d->iptalMu);
                d->iptaller.erase(anahtar);
            }
        };
    }

    // An id as one text whatever its spelling: 7, "a" (compact JSON).
    static std::string idAnahtari(const std::string& ham) {
        auto j = nlohmann::json::parse(ham, nullptr, false);
        return j.is_discarded() ? ham : j.dump();
    }

    bool iptalIsle(const Mesaj& m) PROTOKOL_TUTMADAN(iptalMu) {
        if (!y.iptalKabul_ || m.Method != "$/cancelRequest") return false;
        auto p = nlohmann::json::parse(m.Params, nullptr, false);
        if (!p.is_object() || !p.contains("id")) return true;
        std::optional<Iptal> iptal;
        {
            detail::KilitTut kilit(iptalMu);
            if (auto it = iptaller.find(p["id"].dump()); it != iptaller.end()) iptal = it->second;
        }
        if (iptal) (*iptal)();
        return true;
    }

    void bildirimIsle(Mesaj& m, IstekBaglami& b) {
        if (iptalIsle(m)) return;
        // A notification has nobody to tell of a failure: the handler's
        // exception ends with it, as the connection does with any handler's.
        if (auto it = y.bildirimler_.find(b.Metot()); it != y.bildirimler_.end()) it->second(m.Params, b);
        else if (y.bilinmeyenBildirim_) y.bilinmeyenBildirim_(m, b);
    }

    const Yontemler y;
    std::weak_ptr<Istemci> i;              // written by `bagla`, before the connection's threads start
    std::optional<BeklemeTutamagi> bitti;  // idem
    Baglam kok;                           // ends when the connection closes
    Kapaninca kapaninca;
    std::weak_ptr<YontemDurumu> ben;      // set right after construction
    // The requests being handled that "$/cancelRequest" may end, by id. An
    // entry may hold the last reference to its request's context, which
    // then lets go of `kok`'s signal under `iptalMu` as the entry goes: the
    // lock order is in belgeler/mimari.md, "Lock order".
    Kilit iptalMu;
    std::map<std::string, Iptal> iptaller PROTOKOL_KORUR(iptalMu);
};

}  // namespace detail

Err Cevap::Sonuc(const Deger& sonuc) { return d_ ? d_->ver(sonuc, nullptr) : ErrYanitlandi; }

Err Cevap::HataIle(std::shared_ptr<const Hata> hata) {
    return d_ ? d_->ver({}, std::move(hata)) : ErrYanitlandi;
}

Err Cevap::kodlanamadi(const std::exception& e) {
    if (!d_) return ErrYanitlandi;
    std::string neden = "json: " + detail::istisnaMetni(e);
    Err gitti = HataIle(KodIcHata, d_->icGizle ? "ic hata" : "yanit gonderilemedi: " + neden);
    if (gitti == ErrKapali || gitti == ErrMesgul || gitti == ErrYanitlandi) return gitti;
    return Err(std::make_shared<JSONHatasi>(std::move(neden)));
}

bool Cevap::Verildi() const noexcept { return !d_ || d_->durum.load() == detail::CevapDurumu::verildi; }

Yontemler& Yontemler::Merhaba(std::string eklentiAdi) {
    return Istek("tesmir/merhaba", [ad = std::move(eklentiAdi)](const nlohmann::json& p) {
        if (!p.is_object() || !p.contains("protokol") || !p["protokol"].is_number_integer())
            throw Hata(-32602, "gecersiz params: \"protokol\" tamsayi olmali");
        // The bridge compares the versions and refuses ours if it must.
        return nlohmann::json{{"protokol", ProtokolSurumu}, {"eklenti", ad}};
    });
}

std::shared_ptr<Istemci> Yeni(std::shared_ptr<Kaynak> r, std::shared_ptr<Hedef> w, Yontemler y,
                              std::optional<Iscilerle> iscilerle) {
    auto d = std::make_shared<detail::YontemDurumu>(std::move(y));
    d->ben = d;
    Baglayici baglayici = [d](Istemci& i) -> Isleyici {
        d->bagla(i);
        return [d](Mesaj m) { d->isle(std::move(m)); };
    };
    return iscilerle ? Yeni(std::move(r), std::move(w), std::move(baglayici), *iscilerle)
                     : Yeni(std::move(r), std::move(w), std::move(baglayici));
}

}  // namespace protokol
