#include "gozlem.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "metin.hpp"
#include "sorun.hpp"

namespace eklenti_dene {

using nlohmann::json;
using protokol::IzOlayi;

namespace {

constexpr std::size_t sonGovdeSayisi = 64;
constexpr std::size_t sonGovdeBoyu = 4096;  // enough for any reply the checks look into

// Each header line of a header block, its line ending included.
template <class F>
void satirlar(std::string_view baslik, F&& f) {
    while (!baslik.empty()) {
        const std::size_t lf = baslik.find('\n');
        const std::size_t n = lf == std::string_view::npos ? baslik.size() : lf + 1;
        f(baslik.substr(0, n));
        baslik.remove_prefix(n);
    }
}

bool harfsizBasliyor(std::string_view s, std::string_view on) {
    if (s.size() < on.size()) return false;
    for (std::size_t i = 0; i < on.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(on[i])))
            return false;
    return true;
}

// Where a frame's header begins inside `govde`, a body that is no JSON: a
// "Content-Length:" line ended by a bare LF (CR LF included), which no
// JSON text holds, inside a string or out of one.
std::optional<std::size_t> icBaslik(std::string_view govde) {
    constexpr std::string_view ad = "content-length:";
    for (std::size_t i = 0; i + ad.size() <= govde.size(); ++i) {
        if (!harfsizBasliyor(govde.substr(i), ad)) continue;
        std::size_t j = i + ad.size();
        while (j < govde.size() && (govde[j] == ' ' || govde[j] == '\t')) ++j;
        const std::size_t rakam = j;
        while (j < govde.size() && std::isdigit(static_cast<unsigned char>(govde[j]))) ++j;
        if (j == rakam) continue;
        if (j < govde.size() && govde[j] == '\r') ++j;
        if (j < govde.size() && govde[j] == '\n') return i;
    }
    return std::nullopt;
}

// Whether `govde`, no JSON, is the start of a JSON text cut short: the
// reader ran out of bytes inside it.
bool kesik(std::string_view govde) {
    try {
        [[maybe_unused]] const json j = json::parse(govde);
    } catch (const json::parse_error& e) {
        return e.byte > govde.size();
    } catch (const json::exception&) {
    }
    return false;
}

// The whole number a mistyped id stands for: "7" or 7.0 for 7.
std::optional<std::int64_t> sayiOlarak(const json& id) {
    if (id.is_number_integer()) return id.get<std::int64_t>();
    if (id.is_number_float()) {
        const double d = id.get<double>();
        if (d >= -9e15 && d <= 9e15 && static_cast<double>(static_cast<std::int64_t>(d)) == d)
            return static_cast<std::int64_t>(d);
    }
    if (id.is_string()) {
        const std::string& s = id.get_ref<const std::string&>();
        const json n = json::parse(s, nullptr, false);
        if (!s.empty() && std::isdigit(static_cast<unsigned char>(s.back())) && n.is_number_integer())
            return n.get<std::int64_t>();
    }
    return std::nullopt;
}

std::string ms(Saat::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// A JSON id as text with its type: `1 (a number)`, `"1" (a string)`, `null`.
std::string idMetni(const std::string& hamId) {
    const json j = json::parse(hamId, nullptr, false);
    const std::string metin = kisalt(hamId, 60);
    if (j.is_string()) return metin + " (a string)";
    if (j.is_number()) return metin + " (a number)";
    if (j.is_boolean()) return metin + " (a boolean)";
    if (j.is_array()) return metin + " (an array)";
    if (j.is_object()) return metin + " (an object)";
    return metin;
}

}  // namespace

Bulgu Gozlemci::gor(const IzOlayi& o, Saat::time_point simdi, bool cagriBekliyor) {
    Bulgu b;
    if (o.yon == protokol::IzYonu::Giden) {
        // A request of ours: waiting for its reply from now on.
        if (o.tur != IzOlayi::Tur::Cerceve) return b;
        const json j = json::parse(o.bayt, nullptr, false);
        if (j.is_object() && j.contains("method") && j.contains("id") && j["id"].is_number_integer()) {
            const std::string metot = j["method"].is_string() ? j["method"].get<std::string>() : "";
            bekleyen_[j["id"].get<std::int64_t>()] = {metot, simdi, cagriBekliyor};
            g_.sonIstekler[metot] = j["id"].get<std::int64_t>();
        }
        return b;
    }
    switch (o.tur) {
        case IzOlayi::Tur::Son:
            g_.girdiBitti = true;
            break;
        case IzOlayi::Tur::CerceveDisi:
            if (!g_.cerceveDisi) {
                // The refused header block, up to its empty line: what
                // followed it in the same read is not part of the fault.
                std::string_view b = o.bayt;
                for (std::size_t bas = 0, lf; (lf = b.find('\n', bas)) != std::string_view::npos; bas = lf + 1) {
                    if (bas > 0 && b.find_first_not_of('\r', bas) == lf) {
                        b = b.substr(0, lf + 1);
                        break;
                    }
                }
                g_.cerceveDisi = std::string(b);
                g_.kusur = o.kusur;
            }
            break;
        case IzOlayi::Tur::Cerceve:
            g_.sonGovdeler.emplace_back(o.bayt.substr(0, sonGovdeBoyu));
            if (g_.sonGovdeler.size() > sonGovdeSayisi) g_.sonGovdeler.pop_front();
            basliklar(o, b);
            gelenGovde(o.bayt, simdi, cagriBekliyor, b);
            break;
    }
    return b;
}

void Gozlemci::basliklar(const IzOlayi& o, Bulgu& b) {
    satirlar(o.baslik, [&](std::string_view s) {
        const bool bos = s == "\r\n" || s == "\n" || s == "\r\r\n";
        const bool baslik = bos || harfsizBasliyor(s, "Content-Length:") || harfsizBasliyor(s, "Content-Type:");
        if (!baslik && !g_.yabanciSatir) {
            g_.yabanciSatir = std::string(s);
            b.uyarilar.push_back("a line that is no header came with a frame: " + alinti(kisalt(s, 60)) + " (" +
                                 ipucu::Gunluk + ")");
        }
        // A stray line's ending is its own: only the header lines' count.
        const bool crlf = s.size() >= 2 && s.substr(s.size() - 2) == "\r\n" &&
                          s.substr(0, s.size() - 2).find('\r') == std::string_view::npos;
        if (baslik && !crlf && !g_.crlfDisi) {
            g_.crlfDisi = std::string(o.baslik);
            b.uyarilar.push_back("header lines end with a bare LF instead of CR LF: " + alinti(kisalt(o.baslik, 60)) +
                                 " (" + ipucu::Crlf + ")");
        }
    });
}

void Gozlemci::gelenGovde(std::string_view govde, Saat::time_point simdi, bool cagriBekliyor, Bulgu& b) {
    const json j = json::parse(govde, nullptr, false);
    if (!j.is_object()) {
        // The connection refuses it; what the refusal does not tell is that
        // another frame began inside it.
        if (auto i = g_.arayaGirme ? std::nullopt : icBaslik(govde)) {
            // Its line, and the empty line after it if one follows.
            std::size_t son = govde.find('\n', *i) + 1;
            for (std::string_view bos : {"\r\n", "\n"}) {
                if (govde.substr(son).starts_with(bos)) {
                    son += bos.size();
                    break;
                }
            }
            const std::string_view baslik = govde.substr(*i, son - *i);
            g_.arayaGirme = "the replies interleaved: a body of " + std::to_string(govde.size()) +
                            " bytes holds another frame's header at byte " + std::to_string(*i) + ": " +
                            alinti(baslik);
        } else if (!g_.arayaGirme && !g_.kisaGovde && kesik(govde)) {
            // Cut short after text that is not ASCII: the length counted
            // fewer bytes than the body has, as a count of characters (or
            // of UTF-16 units) does.
            std::size_t karakter = 0;  // the characters among its bytes
            for (const char c : govde) karakter += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            if (karakter < govde.size()) {
                std::size_t son = govde.size() - std::min<std::size_t>(govde.size(), 24);
                while (son > 0 && (static_cast<unsigned char>(govde[son]) & 0xC0) == 0x80) --son;  // a character's start
                g_.kisaGovde = "a body of Content-Length " + std::to_string(govde.size()) +
                               " stops inside its JSON, after text that is not ASCII (those " +
                               std::to_string(govde.size()) + " bytes are " + std::to_string(karakter) +
                               " characters): its length looks counted in characters, not bytes; it ends " +
                               alinti(govde.substr(son));
            }
        }
        return;
    }
    const auto surum = j.find("jsonrpc");
    if ((surum == j.end() || *surum != "2.0") && !g_.jsonrpcsiz) {
        g_.jsonrpcsiz = kisalt(govde, 120);
        b.uyarilar.push_back("a message came without \"jsonrpc\": \"2.0\": " + *g_.jsonrpcsiz + " (" +
                             ipucu::Jsonrpc + ")");
    }
    if (j.contains("method")) return;  // a request or a notification of the plugin's
    g_.sonYanit = simdi;
    const auto id = j.find("id");
    const std::string hamId = id == j.end() ? "" : id->dump();
    if (id != j.end() && id->is_number_integer()) {
        if (auto it = bekleyen_.find(id->get<std::int64_t>()); it != bekleyen_.end()) {
            // Late: its call has returned (none waits now), or its wait has
            // passed since it was written (its call began before that).
            const auto gecen = simdi - it->second.gonderildi;
            const bool gec = (it->second.cagriyla && !cagriBekliyor) || gecen >= sure_;
            if (gec && !g_.gecYanit) {
                g_.gecYanit = "the reply to " + it->second.metot + " (id " + hamId + ") came when its wait of " +
                              ms(sure_) + " had ended, " + ms(gecen) +
                              " after it was written: if it was ready sooner, flush standard output after each message";
                b.uyarilar.push_back(*g_.gecYanit);
            }
            bekleyen_.erase(it);
            return;
        }
    }
    std::optional<std::int64_t> sahip;
    const std::string metin = yabanci(hamId, simdi, sahip);
    if (sahip) bekleyen_.erase(*sahip);  // that request will get no other reply
    const bool ilk = g_.yabanciIdSayisi++ == 0;
    if (ilk) g_.yabanciId = metin;
    b.yabanci = YabanciYanit{metin, sahip.has_value(), ilk};
}

std::string Gozlemci::yabanci(const std::string& hamId, Saat::time_point simdi,
                              std::optional<std::int64_t>& sahip) const {
    std::string s = hamId.empty() ? "a reply came without an id" : "a reply came under id " + idMetni(hamId);
    s += ", which matches no request";
    std::vector<std::int64_t> bekleyenler;  // still within their wait
    for (const auto& [id, istek] : bekleyen_)
        if (simdi - istek.gonderildi < sure_) bekleyenler.push_back(id);
    const json alinan = hamId.empty() ? json() : json::parse(hamId, nullptr, false);
    // No id, or null: the reply to a notification, or to a request the
    // plugin could not read; never any one request's.
    if (alinan.is_null()) return s + " (a notification must get no reply)";
    s += ": ";
    auto gonderilen = [&](std::int64_t id) {
        return bekleyen_.at(id).metot + ", sent under id " + std::to_string(id) + " (a number)";
    };
    if (auto n = sayiOlarak(alinan); n && bekleyen_.count(*n)) {
        if (simdi - bekleyen_.at(*n).gonderildi < sure_) sahip = *n;
        return s + "it looks like the reply to " + gonderilen(*n);
    }
    if (bekleyenler.size() == 1) {
        sahip = bekleyenler.front();
        return s + "the one waiting was " + gonderilen(bekleyenler.front());
    }
    if (bekleyenler.empty()) return s + "none was waiting";
    s += std::to_string(bekleyenler.size()) + " requests were waiting, under the ids (numbers)";
    for (std::size_t i = 0; i < bekleyenler.size() && i < 5; ++i) s.append(1, ' ').append(std::to_string(bekleyenler[i]));
    if (bekleyenler.size() > 5) s += " ...";
    return s;
}

}  // namespace eklenti_dene
