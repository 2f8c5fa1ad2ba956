// An example plugin: speaks the protocol over its standard input and output.
//
//   tesmir/merhaba  -> {"protokol":2,"eklenti":"ornek"}, then the notification
//                      "olay" {"mesaj":"hazirim"}
//   yankila         -> its params, unchanged
//   hata_ver        -> the error object -32000 "istenen hata"
//   geri_cagir      -> calls the bridge's "kopru/ayar" and answers
//                      {"kopru": <what the bridge answered>}
//   anything else   -> the error object -32601 "metot bulunamadi"
//
// The handler runs on worker threads (Iscilerle), so that "geri_cagir" can
// wait for the bridge's answer while the reader thread reads it, and a slow
// request does not hold up the others. Every request gets exactly one answer: a reply that cannot be sent as it
// is (an echo that escaping takes past the 4 MiB limit) goes out as the
// error object -32603 instead (MutlakaYanitla).
//
// It ends when its input ends. Standard output carries frames only; say
// anything else on standard error.
//
// Options for trying a bridge's failure paths: --surum N answers the
// handshake with protocol N; --bozuk writes a malformed frame and waits.
#include <protokol/protokol.hpp>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

using namespace protokol;

int main(int argc, char** argv) {
    std::int64_t surum = ProtokolSurumu;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--surum") == 0 && k + 1 < argc) {
            surum = std::stoll(argv[++k]);
        } else if (std::strcmp(argv[k], "--bozuk") == 0) {
            const char bozuk[] = "Content-Length: 3\r\n\r\n{x}";
            if (FdHedef(1).Yaz(bozuk).second) return 1;
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // until the bridge ends us
        } else {
            std::fprintf(stderr, "ornek_eklenti: unknown option %s\n", argv[k]);
            return 2;
        }
    }
#if defined(SIGPIPE)  // Windows has none: the write fails anyway
    ::signal(SIGPIPE, SIG_IGN);  // a gone bridge is a failed write, not a dead plugin
#endif

    // The handler needs the connection it belongs to, which exists only once
    // Yeni has returned; a frame may arrive before that, so the handler waits
    // for it.
    std::promise<Istemci*> baglanti;
    auto isleyici = [b = baglanti.get_future().share(), surum](Mesaj m) {
        Istemci* i = b.get();
        if (m.Id.empty()) return;  // a notification: nothing to answer
        if (m.Method == "tesmir/merhaba") {
            i->MutlakaYanitla(m.Id, nlohmann::json{{"protokol", surum}, {"eklenti", "ornek"}});
            i->Bildir("olay", nlohmann::json{{"mesaj", "hazirim"}});
        } else if (m.Method == "yankila") {
            i->MutlakaYanitla(m.Id, HamJSON{m.Params.empty() ? std::string_view("null") : std::string_view(m.Params)});
        } else if (m.Method == "geri_cagir") {
            auto [ctx, iptal] = ZamanAsimiyla(Baglam::Arka(), std::chrono::seconds(5));
            auto [ayar, hata] = i->Cagir(ctx, "kopru/ayar");
            iptal();
            if (hata)
                i->MutlakaYanitla(m.Id, {}, std::make_shared<Hata>(KodIcHata, "kopru/ayar: " + hata.Error()));
            else
                i->MutlakaYanitla(m.Id, HamJSON{"{\"kopru\":" + ayar + "}"});
        } else if (m.Method == "hata_ver") {
            i->MutlakaYanitla(m.Id, {}, std::make_shared<Hata>(-32000, "istenen hata"));
        } else {
            i->MutlakaYanitla(m.Id, {}, std::make_shared<Hata>(KodMetotYok, "metot bulunamadi: " + m.Method));
        }
    };
    auto i = Yeni(std::make_shared<FdKaynak>(0), std::make_shared<FdHedef>(1), isleyici, Iscilerle{});
    baglanti.set_value(i.get());
    i->Bitti().Bekle();  // the input ended (or was malformed)
    return 0;
}
