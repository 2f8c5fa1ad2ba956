// What a mode found, beside its lines of text: each check, step or call as
// one JSON object on standard output (--json) and as one test case of a
// JUnit file (--junit FILE), for a CI to read.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ayarlar.hpp"
#include "yazici.hpp"

namespace eklenti_dene {

// How a check, a step or a call came out.
enum class Durum {
    Gecti,    // passed
    Kaldi,    // failed
    Uyari,    // passed, with a warning
    Atlandi,  // not run, for the reason given
};

// "pass", "fail", "warn" or "skip": the JSON's "status".
const char* durumAdi(Durum d);

// One check, step or call, as every report gives it.
struct Kayit {
    std::string ad;     // the check, the step ("line 2: cagir m"), the call
    Durum durum = Durum::Gecti;
    std::string neden;  // why it failed, warns or was skipped; empty when it passed
    std::string ipucu;  // the hint that goes with it, if any
    double saniye = 0;  // how long it took
};

// How long since `bas`, in seconds, for `Kayit::saniye`.
double gecenSaniye(std::chrono::steady_clock::time_point bas);

// Keeps a mode's records for the JUnit file and writes them as JSON lines.
// One per mode's run, on its main thread.
class Rapor {
public:
    // `kip`: the mode's name ("uygunluk", "betik"...; "cagri" for none).
    Rapor(const Ayarlar& a, Yazici& y, std::string kip);

    // Whether the mode's results go out as JSON lines instead of text.
    bool json() const noexcept { return json_; }

    // A record: kept for the JUnit file and, with --json, written as `j`
    // with its "status", "reason" and "hint" added (null when none).
    void ekle(const Kayit& k, nlohmann::json j = nlohmann::json::object());
    // A record for the JUnit file alone: one that a JSON line holds with others.
    void kaydet(const Kayit& k) { kayitlar_.push_back(k); }
    // A line of JSON (a summary, a notification), with --json only.
    void satir(const nlohmann::json& j);
    // PROGRAM could not be started, for `neden`: a test case in error.
    void baslamadi(const std::string& neden);

    // Writes the JUnit file, if one was asked for, and returns `kod`. A
    // file that cannot be written is said on standard error.
    int bitir(int kod);

private:
    const Ayarlar& a_;
    Yazici& y_;
    const std::string kip_;
    const bool json_;
    const std::chrono::steady_clock::time_point bas_;
    std::vector<Kayit> kayitlar_;
    std::string hata_;  // PROGRAM could not be started, why
};

// `j`'s members `"reason"` and `"hint"` from `neden` and `ipucu`, null when empty.
void nedenIpucu(nlohmann::json& j, const std::string& neden, const std::string& ipucu);

}  // namespace eklenti_dene
