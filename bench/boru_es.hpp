// An echo peer of a connection over two OS pipes, on a thread of its own:
// it answers each request with its params. Shared by the benchmarks.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "protokol/protokol.hpp"

namespace bench {

struct BoruEs {
    int istekBoru[2];
    int cevapBoru[2];
    std::shared_ptr<protokol::Istemci> i;

    BoruEs() {
        using namespace protokol;
        if (::pipe(istekBoru) != 0 || ::pipe(cevapBoru) != 0) std::abort();
        const int okur = istekBoru[0], yazar = cevapBoru[1];
        std::thread([okur, yazar] {
            {
                TamponluOkuyucu r(std::make_shared<FdKaynak>(okur));
                FdHedef w(yazar);
                for (;;) {
                    auto [m, e] = Oku(r);
                    if (e) break;
                    Mesaj c;
                    c.Id = std::move(m.Id);
                    c.Result = m.Params.empty() ? "null" : std::move(m.Params);
                    if (w.Yaz(Cerceve(c).first).second) break;
                }
            }
            ::close(okur);
            ::close(yazar);  // the connection's reader sees the end of its input
        }).detach();
        i = Yeni(std::make_shared<FdKaynak>(cevapBoru[0]), std::make_shared<FdHedef>(istekBoru[1]));
    }
    ~BoruEs() {
        std::weak_ptr<protokol::Istemci> z = i;
        i->Kapat();
        i.reset();
        ::close(istekBoru[1]);  // the peer reads EOF, ends and closes its ends
        // The connection's threads let go once its reader has read the end.
        for (int k = 0; k < 5000 && !z.expired(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(cevapBoru[0]);
    }
    BoruEs(const BoruEs&) = delete;
    BoruEs& operator=(const BoruEs&) = delete;
};

}  // namespace bench
