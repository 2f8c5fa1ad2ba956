// The plugin's output as the host reads it (POSIX): bytes as they come,
// and once it is cut, the end at once, though the pipe's write end is
// still open (held by a process that escaped the host).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <utility>

#include "sahip_akis.hpp"

namespace barindirici_test {
namespace {

using namespace std::chrono_literals;
using protokol::Err;
using protokol::detail::SahipKaynak;

// A pipe whose write end the test holds, and a source over its read end.
struct Boru {
    Boru() {
        int p[2];
        EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
        kaynak = std::make_shared<SahipKaynak>(p[0]);
        yazan = p[1];
    }
    ~Boru() { yazanKapat(); }
    void yaz(const std::string& s) { EXPECT_EQ(::write(yazan, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void yazanKapat() {
        if (yazan >= 0) ::close(yazan);
        yazan = -1;
    }
    std::shared_ptr<SahipKaynak> kaynak;
    int yazan = -1;
};

std::pair<std::string, Err> oku(SahipKaynak& k) {
    char t[16];
    auto [n, e] = k.Oku(t);
    return {std::string(t, n), e};
}

// A read waiting for bytes ends with what ends the wait.
TEST(SahipKaynak, BekleyenOkumaBaytlaKapanislaVeKesmeyleBiter) {
    enum class Ne { Bayt, YazanKapanir, Kes };
    struct Durum {
        const char* ad;
        Ne ne;
        std::string bayt;
        Err hata;
    };
    const Durum durumlar[] = {
        {"bytes come", Ne::Bayt, "abc", Err()},
        {"the write end closes", Ne::YazanKapanir, "", protokol::ErrAkisSonu},
        {"it is cut, the write end still open", Ne::Kes, "", protokol::ErrAkisSonu},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        Boru b;
        auto okuma = std::async(std::launch::async, [k = b.kaynak] { return oku(*k); });
        // A read with nothing to read waits.
        EXPECT_EQ(okuma.wait_for(20ms), std::future_status::timeout);
        if (d.ne == Ne::Bayt) b.yaz(d.bayt);
        if (d.ne == Ne::YazanKapanir) b.yazanKapat();
        if (d.ne == Ne::Kes) b.kaynak->Kes();
        const bool bitti = okuma.wait_for(10s) == std::future_status::ready;
        if (!bitti) b.yazanKapat();  // ends a read that nothing else ended, for the test to go on
        ASSERT_TRUE(bitti) << "the read still waits";
        const auto [bayt, hata] = okuma.get();
        EXPECT_EQ(bayt, d.bayt);
        EXPECT_EQ(hata, d.hata);
    }
}

// Bytes already there are read as they are, a buffer's worth at a time;
// once cut, none is read any more, and every read tells the end.
TEST(SahipKaynak, KesildiktenSonraHicOkunmaz) {
    Boru b;
    b.yaz("0123456789abcdefXYZ");
    EXPECT_EQ(oku(*b.kaynak), std::make_pair(std::string("0123456789abcdef"), Err()));
    EXPECT_EQ(oku(*b.kaynak), std::make_pair(std::string("XYZ"), Err()));
    b.yaz("sonra");
    b.kaynak->Kes();
    b.kaynak->Kes();  // any number of times
    for (int k = 0; k < 2; ++k) EXPECT_EQ(oku(*b.kaynak), std::make_pair(std::string(), protokol::ErrAkisSonu));
}

// What the source holds beside the pipe's read end no child inherits; on
// Linux it holds nothing beside it, before the cut or after: an idle
// plugin costs the bridge no descriptor for it.
TEST(SahipKaynak, TanimlayicilariCocuklaraGecmez) {
    auto acik = [] {
        std::set<int> fdler;
        for (int fd = 0; fd < 4096; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) fdler.insert(fd);
        return fdler;
    };
    const std::set<int> once = acik();
    Boru b;
    for (const char* an : {"before the cut", "after it"}) {
        SCOPED_TRACE(an);
        std::set<int> yeniler;
        for (int fd : acik())
            if (once.count(fd) == 0 && fd != b.yazan) yeniler.insert(fd);
#if defined(__linux__)
        EXPECT_EQ(yeniler.size(), 1u);  // the pipe's read end
#else
        EXPECT_EQ(yeniler.size(), 3u);  // and the wake-up pipe
#endif
        for (int fd : yeniler) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
        b.kaynak->Kes();
    }
}

}  // namespace
}  // namespace barindirici_test
