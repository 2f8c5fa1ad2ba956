#include "json/yazici.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "json/metin.hpp"
#include "json/sayi.hpp"
#include "json/tarayici.hpp"
#include "protokol/deger.hpp"

namespace protokol::json {

namespace {

// Copies runs of the input between the white space it drops and the
// characters it escapes.
struct Sikistirici {
    static constexpr bool duyar = true;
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

// Writes one value that is neither an array nor an object.
Err tekYaz(std::string& c, const nlohmann::json& j) {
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
        case T::binary: return yaziciHatasi("json: desteklenmeyen deger: ikili veri");
        case T::array:
        case T::object:
        case T::discarded: break;
    }
    return yaziciHatasi("json: desteklenmeyen deger: atilmis");
}

// Writes `kok` without recursion, like the scanner: the open arrays and
// objects wait on a heap stack, so no depth up to the limit can exhaust the
// thread's stack.
Err yaz(std::string& c, const nlohmann::json& kok) {
    struct Acik {
        const nlohmann::json* j;
        nlohmann::json::const_iterator sonraki;  // its next element to write
    };
    std::vector<Acik> acik;
    const nlohmann::json* j = &kok;
    for (;;) {
        if (j->is_array() || j->is_object()) {
            if (acik.size() >= static_cast<std::size_t>(maksDerinlik))
                return yaziciHatasi("json: cok derin ic ice deger");
            c.push_back(j->is_array() ? '[' : '{');
            if (acik.capacity() == 0) acik.reserve(16);  // one allocation for the usual depths
            acik.push_back({j, j->cbegin()});
        } else if (Err e = tekYaz(c, *j)) {
            return e;
        }
        // Close the containers that have ended, then go to the next element.
        for (;;) {
            if (acik.empty()) return {};
            Acik& a = acik.back();
            if (a.sonraki == a.j->cend()) {
                c.push_back(a.j->is_array() ? ']' : '}');
                acik.pop_back();
                continue;
            }
            if (a.sonraki != a.j->cbegin()) c.push_back(',');
            if (a.j->is_object()) {
                metinYaz(c, a.sonraki.key());
                c.push_back(':');
            }
            j = &*a.sonraki;
            ++a.sonraki;
            break;
        }
    }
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

Err degerYaz(std::string& cikti, const nlohmann::json& j) { return yaz(cikti, j); }

}  // namespace protokol::json

namespace protokol {

Err Deger::Yaz(std::string& cikti) const {
    if (hata_) return hata_;
    if (json_ != nullptr) return json::degerYaz(cikti, *json_);
    if (hamVar_) return json::hamYaz(cikti, ham_);
    return {};
}

}  // namespace protokol
