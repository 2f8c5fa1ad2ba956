// How the fixture plugin's output goes wrong.
#include "yazim_kusurlari.hpp"

#include <chrono>
#include <thread>

using namespace protokol;
using namespace std::chrono_literals;

namespace kusurlu {

// Rewrites every frame in `bayt` and hands the results to `ic_` as one write. Each frame must be
// whole and begin with the Content-Length header, since the offsets are computed from that.
std::pair<std::size_t, Err> YenidenCerceveleyen::Yaz(std::string_view bayt) {
    std::string cikti;
    for (std::string_view kalan = bayt; !kalan.empty();) {
        constexpr std::string_view onek = "Content-Length: ";
        const auto son = kalan.find("\r\n\r\n");
        // For "Content-Length: 2" the blank line is found at 17, so the digits are the one
        // character at 16 and the body starts at 21.
        const auto boy = std::stoul(std::string(kalan.substr(onek.size(), son - onek.size())));
        cikti += yeniden_(kalan.substr(son + 4, boy));
        kalan.remove_prefix(son + 4 + boy);
    }
    auto [n, hata] = ic_->Yaz(cikti);
    // The rewritten text may differ in length, so success reports the caller's own byte count.
    return {hata ? 0 : bayt.size(), hata};
}

namespace {

std::string cercevele(std::string_view govde) {
    return "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + std::string(govde);
}

}  // namespace

std::string lfIleCercevele(std::string_view govde) {
    return "Content-Length: " + std::to_string(govde.size()) + "\n\n" + std::string(govde);
}

std::string karakterleCercevele(std::string_view govde) {
    std::size_t karakter = 0;
    for (const char c : govde) karakter += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not a continuation byte
    return "Content-Length: " + std::to_string(karakter) + "\r\n\r\n" + std::string(govde);
}

std::string jsonrpcsizCercevele(std::string_view govde) {
    std::string g(govde);
    // 16 is the length of the member with its comma; any other spelling leaves the body unchanged.
    if (auto p = g.find("\"jsonrpc\":\"2.0\","); p != std::string::npos) g.erase(p, 16);
    return cercevele(g);
}

std::string kimlikDegistir(std::string_view govde, const std::function<std::string(const std::string&)>& yeni) {
    // The library writes a reply as {"jsonrpc":"2.0","id":ID,"result"|"error":...}.
    constexpr std::string_view onek = "{\"jsonrpc\":\"2.0\",\"id\":";
    if (govde.substr(0, onek.size()) != onek) return cercevele(govde);
    const std::size_t son = govde.find(',', onek.size());
    const std::string_view sonrasi = govde.substr(son);
    // A request has another member after its id, so it passes through unchanged.
    if (sonrasi.substr(0, 9) != ",\"result\"" && sonrasi.substr(0, 8) != ",\"error\"") return cercevele(govde);
    const std::string id(govde.substr(onek.size(), son - onek.size()));
    return cercevele(std::string(onek) + yeni(id) + std::string(sonrasi));
}

// Reports success at once, so a failure of `ic_` never reaches the writer.
std::pair<std::size_t, Err> TamponHedef::Yaz(std::string_view bayt) {
    std::lock_guard<std::mutex> k(mu_);
    tampon_ += bayt;
    return {bayt.size(), nullptr};
}

void TamponHedef::Bosalt() {
    std::lock_guard<std::mutex> k(mu_);
    ic_->Yaz(tampon_);
}

std::pair<std::size_t, Err> SatirTamponluHedef::Yaz(std::string_view bayt) {
    std::lock_guard<std::mutex> k(mu_);
    tampon_ += bayt;
    const auto lf = tampon_.rfind('\n');
    if (lf == std::string::npos) return {bayt.size(), nullptr};
    auto [n, hata] = ic_->Yaz(std::string_view(tampon_).substr(0, lf + 1));
    tampon_.erase(0, lf + 1);
    return {hata ? 0 : bayt.size(), hata};
}

void SatirTamponluHedef::Bosalt() {
    std::lock_guard<std::mutex> k(mu_);
    ic_->Yaz(tampon_);
    tampon_.clear();
}

std::mutex& ParcaKilidi() {
    static std::mutex mu;
    return mu;
}

void parcaParcaYaz(const Mesaj& m, bool kilitli) {
    static FdHedef cikti(1);
    // Deferred, so without `kilitli` the mutex is never taken.
    std::unique_lock<std::mutex> k(ParcaKilidi(), std::defer_lock);
    if (kilitli) k.lock();
    const std::string cerceve = Cerceve(m).first;
    const std::string_view c = cerceve;
    const std::size_t govde = c.find("\r\n\r\n") + 4;
    cikti.Yaz(c.substr(0, govde));
    // A 5000-byte body goes out as 4096 and then 904 bytes.
    for (std::size_t i = govde; i < c.size(); i += 4096) {
        std::this_thread::sleep_for(1us);
        cikti.Yaz(c.substr(i, 4096));
    }
}

void ikiYazimdaYaz(const Mesaj& m) {
    static FdHedef cikti(1);
    const std::string cerceve = Cerceve(m).first;
    const std::string_view c = cerceve;
    const std::size_t govde = c.find("\r\n\r\n") + 4;
    cikti.Yaz(c.substr(0, govde));
    cikti.Yaz(c.substr(govde));
}

// Keeps this write out of a pieced frame only when that frame was written with `kilitli`.
std::pair<std::size_t, Err> KilitliHedef::Yaz(std::string_view bayt) {
    std::lock_guard<std::mutex> k(ParcaKilidi());
    return ic_->Yaz(bayt);
}

}  // namespace kusurlu
