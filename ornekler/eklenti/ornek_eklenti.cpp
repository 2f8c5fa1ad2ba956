// An example plugin: speaks the protocol over its standard input and output.
//
//   tesmir/merhaba  -> {"protokol":2,"eklenti":"ornek"}, then the notification
//                      "olay" {"mesaj":"hazirim"}
//   yankila         -> its params, unchanged
//   hata_ver        -> the error object -32000 "istenen hata"
//   geri_cagir      -> calls the bridge's "kopru/ayar" and answers
//                      {"kopru": <what the bridge answered>}
//   yavas           -> "bitti" after 5 s, or, once the bridge cancels it
//                      ("$/cancelRequest"), the error object -32800
//   iptal_gordu     -> whether a "yavas" was cancelled so far
//   anything else   -> the error object -32601 "metot bulunamadi: <method>"
//
// Every request gets exactly one answer, by construction of the typed
// methods: a reply that cannot be sent as it is (an echo that escaping
// takes past the 4 MiB limit) goes out as the error object -32603 instead.
//
// It ends when its input ends. Standard output carries frames only; say
// anything else on standard error.

#include <protokol/yontemler.hpp>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace protokol;

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::puts("usage: ornek_eklenti\n"
                      "The example plugin: run it from a bridge, which speaks to it over stdin/stdout.\n"
                      "Its methods are listed at the top of its source.");
            return 0;
        }
        std::fprintf(stderr, "ornek_eklenti: unknown option %s (see --help)\n", argv[k]);
        return 2;
    }
#if defined(SIGPIPE)  // Windows has none: the write fails anyway
    ::signal(SIGPIPE, SIG_IGN);  // a gone bridge is a failed write, not a dead plugin
#endif

    // The handlers run on worker threads (the default of this Yeni), so
    // that "geri_cagir" can wait for the bridge's answer while the reader
    // thread reads it.
    auto iptalGoruldu = std::make_shared<std::atomic<bool>>(false);
    Yontemler y;
    y.Istek("tesmir/merhaba",
            [](const nlohmann::json&, IstekBaglami& b, Cevap c) {
                c.Sonuc(nlohmann::json{{"protokol", ProtokolSurumu}, {"eklenti", "ornek"}});
                b.Baglanti().Bildir("olay", nlohmann::json{{"mesaj", "hazirim"}});
            })
        .Istek("yankila",
               [](HamDeger p) {
                   if (p.metin.empty()) p.metin = "null";
                   return p;  // the params' own bytes, not copied
               })
        .Istek("geri_cagir",
               [](const nlohmann::json&, IstekBaglami& b) {
                   auto [ctx, iptal] = ZamanAsimiyla(b.Ctx(), std::chrono::seconds(5));
                   auto [ayar, hata] = b.Baglanti().Cagir(ctx, "kopru/ayar");
                   if (hata) throw Hata(KodIcHata, "kopru/ayar: " + hata.Error());
                   return HamDeger{"{\"kopru\":" + ayar + "}"};
               })
        .Istek("hata_ver", [](const nlohmann::json&) -> int { throw Hata(-32000, "istenen hata"); })
        .Istek("yavas",
               [iptalGoruldu](const nlohmann::json&, IstekBaglami& b) {
                   auto [ctx, iptal] = ZamanAsimiyla(b.Ctx(), std::chrono::seconds(5));
                   ctx.Bekle();
                   if (!b.Ctx().Bitti()) return std::string("bitti");
                   iptalGoruldu->store(true);
                   throw Hata(KodIptalEdildi, "iptal edildi");
               })
        .Istek("iptal_gordu", [iptalGoruldu](const nlohmann::json&) { return iptalGoruldu->load(); })
        .IptalKabul();
    auto i = Yeni(std::make_shared<FdKaynak>(0), std::make_shared<FdHedef>(1), std::move(y));
    i->Bitti().Bekle();  // the input ended (or was malformed)
    return 0;
}
