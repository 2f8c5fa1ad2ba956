/*
 * Turns the command line into a `Komut` ready to run, or into an exit status when help, the
 * version or an error ends the run first. CLI11 options write into one `Degerler`, shared by the
 * main command and its four modes; once parsing is over, `ayarla` copies the common settings into
 * `Ayarlar` and `modaOzgu` adds what the chosen mode needs. The helpers below report a fault as a
 * text and success as an empty string, so `komutSatiri` runs its steps in turn and prints the
 * first fault. PROGRAM and its arguments bypass the option parser: they are what CLI11 leaves
 * over, joined with whatever follows the first "--".
 */
#include "komut_satiri.hpp"

#include <CLI/CLI.hpp>

#include <protokol/protokol.hpp>

#include "denetimler.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace eklenti_dene {

namespace {

// Starts with a newline, so that appended to a text ending in one it is set off by an empty line.
constexpr const char* cikisDurumlari = R"(
Exit status: 0 when everything passed; 1 when the plugin failed (the
handshake, the call, a script step, a conformance check, or a call under
load); 2 when the command line is wrong, a file cannot be read, or PROGRAM
cannot be started. Every argument is checked before PROGRAM starts.

Warnings go to standard error, each a line starting "eklenti-dene: warning:",
as soon as they are seen: output that is no frame, header lines ended by a
bare LF, messages without "jsonrpc": "2.0", a reply under an id that matches
no request (with the id sent and the id received), a reply that came after
its wait had ended. In conformance mode the checks report them instead.)";

// PROGRAM on every mode's usage line, and MODE for what CLI11 calls a
// subcommand.
class Bicim final : public CLI::Formatter {
public:
    Bicim() { label("SUBCOMMAND", "MODE"); }
    // The generated usage text may end in a newline; one is taken off first, so that PROGRAM lands
    // on the usage line itself and not under it.
    std::string make_usage(const CLI::App* app, std::string ad) const override {
        std::string s = CLI::Formatter::make_usage(app, std::move(ad));
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s + " [--] PROGRAM [ARGS...]\n";
    }
};

// The values of every option of every mode, in one place: one mode runs,
// and an option given before the mode's name counts as well.
struct Degerler {
    // The help of --sure repeats this default in its text, so the two have to change together.
    long long sureMs = 5000;
    bool iz = false;
    std::string izDosyasi;
    std::size_t izSinir = protokol::Izci::VarsayilanSinir;
    std::vector<std::string> yanitla;
    // Not bound to an option directly: callbacks append to them, which lets the main command and a
    // mode both contribute.
    std::vector<std::string> oku, yaz;
    bool dosyalar = false;
    // Optional so that "not given" stays distinct from an explicit "all": `yalitimAyarla` refuses
    // --yalitim-yok with any --ag, even one that restricts nothing.
    std::optional<std::string> ag;
    bool yalitimYok = false, yalitimZorunlu = false;
    std::optional<std::string> metot, params, paramsDosyasi;
    std::string betik;
    // The options fill only its two counts; `modaOzgu` sets the method and the params from the
    // fields above.
    YukAyarlari yuk;
    bool json = false;
    std::string junit;
    UygunlukAyarlari uygunluk;
};

// A whole number within [en_az, en_cok], with a message that names the option.
CLI::Validator tamsayi(long long enAz, long long enCok, const std::string& birim) {
    // By CLI11's convention a validator returns an empty string to accept and a message to refuse.
    // The bounds are tested on a signed value before CLI11 converts the text, so a negative count
    // never reaches an unsigned field such as `izSinir`.
    return CLI::Validator(
        [=](std::string& s) -> std::string {
            std::size_t son = 0;
            long long n = 0;
            try {
                n = std::stoll(s, &son, 10);
            } catch (...) {
                // No non-empty text has size 0, so a text without digits, or a number too large
                // for `long long`, fails the test below and gets the same message as one out of
                // range.
                son = 0;
            }
            // `son` is where the number stopped: for "12x" it is 2 while the size is 3, so
            // trailing characters are refused and not dropped.
            if (s.empty() || son != s.size() || n < enAz || n > enCok)
                return "'" + s + "' is not a whole number of " + birim + " from " + std::to_string(enAz) + " to " +
                       std::to_string(enCok);
            return "";
        },
        birim);
}

