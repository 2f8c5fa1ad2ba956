// A complete plugin: answers the handshake and "topla", over stdin/stdout.
#include <protokol/protokol.hpp>

#include <future>

using namespace protokol;

int main() {
    std::promise<Istemci*> hazir;  // the handler may run before Yeni returns
    auto isleyici = [b = hazir.get_future().share()](Mesaj m) {
        Istemci* i = b.get();
        if (m.Id.empty()) return;  // notifications need no answer
        // Every request gets exactly one answer. MutlakaYanitla sends the
        // error object -32603 when the reply cannot go as it is (a sum that
        // overflows to infinity is no JSON number).
        if (m.Method == "tesmir/merhaba") {
            i->MutlakaYanitla(m.Id, nlohmann::json{{"protokol", ProtokolSurumu}, {"eklenti", "toplayici"}});
        } else if (m.Method == "topla") {
            auto p = nlohmann::json::parse(m.Params, nullptr, false);
            if (p.is_object() && p["a"].is_number() && p["b"].is_number())
                i->MutlakaYanitla(m.Id, p["a"].get<double>() + p["b"].get<double>());
            else
                i->MutlakaYanitla(m.Id, {}, std::make_shared<Hata>(-32602, "a ve b sayi olmali"));
        } else {
            i->MutlakaYanitla(m.Id, {}, std::make_shared<Hata>(KodMetotYok, "metot bulunamadi"));
        }
    };
    auto i = Yeni(std::make_shared<FdKaynak>(0), std::make_shared<FdHedef>(1), isleyici);
    hazir.set_value(i.get());
    i->Bitti().Bekle();  // closes when the bridge closes our input
}
