#include "govde.hpp"

#include <cstring>
#include <memory>
#include <optional>

#include "json/metin.hpp"
#include "json/sayi.hpp"
#include "json/tarayici.hpp"
#include "json/yazici.hpp"

namespace protokol {

namespace {

Err hamEkle(std::string& c, std::string_view ham, bool hazir) {
    if (!hazir) return json::hamYaz(c, ham);
    c.append(ham);
    return {};
}

}  // namespace

Err govdeYaz(std::string& c, const Mesaj& m, bool hamlarHazir) {
    c.append(R"({"jsonrpc":"2.0")");
    if (!m.Id.empty()) {
        c.append(R"(,"id":)");
        if (Err e = json::hamYaz(c, m.Id)) return e;
    }
    if (!m.Method.empty()) {
        c.append(R"(,"method":)");
        json::metinYaz(c, m.Method);
    }
    if (!m.Params.empty()) {
        c.append(R"(,"params":)");
        if (Err e = hamEkle(c, m.Params, hamlarHazir)) return e;
    }
    if (!m.Result.empty()) {
        c.append(R"(,"result":)");
        if (Err e = hamEkle(c, m.Result, hamlarHazir)) return e;
    }
    if (m.Error) {
        c.append(R"(,"error":{"code":)");
        json::tamsayiYaz(c, m.Error->Kod);
        c.append(R"(,"message":)");
        json::metinYaz(c, m.Error->Mesaj);
        c.push_back('}');
    }
    c.push_back('}');
    return {};
}

namespace {

using json::Tur;
using json::Uye;

// Text fields take a string; null leaves them as they are.
bool metinAl(const Uye& u, std::string& alan) {
    if (u.tur == Tur::Bos) return true;
    if (u.tur != Tur::Metin) return false;
    json::metinCoz(u.deger, alan);
    return true;
}

// The members of "error". A repeated "error" member decodes into the same
// record, as a later member overwrites an earlier one field by field.
bool hataCoz(const char* p, const char* son, Hata& h) {
    return json::nesneGez(p, son, 1, [&](const Uye& u) {
        if (json::adEsit(u.ad, "code")) {
            if (u.tur == Tur::Bos) return true;
            return u.tur == Tur::Sayi && u.tamsayi && json::tamsayiCoz(u.deger, h.Kod);
        }
        if (json::adEsit(u.ad, "message")) return metinAl(u, h.Mesaj);
        return true;
    }) != nullptr;
}

enum class Alan { Yok, Jsonrpc, Id, Method, Params, Result, Error };

Alan alanBul(std::string_view ad) {
    static constexpr std::pair<std::string_view, Alan> alanlar[] = {
        {"jsonrpc", Alan::Jsonrpc}, {"id", Alan::Id},         {"method", Alan::Method},
        {"params", Alan::Params},   {"result", Alan::Result}, {"error", Alan::Error},
    };
    for (const auto& [isim, alan] : alanlar)
        if (json::adEsit(ad, isim)) return alan;
    return Alan::Yok;
}

// Gives a raw text the body's buffer itself, with the text moved to its
// front: one memmove instead of an allocation and a copy.
void hamAta(std::string& alan, std::string_view deger, std::string& sahip) {
    const std::size_t bas = static_cast<std::size_t>(deger.data() - sahip.data());
    if (bas != 0) std::memmove(sahip.data(), sahip.data() + bas, deger.size());
    sahip.resize(deger.size());
    alan = std::move(sahip);
    sahip.clear();
}

}  // namespace

std::size_t bolmeNoktasi(std::string_view onEk) {
    const char* bas = onEk.data();
    const char* son = bas + onEk.size();
    const char* p = json::boslukAtla(bas, son);
    if (p == son || *p != '{') return 0;
    json::Sessiz c;
    p = json::boslukAtla(p + 1, son);
    for (;;) {
        if (p == son || *p != '"') return 0;
        p = json::metinAtla(p, son, c);
        if (p == nullptr) return 0;
        p = json::boslukAtla(p, son);
        if (p == son || *p != ':') return 0;
        p = json::boslukAtla(p + 1, son);
        if (p == son) return 0;  // the value's first byte is not here yet
        Tur t;
        bool tam;
        const char* sonra = json::degerAtla(p, son, 1, t, tam, c);
        // Cut or malformed: either way the decoder judges it whole.
        if (sonra == nullptr) return static_cast<std::size_t>(p - bas);
        p = json::boslukAtla(sonra, son);
        if (p == son || *p != ',') return 0;
        p = json::boslukAtla(p + 1, son);
    }
}

bool govdeCoz(std::string_view govde, Mesaj& m, std::string* sahip) { return govdeCoz({}, govde, m, sahip); }

bool govdeCoz(std::string_view onEk, std::string_view govde, Mesaj& m, std::string* sahip) {
    const std::string_view ilk = onEk.empty() ? govde : onEk;
    const char* son = ilk.data() + ilk.size();
    const char* p = json::boslukAtla(ilk.data(), son);
    if (p == son) return false;
    if (*p == 'n' && onEk.empty())
        return son - p >= 4 && std::string_view(p, 4) == "null" && json::boslukAtla(p + 4, son) == son;
    if (*p != '{') return false;  // any other value, well-formed or not, is refused
    json::Devam devam{govde.data(), govde.data() + govde.size()};

    // Raw texts are kept as views until the body has been read through:
    // a repeated member then costs no copy, and the largest may take over
    // the body's buffer.
    std::string_view id, params, result;
    bool idVar = false, paramsVar = false, resultVar = false;
    std::optional<Hata> hata;
    p = json::nesneGez(p, son, 0, [&](const Uye& u) {
        switch (alanBul(u.ad)) {
            case Alan::Jsonrpc: return metinAl(u, m.JSONRPC);
            case Alan::Id:
                id = u.deger;
                idVar = true;
                return true;
            case Alan::Method: return metinAl(u, m.Method);
            case Alan::Params:
                params = u.deger;
                paramsVar = true;
                return true;
            case Alan::Result:
                result = u.deger;
                resultVar = true;
                return true;
            case Alan::Error:
                if (u.tur == Tur::Bos) {
                    hata.reset();
                    return true;
                }
                if (u.tur != Tur::Nesne) return false;
                if (!hata) hata.emplace();
                return hataCoz(u.deger.data(), u.deger.data() + u.deger.size(), *hata);
            case Alan::Yok: return true;
        }
        return true;
    }, onEk.empty() ? nullptr : &devam);
    // A body in two pieces ends in the second, once the scan went on there.
    if (!onEk.empty()) {
        if (devam.bas != nullptr) return false;
        son = devam.son;
    }
    if (p == nullptr || json::boslukAtla(p, son) != son) return false;
    // At most one text fills more than half the body, and only that one may
    // take over the buffer; it goes last, after the others were copied out.
    struct Ham {
        std::string* alan;
        std::string_view deger;
        bool var;
    };
    Ham hamlar[] = {{&m.Id, id, idVar}, {&m.Params, params, paramsVar}, {&m.Result, result, resultVar}};
    Ham* buyuk = nullptr;
    for (Ham& h : hamlar) {
        if (!h.var) continue;
        if (sahip != nullptr && h.deger.size() > sahip->size() / 2)
            buyuk = &h;
        else
            h.alan->assign(h.deger);
    }
    if (buyuk != nullptr) hamAta(*buyuk->alan, buyuk->deger, *sahip);
    if (hata) m.Error = std::make_shared<const Hata>(std::move(*hata));
    return true;
}

}  // namespace protokol