// A file or folder to grant: it must exist, since a grant of one that does
// not is left out when the plugin starts.
CLI::Validator varOlanYol() {
    return CLI::Validator(
        [](std::string& s) -> std::string {
            if (s.empty()) return "the path is empty";
            // With an error code `exists` does not throw: a path that cannot be examined gives
            // false and is refused like a missing one.
            std::error_code e;
            if (!std::filesystem::exists(s, e))
                return "'" + s + "' does not exist: grant a file or folder that does (a bridge leaves it out)";
            return "";
        },
        "");
}

// --ag's value as `y.ag` and `y.portlar`; false when it is none of
// "none", "all" or TCP ports from 1 to 65535 separated by commas.
bool agCoz(const std::string& s, protokol::Yalitim& y) {
    using Ag = protokol::Yalitim::Ag;
    // The ports are cleared so that none from an earlier value remain beside a mode that has no
    // list.
    if (s == "none" || s == "all") {
        y.ag = s == "none" ? Ag::Yok : Ag::Serbest;
        y.portlar.clear();
        return true;
    }
    std::vector<std::uint16_t> portlar;
    // One pass per port. For "443,8080" the first comma is at 3, giving "443" and a next start of
    // 4; no further comma is found, so `virgul` becomes the size, 8, "8080" is taken and the loop
    // ends. For "443," the second pass yields an empty piece, which is refused.
    for (std::size_t bas = 0;;) {
        const std::size_t virgul = std::min(s.find(',', bas), s.size());
        const std::string parca = s.substr(bas, virgul - bas);
        // Five digits at most keep `stoi` from overflowing: the largest value that gets through is
        // 99999, which the range test then refuses. Signs and spaces fail here as well.
        if (parca.empty() || parca.size() > 5 || parca.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int port = std::stoi(parca);
        if (port < 1 || port > 65535) return false;
        // A repeated port is dropped, and the others keep the order in which they were given:
        // "80,443,80" becomes 80 and 443.
        if (std::find(portlar.begin(), portlar.end(), port) == portlar.end())
            portlar.push_back(static_cast<std::uint16_t>(port));
        if (virgul == s.size()) break;
        bas = virgul + 1;
    }
    // Written only after the whole list has been read, so a refusal leaves `y` as it was.
    y.ag = Ag::Portlar;
    y.portlar = std::move(portlar);
    return true;
}

// The options every mode has, and PROGRAM [ARGS...] after them.
void ortakSecenekler(CLI::App& k, Degerler& d) {
    // Called for the main command and again for each mode, with the same `d`, which is what lets a
    // common option stand before or after the mode's name. The options keep references into `d`,
    // so it must live until parsing is done.
    k.add_option("--sure", d.sureMs, "How long to wait for each answer, in milliseconds (default 5000)")
        ->check(tamsayi(1, 3600000, "milliseconds"));
    k.add_flag("--iz", d.iz, "Trace every frame both ways on standard error");
    k.add_option("--iz-dosyasi", d.izDosyasi, "Trace to FILE instead (implies --iz)")->type_name("FILE");
    k.add_option("--iz-sinir", d.izSinir, "Show at most N bytes of each body in the trace (default 1024)")
        ->check(tamsayi(16, protokol::MaksMesaj, "bytes"));
    k.add_option("--yanitla", d.yanitla,
                 "Answer the plugin's requests to METHOD with the JSON result; others get the error -32601")
        ->type_name("METHOD=JSON");
    k.add_flag("--json", d.json,
               "Results as JSON lines on standard output: one object per check, step or call, and a summary");
    k.add_option("--junit", d.junit, "Write the results to FILE as JUnit XML, a test case per check, step or call")
        ->type_name("FILE");
    // The plugin runs isolated as a bridge runs it; these grant what a
    // bridge's settings would. A grant given before the mode's name and one
    // after it both count.
    constexpr const char* grup = "Isolation (as a bridge runs the plugin)";
    // The option has no variable of its own; `each` runs for each value and appends it to
    // `yollar`. Binding the vector itself would let the main command and a mode each assign it,
    // and the grants of one could replace those of the other.
    const auto izin = [&](const char* ad, std::vector<std::string>& yollar, const char* tanim) {
        k.add_option(ad)
            ->description(tanim)
            ->type_name("PATH")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false)  // one PATH each time: PROGRAM is never taken for one
            ->check(varOlanYol())
            ->each([&yollar](const std::string& s) { yollar.push_back(s); })
            ->group(grup);
    };
    izin("--oku", d.oku,
         "Let the plugin read and run PATH, a file or a folder (repeatable); confines its files to the grants "
         "and the system's folders");
    izin("--yaz", d.yaz,
         "Let the plugin read and write in PATH, a file or a folder (repeatable); confines its files to the "
         "grants and the system's folders");
    k.add_flag("--dosyalar", d.dosyalar,
               "Confine its files to the system's folders, the grants and a private temporary folder (TMPDIR), "
               "even with no grant")
        ->group(grup);
    k.add_option("--ag", d.ag, "TCP: none, all (the default), or connecting to these ports only")
        ->type_name("none|all|PORT[,PORT...]")
        ->check(CLI::Validator(
            [](std::string& s) -> std::string {
                // A scratch value: this only tests the syntax. The result that counts is made
                // later by `yalitimAyarla`, from the text kept in `d.ag`.
                protokol::Yalitim y;
                if (agCoz(s, y)) return "";
                return "'" + s + "' is not none, all, or TCP ports from 1 to 65535 separated by commas (like 443,8080)";
            },
            ""))
        ->group(grup);
    k.add_flag("--yalitim-yok", d.yalitimYok,
               "No no-new-privileges and no Landlock domain, for a plugin that must reach other processes")
        ->group(grup);
    k.add_flag("--yalitim-zorunlu", d.yalitimZorunlu,
               "Fail the start when a layer of the isolation cannot be had, instead of reporting it")
        ->group(grup);
    // Parsing stops at the first word CLI11 does not know, and that word and all after it stay in
    // `remaining()`. Without this, an argument such as --verbose meant for the plugin would be
    // treated as one of the tool's.
    k.prefix_command();  // PROGRAM and its ARGS are the plugin's, not ours
}

