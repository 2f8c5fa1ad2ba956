// How the fixture plugin's output goes wrong: streams over its standard
// output that frame anew, rewrite ids, hold everything back, or write a
// frame in pieces.
#pragma once

#include <protokol/protokol.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kusurlu {

// Writes each frame the connection gives (one or more per write, each
// "Content-Length: N" CR LF CR LF and its body) as `yeniden` makes it of
// the body.
class YenidenCerceveleyen final : public protokol::Hedef {
public:
    using Cerceveleyici = std::function<std::string(std::string_view govde)>;
    YenidenCerceveleyen(std::shared_ptr<protokol::Hedef> ic, Cerceveleyici yeniden)
        : ic_(std::move(ic)), yeniden_(std::move(yeniden)) {}
    std::pair<std::size_t, protokol::Err> Yaz(std::string_view bayt) override;

private:
    std::shared_ptr<protokol::Hedef> ic_;
    Cerceveleyici yeniden_;
};

// `govde` framed with a bare LF after the header line and the empty line.
std::string lfIleCercevele(std::string_view govde);
// `govde` framed with a Content-Length that counts its characters (UTF-8
// code points) instead of its bytes.
std::string karakterleCercevele(std::string_view govde);
// `govde` without its "jsonrpc" member, framed as usual.
std::string jsonrpcsizCercevele(std::string_view govde);
// A reply's `govde` with its id replaced by what `yeni` makes of it (the id's
// JSON text); other messages as they are. Framed as usual.
std::string kimlikDegistir(std::string_view govde, const std::function<std::string(const std::string&)>& yeni);

// Keeps everything written until `Bosalt`, as a buffered standard output
// that is flushed only at exit.
class TamponHedef final : public protokol::Hedef {
public:
    explicit TamponHedef(std::shared_ptr<protokol::Hedef> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, protokol::Err> Yaz(std::string_view bayt) override;
    void Bosalt();

private:
    std::shared_ptr<protokol::Hedef> ic_;
    std::mutex mu_;
    std::string tampon_;
};

// Passes on what is written up to its last line feed and keeps the rest
// until more comes, as a line-buffered standard output does: a frame's
// header goes out, its body (which ends in no line feed) with the next
// frame's header.
class SatirTamponluHedef final : public protokol::Hedef {
public:
    explicit SatirTamponluHedef(std::shared_ptr<protokol::Hedef> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, protokol::Err> Yaz(std::string_view bayt) override;
    void Bosalt();  // what is left, as an exit flushes it

private:
    std::shared_ptr<protokol::Hedef> ic_;
    std::mutex mu_;
    std::string tampon_;
};

// Frames `m` and writes it to standard output as a plugin that puts out a
// header and its body in pieces might: a write for each, a pause before
// each piece of 4 KiB, in which another thread's write gets in unless
// `kilitli`, when the whole frame goes under `ParcaKilidi()`.
void parcaParcaYaz(const protokol::Mesaj& m, bool kilitli);
std::mutex& ParcaKilidi();
// Frames `m` and writes it to standard output in two writes, the header's
// and the body's, under no lock: as a plugin might that writes a header
// line, then its body, from any thread.
void ikiYazimdaYaz(const protokol::Mesaj& m);

// What the connection writes goes under `ParcaKilidi()` too.
class KilitliHedef final : public protokol::Hedef {
public:
    explicit KilitliHedef(std::shared_ptr<protokol::Hedef> ic) : ic_(std::move(ic)) {}
    std::pair<std::size_t, protokol::Err> Yaz(std::string_view bayt) override;

private:
    std::shared_ptr<protokol::Hedef> ic_;
};

}  // namespace kusurlu
