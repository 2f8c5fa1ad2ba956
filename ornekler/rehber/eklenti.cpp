// A complete plugin: answers the handshake and "topla", over stdin/stdout.
#include <protokol/yontemler.hpp>

#include <cstdio>

using namespace protokol;

struct Toplam {
    double a, b;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Toplam, a, b)

int main(int argc, char**) {
    if (argc > 1) {  // a bridge runs it with no arguments
        std::puts("usage: rehber_eklenti   a plugin: run it from a bridge, which speaks to it over stdin/stdout");
        return 0;
    }
    // Every request gets exactly one answer: the library answers unknown
    // methods (-32601), params that are not {"a": number, "b": number}
    // (-32602) and a sum that overflows to infinity, which is no JSON
    // number (-32603).
    Yontemler y;
    y.Merhaba("toplayici");
    y.Istek("topla", [](const Toplam& t) { return t.a + t.b; });
    auto i = Yeni(std::make_shared<FdKaynak>(0), std::make_shared<FdHedef>(1), std::move(y));
    i->Bitti().Bekle();  // closes when the bridge closes our input
}