// --cagir and its params, for the default mode and the load.
void cagriSecenekleri(CLI::App& k, Degerler& d, bool zorunlu) {
    // `zorunlu` is true for the load mode, which has nothing to do without a method; in the
    // default mode leaving --cagir out means a handshake and no call.
    auto* cagir = k.add_option("--cagir", d.metot, zorunlu ? "The method to call" : "Call METHOD after the handshake")
                      ->type_name("METHOD")
                      ->check([](const std::string& s) { return s.empty() ? std::string("the method name is empty") : ""; });
    if (zorunlu) cagir->required();
    auto* metin = k.add_option("--params", d.params, "The params of the call: one JSON value")->type_name("JSON");
    auto* dosya = k.add_option("--params-file", d.paramsDosyasi, "The params from FILE, or standard input for -")
                      ->type_name("FILE|-");
    // The params have one source at most, and either source makes sense only with a method to send
    // them to.
    metin->excludes(dosya);
    metin->needs(cagir);
    dosya->needs(cagir);
}

// The isolation: a bridge's defaults, with the grants given; an error line,
// empty when all is well. Checked here rather than by CLI11, since options
// may come before the mode's name as well as after it.
std::string yalitimAyarla(const Degerler& d, protokol::Yalitim& y) {
    // --yalitim-yok is refused beside an option that asks for confinement, since otherwise a grant
    // would be accepted and have no effect.
    if (d.yalitimYok) {
        if (!d.oku.empty() || !d.yaz.empty() || d.dosyalar || d.ag)
            return "--yalitim-yok turns off the Landlock domain that --oku, --yaz, --dosyalar and --ag confine "
                   "the plugin within: give one or the other";
        if (d.yalitimZorunlu)
            return "--yalitim-zorunlu requires the isolation that --yalitim-yok turns off: give one or the other";
        y.acik = false;
    }
    y.zorunlu = d.yalitimZorunlu;
    y.okunur = d.oku;
    y.yazilir = d.yaz;
    // Any grant confines the files: --oku with one folder sets both flags below, so the plugin has
    // that folder and the system's ones. The private temporary folder depends on --dosyalar alone
    // and is not implied by a grant.
    if (d.dosyalar || !y.okunur.empty() || !y.yazilir.empty()) {
        y.dosyalariSinirla = true;
        y.sistem = true;
    }
    y.geciciDizin = d.dosyalar;
    // Without --ag, `y` keeps the network settings it came with.
    if (d.ag && !agCoz(*d.ag, y)) return "--ag " + *d.ag + ": expected none, all or TCP ports";  // checked by CLI11 already
    return "";
}

