// Frames a request and reads it back through the installed library, and
// registers a typed method (the typed layer's target).
#include <protokol/yontemler.hpp>

#include <cstdio>
#include <memory>

int main() {
    protokol::Mesaj m;
    m.Id = "1";
    m.Method = "ping";
    auto [cerceve, err] = protokol::Cerceve(m);
    if (err) return 1;
    protokol::TamponluOkuyucu r(std::make_shared<protokol::BellekKaynak>(cerceve));
    auto [okunan, oErr] = protokol::Oku(r);
    if (oErr || okunan.Method != "ping") return 1;
    protokol::Yontemler y;
    y.Istek("ping", [](const nlohmann::json&) { return true; });
    std::printf("tuketici: %zu bytes framed and read back\n", cerceve.size());
    return 0;
}
