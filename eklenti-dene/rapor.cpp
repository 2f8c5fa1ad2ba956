/*
 * Turns a mode's records into JSON lines, written as they come, and into one JUnit document, built
 * as a string when the run ends. `ekle` keeps a record in `kayitlar_` and passes its JSON to
 * `satir`; `bitir` reads the kept records, so what is added after it does not reach the file.
 * Names and reasons in that document go through `xml`, which relies on `utf8Boyu` to tell whole
 * characters from broken bytes.
 */
#include "rapor.hpp"

#include <cstdio>

namespace eklenti_dene {

namespace {

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is
// not one (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8Boyu(std::string_view s) {
    // `s` must hold at least one byte, as `b(0)` is read unchecked; the cast keeps bytes from 0x80
    // up positive where char is signed.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    std::size_t n = 0;
    unsigned enAz = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, enAz = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, enAz = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, enAz = 0x10000;
    else return 0;
    if (s.size() < n) return 0;
    // The mask keeps the lead byte's payload bits: E2 82 AC has n = 3, so 0xE2 & 0x0F gives 2,
    // then 0x82, then 0x20AC.
    unsigned kod = c & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        kod = (kod << 6) | (b(i) & 0x3F);
    }
    // `enAz` catches what the lead byte cannot: E0 80 AF decodes to 0x2F, below 0x800, so it is
    // refused as overlong.
    if (kod < enAz || kod > 0x10FFFF || (kod >= 0xD800 && kod <= 0xDFFF)) return 0;
    return n;
}

// Any bytes as XML text or an attribute's value: the five marks escaped,
// and what XML 1.0 cannot hold (controls, broken UTF-8) as "\xHH".
std::string xml(std::string_view s) {
    std::string o;
    o.reserve(s.size());
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s[0]);
        const std::size_t n = utf8Boyu(s);
        // One bad byte is consumed at a time, so reading resumes right after it: in C3 41 the
        // first becomes "\xC3" and the A is kept.
        if (n == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
            char h[8];
            std::snprintf(h, sizeof h, "\\x%02X", c);
            o += h;
            s.remove_prefix(1);
            continue;
        }
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&apos;"; break;
            // Written as references, since an XML parser turns a raw line break or tab in an
            // attribute into a space.
            case '\n': o += "&#10;"; break;
            case '\r': o += "&#13;"; break;
            case '\t': o += "&#9;"; break;
            default: o.append(s.substr(0, n));
        }
        s.remove_prefix(n);
    }
    return o;
}

std::string saniyeMetni(double s) {
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", s);
    return t;
}

}  // namespace

const char* durumAdi(Durum d) {
    switch (d) {
        case Durum::Gecti: return "pass";
        case Durum::Kaldi: return "fail";
        case Durum::Uyari: return "warn";
        case Durum::Atlandi: return "skip";
    }
    return "";
}

double gecenSaniye(std::chrono::steady_clock::time_point bas) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
}

void nedenIpucu(nlohmann::json& j, const std::string& neden, const std::string& ipucu) {
    j["reason"] = neden.empty() ? nlohmann::json() : nlohmann::json(neden);
    j["hint"] = ipucu.empty() ? nlohmann::json() : nlohmann::json(ipucu);
}

Rapor::Rapor(const Ayarlar& a, Yazici& y, std::string kip)
    : a_(a), y_(y), kip_(std::move(kip)), json_(a.json), bas_(std::chrono::steady_clock::now()) {}

void Rapor::ekle(const Kayit& k, nlohmann::json j) {
    kayitlar_.push_back(k);
    if (!json_) return;
    j["status"] = durumAdi(k.durum);
    nedenIpucu(j, k.neden, k.ipucu);
    satir(j);
}

void Rapor::satir(const nlohmann::json& j) {
    // `replace` puts U+FFFD for invalid UTF-8, where the default handler would throw on such bytes
    // in a plugin's text.
    if (json_) y_.satir(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Rapor::baslamadi(const std::string& neden) { hata_ = neden; }

int Rapor::bitir(int kod) {
    if (a_.junit.empty()) return kod;
    std::size_t kalan = 0, atlanan = 0;
    for (const Kayit& k : kayitlar_) {
        kalan += k.durum == Durum::Kaldi;
        atlanan += k.durum == Durum::Atlandi;
    }
    // A failed start adds a test case of its own: with 3 records and `hata_` set, tests is 4 and
    // errors 1.
    const std::size_t n = kayitlar_.size() + (hata_.empty() ? 0 : 1);
    const std::string sinif = "eklenti-dene." + kip_;
    const std::string sayilar = " tests=\"" + std::to_string(n) + "\" failures=\"" + std::to_string(kalan) +
                                "\" errors=\"" + std::to_string(hata_.empty() ? 0 : 1) + "\" skipped=\"" +
                                std::to_string(atlanan) + "\" time=\"" + saniyeMetni(gecenSaniye(bas_)) + "\"";
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites name=\"eklenti-dene\"" + sayilar + ">\n";
    x += "  <testsuite name=\"" + xml("eklenti-dene " + kip_) + "\"" + sayilar + ">\n";
    std::string program;
    for (const auto& p : a_.program) program += (program.empty() ? "" : " ") + p;
    x += "    <properties>\n      <property name=\"program\" value=\"" + xml(program) + "\"/>\n    </properties>\n";
    if (!hata_.empty()) {
        x += "    <testcase classname=\"" + xml(sinif) + "\" name=\"start\" time=\"0.000\">\n";
        x += "      <error message=\"" + xml(hata_) + "\"/>\n    </testcase>\n";
    }
    for (const Kayit& k : kayitlar_) {
        x += "    <testcase classname=\"" + xml(sinif) + "\" name=\"" + xml(k.ad) + "\" time=\"" +
             saniyeMetni(k.saniye) + "\"";
        switch (k.durum) {
            // The element closes itself here, so `continue` moves to the next record past the
            // closing tag below.
            case Durum::Gecti: x += "/>\n"; continue;
            case Durum::Kaldi:
                // The hint is what to do: the message a CI shows first.
                x += ">\n      <failure message=\"" + xml(k.ipucu.empty() ? k.neden : k.ipucu) + "\" type=\"FAIL\">" +
                     xml(k.neden) + "</failure>\n";
                break;
            case Durum::Atlandi: x += ">\n      <skipped message=\"" + xml(k.neden) + "\"/>\n"; break;
            // A warning counts as neither failure nor skip, so the test case passes and its text
            // goes to system-out.
            case Durum::Uyari:
                x += ">\n      <system-out>" + xml("WARN: " + k.neden + (k.ipucu.empty() ? "" : "\nhint: " + k.ipucu)) +
                     "</system-out>\n";
                break;
        }
        x += "    </testcase>\n";
    }
    x += "  </testsuite>\n</testsuites>\n";
    // A failed write is reported but leaves `kod` as it was.
    if (std::string neden = y_.junitYaz(x); !neden.empty()) y_.hata(neden);
    return kod;
}

}  // namespace eklenti_dene