// Fills `a` from the options of every mode; an error line, empty when all is well.
std::string ayarla(const Degerler& d, std::vector<std::string> program, Ayarlar& a) {
    a.sure = std::chrono::milliseconds(d.sureMs);
    // Naming a trace file is enough to turn the trace on.
    a.iz = d.iz || !d.izDosyasi.empty();
    a.izDosyasi = d.izDosyasi;
    a.izSinir = d.izSinir;
    a.json = d.json;
    a.junit = d.junit;
    for (const auto& y : d.yanitla) {
        // The split is at the first '=', so the JSON may hold others: topla="a=b" gives the method
        // topla and the result "a=b". A '=' in first place would leave the method empty and is
        // refused.
        const auto esit = y.find('=');
        if (esit == std::string::npos || esit == 0) return "--yanitla " + y + ": expected METHOD=JSON";
        const std::string metot = y.substr(0, esit), sonuc = y.substr(esit + 1);
        if (auto neden = jsonDenetle(sonuc, metot); !neden.empty()) return "--yanitla " + metot + ": " + neden;
        // When a method occurs more than once in the list, the last entry replaces the earlier
        // ones.
        a.yanitlar[metot] = sonuc;
    }
    if (std::string neden = yalitimAyarla(d, a.yalitim); !neden.empty()) return neden;
    a.program = std::move(program);
    // Tested last, so that a fault in an option's value is reported ahead of a missing PROGRAM.
    if (a.program.empty()) return "no PROGRAM given (see --help)";
    return "";
}

// The mode's settings beyond `Ayarlar`; an error line, empty when all is well.
std::string modaOzgu(Degerler& d, Komut& k) {
    // Must run after `ayarla`: the interactive mode turns the trace on in `k.ayarlar`, which
    // `ayarla` would overwrite from the options. A case that fails may leave `k` partly filled;
    // `komutSatiri` then drops it.
    switch (k.kip) {
        case Kip::Cagri: {
            // Without --cagir the method stays empty, which the default mode takes as no call.
            if (d.metot) k.cagri.metot = *d.metot;
            auto [p, neden] = paramsHazirla(d.params, d.paramsDosyasi, k.cagri.metot);
            k.cagri.params = std::move(p);
            return neden;
        }
        case Kip::Yuk: {
            // Copies the two counts; the method and the params, which have options of their own,
            // are set over the copy.
            k.yuk = d.yuk;
            k.yuk.metot = d.metot.value_or("");
            auto [p, neden] = paramsHazirla(d.params, d.paramsDosyasi, k.yuk.metot);
            k.yuk.params = std::move(p);
            return neden;
        }
        case Kip::Betik: {
            auto [metin, hata] = dosyaOku(d.betik);
            if (!hata.empty()) return hata;
            // The second argument is the name given for the script: "standard input" reads better
            // there than "-".
            auto [adimlar, neden] = betikOku(metin, d.betik == "-" ? "standard input" : d.betik);
            k.adimlar = std::move(adimlar);
            return neden;
        }
        case Kip::Etkilesim:
            // Set whatever the options say: in this mode the trace is always on.
            k.ayarlar.iz = true;
            return "";
        case Kip::Uygunluk:
            k.uygunluk = d.uygunluk;
            return "";
    }
    return "";
}

// A check's name, for --yalniz and --atla: one that is not is refused,
// naming those that are.
CLI::Validator denetimAdi() {
    return CLI::Validator(
        [](std::string& s) -> std::string {
            if (denetimBul(s) != nullptr) return "";
            std::string adlar;
            // Built from the table of checks, so a check added there appears in this message
            // without a change here.
            for (const Denetim& d : denetimler()) adlar += (adlar.empty() ? "" : ", ") + std::string(d.ad);
            return "'" + s + "' is no check; the checks are " + adlar;
        },
        "");
}

// The checks, a line each, for the conformance mode's help.
std::string denetimListesi() {
    std::string s = "The checks, in the order they run:\n";
    for (const Denetim& d : denetimler()) {
        std::string ad = d.ad;
        // Pads the name to 22 columns so that the descriptions line up. "buyuk-yanit" has 11
        // characters and gets 11 spaces; a name of 22 or more still gets one, by way of `ad.size()
        // + 1`, and pushes its description to the right.
        ad.resize(std::max<std::size_t>(ad.size() + 1, 22), ' ');
        s += "  " + ad + d.ne + "\n";
    }
    return s;
}

