#include "json/yazici.hpp"

#include <cmath>
#include <memory>

#include "json/metin.hpp"
#include "json/sayi.hpp"
#include "json/tarayici.hpp"
#include "protokol/deger.hpp"

namespace protokol::json {

namespace {

// Copies runs of the input between the white space it drops and the
// characters it escapes.
struct Sikistirici {
    static constexpr bool kacisla = true;
    std::string& cikti;
    const char* kopya;  // first input byte not yet copied
    void bosluk(const char* bas, const char* son) {
        cikti.append(kopya, static_cast<std::size_t>(bas - kopya));
        kopya = son;
    }
    void kacis(const char* p, std::size_t n, std::string_view yerine) {
        cikti.append(kopya, static_cast<std::size_t>(p - kopya));
        cikti.append(yerine);
        kopya = p + n;
    }
};

Err yaz(std::string& c, const nlohmann::json& j, int derinlik) {
    using T = nlohmann::json::value_t;
    switch (j.type()) {
        case T::null: c.append("null"); return {};
        case T::boolean: c.append(j.get<bool>() ? "true" : "false"); return {};
        case T::number_integer: tamsayiYaz(c, j.get<std::int64_t>()); return {};
        case T::number_unsigned: tamsayiYaz(c, j.get<std::uint64_t>()); return {};
        case T::number_float: {
            const double d = j.get<double>();
            if (!ondalikYaz(c, d))
                return yaziciHatasi(std::string("json: desteklenmeyen deger: ") +
                                    (std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf"));
            return {};
        }
        case T::string: metinYaz(c, j.get_ref<const std::string&>()); return {};
        case T::array: {
            if (derinlik >= maksDerinlik) return yaziciHatasi("json: cok derin ic ice deger");
            c.push_back('[');
            bool ilk = true;
            for (const auto& e : j) {
                if (!ilk) c.push_back(',');
                ilk = false;
                if (Err e2 = yaz(c, e, derinlik + 1)) return e2;
            }
            c.push_back(']');
            return {};
        }
        case T::object: {
            if (derinlik >= maksDerinlik) return yaziciHatasi("json: cok derin ic ice deger");
            c.push_back('{');
            bool ilk = true;
            for (const auto& [ad, e] : j.items()) {
                if (!ilk) c.push_back(',');
                ilk = false;
                metinYaz(c, ad);
                c.push_back(':');
                if (Err e2 = yaz(c, e, derinlik + 1)) return e2;
            }
            c.push_back('}');
            return {};
        }
        case T::binary: return yaziciHatasi("json: desteklenmeyen deger: ikili veri");
        case T::discarded: break;
    }
    return yaziciHatasi("json: desteklenmeyen deger: atilmis");
}

}  // namespace

Err yaziciHatasi(std::string metin) { return Err(std::make_shared<JSONHatasi>(std::move(metin))); }

Err hamYaz(std::string& cikti, std::string_view ham) {
    const char* son = ham.data() + ham.size();
    const char* p = boslukAtla(ham.data(), son);
    const std::size_t eski = cikti.size();
    Sikistirici s{cikti, p};
    Tur t;
    bool tam;
    p = degerAtla(p, son, 0, t, tam, s);
    if (p == nullptr || boslukAtla(p, son) != son) {
        cikti.resize(eski);
        return yaziciHatasi("json: ham metin tek bir gecerli JSON degeri degil");
    }
    cikti.append(s.kopya, static_cast<std::size_t>(p - s.kopya));
    return {};
}

Err degerYaz(std::string& cikti, const nlohmann::json& j) { return yaz(cikti, j, 0); }

}  // namespace protokol::json

namespace protokol {

Err Deger::Yaz(std::string& cikti) const {
    if (hata_) return hata_;
    if (json_ != nullptr) return json::degerYaz(cikti, *json_);
    if (hamVar_) return json::hamYaz(cikti, ham_);
    return {};
}

}  // namespace protokol
