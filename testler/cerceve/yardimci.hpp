// Helpers shared by the codec tests: byte sources with scripted behaviour,
// and small builders for frames and records.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protokol/akis.hpp"
#include "protokol/bellek_akis.hpp"
#include "protokol/cerceve.hpp"
#include "protokol/hata.hpp"
#include "protokol/mesaj.hpp"
#include "protokol/tamponlu_okuyucu.hpp"

namespace protokol {

// Lets GoogleTest show an error value by its text.
inline void PrintTo(const Err& e, std::ostream* o) { *o << e.Error(); }

}  // namespace protokol

namespace protokol::deneme {

// One answer of a scripted source: some bytes (maybe none) and an error
// (maybe none), given together in one read.
struct Parca {
    std::string bayt;
    Err hata;
};

// Answers each read with its next piece; a piece larger than the read's
// buffer is given over several reads, its error with the last of them.
// After the last piece every read gives `son`.
class SenaryoKaynak final : public Kaynak {
public:
    explicit SenaryoKaynak(std::vector<Parca> parcalar, Err son = ErrAkisSonu)
        : parcalar_(parcalar.begin(), parcalar.end()), son_(std::move(son)) {}

    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        ++okumaSayisi;
        if (parcalar_.empty()) return {0, son_};
        Parca& p = parcalar_.front();
        const std::size_t n = std::min(tampon.size(), p.bayt.size());
        std::memcpy(tampon.data(), p.bayt.data(), n);
        if (n < p.bayt.size()) {
            p.bayt.erase(0, n);
            return {n, {}};
        }
        Err hata = p.hata;
        parcalar_.pop_front();
        return {n, hata};
    }

    int okumaSayisi = 0;

private:
    std::deque<Parca> parcalar_;
    Err son_;
};

// Gives its bytes one per read, then the end of the stream.
class TekBaytKaynak final : public Kaynak {
public:
    explicit TekBaytKaynak(std::string bayt) : bayt_(std::move(bayt)) {}

    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        if (tampon.empty()) return {0, {}};
        if (konum_ == bayt_.size()) return {0, ErrAkisSonu};
        tampon[0] = bayt_[konum_++];
        return {1, {}};
    }

private:
    std::string bayt_;
    std::size_t konum_ = 0;
};

// Gives the byte `dolgu` without end and counts how many it gave.
class SonsuzKaynak final : public Kaynak {
public:
    explicit SonsuzKaynak(char dolgu) : dolgu_(dolgu) {}

    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        std::fill(tampon.begin(), tampon.end(), dolgu_);
        verilen += tampon.size();
        return {tampon.size(), {}};
    }

    std::size_t verilen = 0;

private:
    char dolgu_;
};

// Gives all its bytes in the first read; a later read fails the test, so a
// decoder that must not read on can be held to it.
class TekOkumaKaynak final : public Kaynak {
public:
    explicit TekOkumaKaynak(std::string bayt) : bayt_(std::move(bayt)) {}

    std::pair<std::size_t, Err> Oku(std::span<char> tampon) override {
        if (okundu_) {
            ADD_FAILURE() << "the source was read again after its " << bayt_.size() << " bytes";
            return {0, ErrAkisSonu};
        }
        okundu_ = true;
        EXPECT_GE(tampon.size(), bayt_.size()) << "the reader's buffer is too small for this source";
        const std::size_t n = std::min(tampon.size(), bayt_.size());
        std::memcpy(tampon.data(), bayt_.data(), n);
        return {n, {}};
    }

private:
    std::string bayt_;
    bool okundu_ = false;
};

// The frame of a given body: the header line announcing its length, the
// empty line and the body.
inline std::string govdeli(std::string_view govde) {
    return "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + std::string(govde);
}

// Everything still in the reader and its source, up to the first error.
inline std::string kalaniOku(TamponluOkuyucu& r) {
    std::string s;
    char t[700];
    for (;;) {
        auto [n, hata] = r.Oku(t);
        s.append(t, n);
        if (hata) return s;
    }
}

// A record written with named fields; the fields left out stay empty.
struct Kayit {
    std::string JSONRPC{};
    std::string Id{};
    std::string Method{};
    std::string Params{};
    std::string Result{};
    std::shared_ptr<const Hata> Error{};

    operator Mesaj() const { return Mesaj{JSONRPC, Id, Method, Params, Result, Error}; }
};

// Runs `is` on a new thread whose stack is only `boyut` bytes, and waits for
// it: work that recurses with the depth of its input fails there.
inline void kucukYigindaCalistir(const std::function<void()>& is, std::size_t boyut = 256 * 1024) {
    pthread_attr_t ozellik;
    ASSERT_EQ(pthread_attr_init(&ozellik), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&ozellik, boyut), 0);
    pthread_t t;
    void* (*baslat)(void*) = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &ozellik, baslat, const_cast<std::function<void()>*>(&is)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&ozellik);
}

inline std::shared_ptr<const Hata> hataYap(std::int64_t kod, std::string mesaj) {
    return std::make_shared<const Hata>(kod, std::move(mesaj));
}

// How a test reads: a source of the whole input at once or one byte per
// read, under a buffer of the given size.
struct Okuma {
    const char* ad;
    bool tekBayt;
    std::size_t boyut;
};

inline constexpr Okuma okumalar[] = {
    {"whole input, 4096-byte buffer", false, 4096},
    {"whole input, 16-byte buffer", false, 16},
    {"one byte per read, 4096-byte buffer", true, 4096},
    {"one byte per read, 16-byte buffer", true, 16},
};

inline TamponluOkuyucu okuyucuYap(const Okuma& o, std::string girdi) {
    std::shared_ptr<Kaynak> k;
    if (o.tekBayt)
        k = std::make_shared<TekBaytKaynak>(std::move(girdi));
    else
        k = std::make_shared<BellekKaynak>(std::move(girdi));
    return TamponluOkuyucu(std::move(k), o.boyut);
}

}  // namespace protokol::deneme