// The name of an option `arg` gives ("--iz-sinir" of "--iz-sinir=5"), or
// empty when it gives none.
std::string secenekAdi(const std::string& arg) {
    // A lone "-" is not an option. When there is no '=', `find` gives `npos` and `substr` returns
    // the whole argument.
    if (arg.size() < 2 || arg[0] != '-') return "";
    return arg.substr(0, arg.find('='));
}

// A mode: its help ends with the exit statuses, which all modes share.
CLI::App* kipEkle(CLI::App& app, const char* ad, const char* tanim, const std::string& aciklama) {
    // The main command owns the mode, so the pointer is good only as long as `app` lives. A mode
    // takes over settings such as the formatter when it is created, so those must be set on `app`
    // before this call.
    CLI::App* kip = app.add_subcommand(ad, tanim);
    kip->footer(aciklama + cikisDurumlari);
    kip->group("Modes");
    return kip;
}

}  // namespace

// Gives a `Komut` to run, or the status to exit with: the one CLI11 chooses after printing help or
// the version, or `Kullanim` after an error line through `y`. `argv` must hold at least the
// program's name, since the arguments are taken from its second entry on.
std::variant<Komut, int> komutSatiri(int argc, char** argv, Yazici& y) {
    Degerler d;
    CLI::App app(
        "Starts PROGRAM with ARGS (no shell) as a plugin, speaks the protocol with it over its standard\n"
        "input and output, runs the handshake and prints the plugin's name. With --cagir it then calls\n"
        "METHOD and prints the result. The plugin's notifications are printed as they come; its\n"
        "requests are answered (-32601 unless --yanitla says otherwise). Results go to standard output;\n"
        "a failure is one line on standard error, with a line of hint after it. The plugin runs isolated\n"
        "as a bridge runs it, and the report starts with a line of what holds (see Isolation). Each mode\n"
        "has its own --help.",
        "eklenti-dene");
    app.formatter(std::make_shared<Bicim>());  // before the modes, which take it over
    app.set_version_flag("--version",
                         std::string("eklenti-dene ") + EKLENTI_DENE_SURUMU + " (protocol " +
                             std::to_string(protokol::ProtokolSurumu) + ")",
                         "Print the version of eklenti-dene and of the protocol it speaks, and exit");
    // A path may start with '/': never an option, on Windows too (the
    // modes made below inherit this).
    app.allow_windows_style_options(false);
    app.footer(std::string("Examples:\n"
                           "  eklenti-dene ./my-plugin\n"
                           "  eklenti-dene --iz --cagir topla --params '{\"a\":2,\"b\":3}' ./my-plugin\n"
                           "  eklenti-dene --cagir topla --params-file big.json -- node plugin.js --verbose\n"
                           "  eklenti-dene uygunluk ./my-plugin\n") +
               cikisDurumlari);
    ortakSecenekler(app, d);
    cagriSecenekleri(app, d, false);

    auto* betik = kipEkle(app, "betik", "Run the steps of a script, PASS or FAIL for each",
        "Runs the steps of SCRIPT in order after the handshake. A PASS or FAIL line for each step and\n"
        "for the handshake (a hint under a failure the plugin can fix) and a summary go to standard output;\n"
        "a PROGRAM that cannot be started is one line on standard error.\n"
        "SCRIPT holds one JSON object per line (empty lines and lines starting with # are skipped):\n"
        "  {\"cagir\": METHOD, \"params\": JSON, \"sonuc\": JSON}   a call whose result must equal \"sonuc\"\n"
        "  {\"cagir\": METHOD, \"hata\": CODE}                    a call that must fail with error CODE\n"
        "  {\"cagir\": METHOD}                                  a call that must succeed\n"
        "  {\"bildir\": METHOD, \"params\": JSON}                 a notification\n"
        "Results are compared as JSON values: member order and spacing do not matter.\n\n"
        "Example:\n  eklenti-dene betik steps.jsonl -- node plugin.js\n");
    betik->add_option("SCRIPT", d.betik, "The script, or - for standard input")->required();
    ortakSecenekler(*betik, d);

    auto* yuk = kipEkle(app, "yuk", "Make many calls from concurrent callers and report the speed",
        "Makes N calls of METHOD from C concurrent callers after the handshake.\n"
        "The summary goes to standard output: calls made per second, the latency of the calls that\n"
        "were answered (with a result or an error), the failed calls by kind, and a hint. A failed\n"
        "handshake is one line and a hint on standard error. Progress goes to standard error: a line\n"
        "redrawn in place on a terminal, elsewhere a line every 2 seconds.\n"
        "The load stops early when the plugin answers nothing for the answer time (--sure): a call got\n"
        "no answer, and no reply of any call came while it waited. The calls not made are counted apart.\n"
        "Exit status 1 when any call failed or the load stopped early.\n\n"
        "Example:\n  eklenti-dene yuk --cagir yankila --params '[1]' -n 10000 -c 16 -- node plugin.js\n");
    cagriSecenekleri(*yuk, d, true);
    // The default in the help text is written by hand; the one in force is the initial value in
    // `YukAyarlari`.
    yuk->add_option("-n,--sayi", d.yuk.sayi, "How many calls (default 1000)")->check(tamsayi(1, 100000000, "calls"));
    // The upper bound is the protocol's own limit of pending calls, as each caller has one call
    // waiting at a time.
    yuk->add_option("-c,--eszamanli", d.yuk.eszamanli, "How many concurrent callers, at most 16 (default 4)")
        ->check(tamsayi(1, protokol::MaksBekleyen, "callers"));
    ortakSecenekler(*yuk, d);

    auto* uygunluk = kipEkle(app, "uygunluk", "Run the checks every plugin must pass",
        "Runs the checks that any plugin must pass, using what every plugin has (the handshake,\n"
        "unknown methods and notifications) and the echo \"yankila\" if it has one. Each check starts\n"
        "PROGRAM afresh. A PASS, FAIL, WARN or SKIP line for each check, with a one-line reason, a hint\n"
        "after a failure or a warning, and a summary go to standard output; a PROGRAM that cannot be\n"
        "started is one line on standard error.\n"
        "WARN does not fail the run. A check that needs what an earlier one found missing (an answer to\n"
        "the handshake, answers to unknown methods) is skipped, saying why, and fails the run; one that\n"
        "needs a method the plugin does not have is skipped, saying which, and fails nothing. The trace\n"
        "(--iz) shows each check's frames after a line naming the check.\n\n" +
        denetimListesi() +
        "\nExamples:\n  eklenti-dene uygunluk -- node plugin.js\n"
        "  eklenti-dene uygunluk --yalniz buyuk-yanit --junit checks.xml -- node plugin.js\n");
    // Works as `izin` does for the grants: each name is checked, then appended by the callback.
    const auto adlar = [&](const char* ad, std::vector<std::string>& hedef, const char* tanim) {
        uygunluk->add_option(ad)
            ->description(tanim)
            ->type_name("NAME")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false)  // one NAME each time: PROGRAM is never taken for one
            ->check(denetimAdi())
            ->each([&hedef](const std::string& s) { hedef.push_back(s); });
    };
    adlar("--yalniz", d.uygunluk.yalniz, "Run only the check NAME (repeatable)");
    adlar("--atla", d.uygunluk.atla, "Leave out the check NAME (repeatable)");
    ortakSecenekler(*uygunluk, d);

    auto* etkilesim = kipEkle(app, "etkilesim", "Call the plugin's methods from lines typed or read",
        "Runs the handshake, then reads standard input (a terminal or not) a line at a time:\n"
        "  METHOD [JSON]     a call, with the JSON as its params if given; its answer is printed\n"
        "  !METHOD [JSON]    a notification\n"
        "Empty lines and lines starting with # are skipped. The trace is on.\n"
        "At a terminal, Ctrl-C cancels the call under way (\"$/cancelRequest\" goes to the plugin, and its\n"
        "answer is still waited for; a second Ctrl-C stops waiting) instead of ending the session, and so\n"
        "does the line !$/cancelRequest typed while it waits, which goes out at once.\n"
        "Results and error answers go to standard output; the trace, warnings, calls left without an\n"
        "answer (with a hint) and lines not understood go to standard error. It ends at the end of\n"
        "standard input (Ctrl-D on a terminal) or when the plugin closes the connection. Exit status 1\n"
        "when a call failed; otherwise 2 when a line was not understood (the line is skipped, the\n"
        "session goes on).\n\n"
        "Example:\n  eklenti-dene etkilesim -- node plugin.js\n");
    ortakSecenekler(*etkilesim, d);

    // Everything after the first "--" is PROGRAM and its ARGS. CLI11 would
    // end a mode's options there and hand the rest to the main command,
    // out of the mode's reach: it never sees them.
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto ayrac = std::find(args.begin(), args.end(), "--");
    // Worked out before the erase below, which invalidates `ayrac`; the words after the separator
    // are copied out for the same reason.
    const bool ayracVar = ayrac != args.end();
    std::vector<std::string> sonra;
    if (ayracVar) sonra.assign(ayrac + 1, args.end());
    // Removes the separator too. Without one, `ayrac` is the end and nothing is erased.
    args.erase(ayrac, args.end());
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    // Help and version requests arrive as exceptions derived from `ParseError`, so their handlers
    // must come before the general one; otherwise --help would be reported as an error with status
    // 2.
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        y.hata(std::string(e.what()) + " (see --help)");
        return Kullanim;
    }

    Komut k;
    // With no mode on the command line the main command stays chosen, and the words left over are
    // read from it.
    CLI::App* secilen = &app;
    const std::pair<CLI::App*, Kip> kipler[] = {
        {betik, Kip::Betik}, {yuk, Kip::Yuk}, {uygunluk, Kip::Uygunluk}, {etkilesim, Kip::Etkilesim}};
    for (const auto& [alt, kip] : kipler) {
        if (alt->parsed()) {
            secilen = alt;
            k.kip = kip;
        }
    }
    // Only the chosen command's own leftovers count, since the parser stopped inside it.
    std::vector<std::string> program = secilen->remaining();
    // What CLI11 did not know ends the options: an option there is none of
    // this mode's (a PROGRAM named with a leading "-" goes after "--"). Said
    // after the values' own faults, which may have taken PROGRAM for one.
    std::string bilinmeyen;
    // Only the first word is looked at: once PROGRAM has been named, words starting with "-" are
    // its arguments. This must come before `program` is moved into `ayarla`.
    if (const std::string ad = program.empty() ? "" : secenekAdi(program.front()); !ad.empty()) {
        std::vector<std::string> baska;  // the modes that have it
        if (secilen != &app && app.get_option_no_throw(ad) != nullptr) baska.push_back("the default mode");
        for (const auto& [alt, kip] : kipler)
            if (alt != secilen && alt->get_option_no_throw(ad) != nullptr) baska.push_back(alt->get_name());
        bilinmeyen = "unknown option " + ad + (secilen == &app ? "" : " in mode " + secilen->get_name());
        // Joins the modes as a sentence. Giving -n to the default mode yields "unknown option -n:
        // it is an option of yuk"; three modes would read ": it is an option of A, of B and of C".
        for (std::size_t i = 0; i < baska.size(); ++i)
            bilinmeyen += (i == 0 ? ": it is an option of " : i + 1 == baska.size() ? " and of " : ", of ") + baska[i];
        bilinmeyen += " (see eklenti-dene " + (secilen == &app ? std::string() : secilen->get_name() + " ") + "--help)";
    }
    if (ayracVar) {
        // For `node -- x` the leftovers are just "node", so the "--" is put back and the plugin
        // gets "--" and "x". For `-- node plugin.js` nothing came before the separator, so it is
        // dropped and "node" is PROGRAM.
        if (!program.empty()) program.push_back("--");  // a "--" after PROGRAM is its own
        program.insert(program.end(), sonra.begin(), sonra.end());
    }
    std::string neden = ayarla(d, std::move(program), k.ayarlar);
    if (neden.empty()) neden = modaOzgu(d, k);
    if (neden.empty()) neden = bilinmeyen;
    // The output files come last, once every other fault has been ruled out, so a refused command
    // line does not get as far as opening the trace or the JUnit file.
    if (neden.empty() && !k.ayarlar.izDosyasi.empty()) neden = y.izDosyasiAc(k.ayarlar.izDosyasi);
    if (neden.empty() && !k.ayarlar.junit.empty()) neden = y.junitAc(k.ayarlar.junit);
    if (!neden.empty()) {
        y.hata(neden);
        return Kullanim;
    }
    return k;
}

}  // namespace eklenti_dene
