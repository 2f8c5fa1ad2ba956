// eklenti-dene: the plugin author's test bench. Starts a plugin program and
// speaks the protocol with it: one call, a script of steps, a load, or the
// conformance checks every plugin must pass.
#include <CLI/CLI.hpp>
#include <signal.h>

#include <protokol/protokol.hpp>

#include <string>
#include <vector>

#include "kipler.hpp"
#include "sistem.hpp"

using namespace eklenti_dene;

namespace {

// The raw string begins with a line break, which leaves a blank line after the examples in each of
// the four help texts that append it.
constexpr const char* cikisDurumlari = R"(
Exit status: 0 when everything passed; 1 when the plugin failed (the
handshake, the call, a script step, a conformance check, or a call under
load); 2 when the command line is wrong, a file cannot be read, or PROGRAM
cannot be started. Every argument is checked before PROGRAM starts.
Failures are one line on standard error.)";

// A whole number within [en_az, en_cok], with a message that names the option.
CLI::Validator tamsayi(long long enAz, long long enCok, const std::string& birim) {
    // A CLI11 validator returns an error message, or an empty string to accept the value. The last
    // argument, birim, is the description shown in the help.
    return CLI::Validator(
        [=](std::string& s) -> std::string {
            std::size_t son = 0;
            long long n = 0;
            try {
                // son receives the number of characters used: "12x" gives 2 against a size of 3
                // and is refused below, where a plain conversion would have accepted 12.
                n = std::stoll(s, &son, 10);
            } catch (...) {
                // Thrown when there are no digits or the number does not fit. With son at 0 any
                // non-empty text fails the length test; the empty text, where 0 equals the size,
                // needs its own test.
                son = 0;
            }
            if (s.empty() || son != s.size() || n < enAz || n > enCok)
                return "'" + s + "' is not a whole number of " + birim + " from " + std::to_string(enAz) + " to " +
                       std::to_string(enCok);
            return "";
        },
        birim);
}

// The options every mode has, and PROGRAM [ARGS...] after them.
void ortak(CLI::App& app, Ayarlar& a, long long& sureMs, std::vector<std::string>& yanitla) {
    // CLI11 keeps a reference to each bound variable and writes to it during the parse, so the
    // caller's variables must live until then. An option that is not given leaves the caller's
    // default in place.
    app.add_option("--sure", sureMs, "How long to wait for each answer, in milliseconds (default 5000)")
        ->check(tamsayi(1, 3600000, "milliseconds"));
    app.add_flag("--iz", a.iz, "Trace every frame both ways on standard error");
    app.add_option("--iz-dosyasi", a.izDosyasi, "Trace to FILE instead (implies --iz)")->type_name("FILE");
    app.add_option("--iz-sinir", a.izSinir, "Show at most N bytes of each body in the trace (default 1024)")
        ->check(tamsayi(16, 4194304, "bytes"));
    app.add_option("--yanitla", yanitla,
                   "Answer the plugin's requests to METHOD with the JSON result; others get the error -32601")
        ->type_name("METHOD=JSON");
    app.prefix_command();  // PROGRAM and its ARGS are the plugin's, not ours
}

// Fills `a` from what CLI11 parsed; an error line, empty when all is well.
std::string tamamla(CLI::App& app, Ayarlar& a, long long sureMs, const std::vector<std::string>& yanitla) {
    // The milliseconds were parsed into a plain integer so that tamsayi could check the range;
    // they become a duration here.
    a.sure = std::chrono::milliseconds(sureMs);
    // Oturum::Baslat decides on tracing by iz alone, so naming a file has to switch it on.
    if (!a.izDosyasi.empty()) a.iz = true;
    for (const auto& y : yanitla) {
        // The first '=' separates the two parts, so the JSON may hold more of them: topla=["a=b"]
        // splits at 5 into topla and ["a=b"]. A '=' at 0 would leave the method without a name.
        const auto esit = y.find('=');
        if (esit == std::string::npos || esit == 0) return "--yanitla " + y + ": expected METHOD=JSON";
        const std::string metot = y.substr(0, esit), sonuc = y.substr(esit + 1);
        // The result is later sent as it stands, so a text that is not JSON has to be caught here,
        // before PROGRAM starts.
        if (auto neden = jsonDenetle(sonuc, metot); !neden.empty()) return "--yanitla " + metot + ": " + neden;
        // A METHOD given twice keeps its last result.
        a.yanitlar[metot] = sonuc;
    }
    a.program = app.remaining();
    // Removes one leading "--", the separator between our options and PROGRAM. Later ones are
    // arguments of the plugin and stay.
    if (!a.program.empty() && a.program.front() == "--") a.program.erase(a.program.begin());
    if (a.program.empty()) return "no PROGRAM given (see --help)";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    ikiliStandartAkislar();
    Yazici y;
    Ayarlar a;
    long long sureMs = 5000;
    std::vector<std::string> yanitla;
    // Optional, so that an option that was not given differs from one given with an empty value.
    std::optional<std::string> metot, params, paramsDosyasi;

    CLI::App app("eklenti-dene [OPTIONS] [MODE] [MODE OPTIONS] [--] PROGRAM [ARGS...]\n\n"
                 "Starts PROGRAM with ARGS (no shell) as a plugin, speaks the protocol with it over its standard\n"
                 "input and output, runs the handshake and prints the plugin's name. With --cagir it then calls\n"
                 "METHOD and prints the result. The plugin's notifications are printed as they come; its\n"
                 "requests are answered (-32601 unless --yanitla says otherwise).",
                 "eklenti-dene");
    // A path may start with '/': never an option, on Windows too (the
    // modes made below inherit this).
    app.allow_windows_style_options(false);
    app.footer(std::string("Examples:\n"
                           "  eklenti-dene ./my-plugin\n"
                           "  eklenti-dene --iz --cagir topla --params '{\"a\":2,\"b\":3}' ./my-plugin\n"
                           "  eklenti-dene --cagir topla --params-file big.json -- node plugin.js --verbose\n"
                           "  eklenti-dene uygunluk ./my-plugin\n") +
               cikisDurumlari);
    ortak(app, a, sureMs, yanitla);
    auto* cagir = app.add_option("--cagir", metot, "Call METHOD after the handshake")->type_name("METHOD");
    // An empty name is how CagriAyarlari says that there is no call, so one typed by the user is
    // refused rather than quietly skipping the call.
    cagir->check([](const std::string& s) { return s.empty() ? std::string("the method name is empty") : ""; });
    auto* p1 = app.add_option("--params", params, "The params of that call: one JSON value")->type_name("JSON");
    auto* p2 = app.add_option("--params-file", paramsDosyasi, "The params from FILE, or standard input for -")
                   ->type_name("FILE|-");
    // One source of params at most, and neither makes sense without a call to carry them.
    p1->excludes(p2);
    p1->needs(cagir);
    p2->needs(cagir);

    // Script mode.
    Ayarlar ab;
    // Each mode binds variables of its own, since ortak registers the shared options once per App.
    // The code after the parse reads the set of the mode that was chosen.
    long long sureB = 5000;
    std::vector<std::string> yanitlaB;
    std::string betikDosyasi;
    auto* betik = app.add_subcommand("betik", "Run the steps of a script, PASS or FAIL for each");
    betik->footer(std::string(
        "eklenti-dene betik [OPTIONS] SCRIPT [--] PROGRAM [ARGS...]\n\n"
        "Runs the steps of SCRIPT in order after the handshake and prints PASS or FAIL for each.\n"
        "SCRIPT holds one JSON object per line (empty lines and lines starting with # are skipped):\n"
        "  {\"cagir\": METHOD, \"params\": JSON, \"sonuc\": JSON}   a call whose result must equal \"sonuc\"\n"
        "  {\"cagir\": METHOD, \"hata\": CODE}                    a call that must fail with error CODE\n"
        "  {\"cagir\": METHOD}                                  a call that must succeed\n"
        "  {\"bildir\": METHOD, \"params\": JSON}                 a notification\n"
        "Results are compared as JSON values: member order and spacing do not matter." "\n\n"
        "Example:\n  eklenti-dene betik steps.jsonl ./my-plugin\n") + cikisDurumlari);
    // A positional of this mode, so the script's name is taken out before the rest is read as
    // PROGRAM and its arguments.
    betik->add_option("SCRIPT", betikDosyasi, "The script, or - for standard input")->required();
    ortak(*betik, ab, sureB, yanitlaB);

    // Load mode.
    Ayarlar ay;
    long long sureY = 5000;
    std::vector<std::string> yanitlaY;
    YukAyarlari yk;
    std::optional<std::string> paramsY, paramsDosyasiY;
    auto* yuk = app.add_subcommand("yuk", "Make many calls from concurrent callers and report the speed");
    yuk->footer(std::string(
        "eklenti-dene yuk [OPTIONS] --cagir METHOD [--] PROGRAM [ARGS...]\n\n"
        "Makes N calls of METHOD from C concurrent callers after the handshake and reports calls/s,\n"
        "latency percentiles and errors by kind. A progress line is shown when standard error is a\n"
        "terminal. Exit status 1 when any call failed." "\n\n"
        "Example:\n  eklenti-dene yuk --cagir yankila --params '[1]' -n 10000 -c 16 ./my-plugin\n") +
                cikisDurumlari);
    yuk->add_option("--cagir", yk.metot, "The method to call")->required()->type_name("METHOD")->check(
        [](const std::string& s) { return s.empty() ? std::string("the method name is empty") : ""; });
    auto* yp1 = yuk->add_option("--params", paramsY, "The params of each call: one JSON value")->type_name("JSON");
    auto* yp2 = yuk->add_option("--params-file", paramsDosyasiY, "The params from FILE, or standard input for -")
                    ->type_name("FILE|-");
    // Unlike in the default mode no needs() is required here, because --cagir is itself required.
    yp1->excludes(yp2);
    yuk->add_option("-n,--sayi", yk.sayi, "How many calls (default 1000)")->check(tamsayi(1, 100000000, "calls"));
    // The bound follows the library's constant, while the help text spells out 16: the two have to
    // change together.
    yuk->add_option("-c,--eszamanli", yk.eszamanli, "How many concurrent callers, at most 16 (default 4)")
        ->check(tamsayi(1, protokol::MaksBekleyen, "callers"));
    yuk->add_flag("--json", yk.json, "Print the summary as one JSON object");
    ortak(*yuk, ay, sureY, yanitlaY);

    // Conformance mode.
    Ayarlar au;
    long long sureU = 5000;
    std::vector<std::string> yanitlaU;
    auto* uygunluk = app.add_subcommand("uygunluk", "Run the checks every plugin must pass");
    uygunluk->footer(std::string(
        "eklenti-dene uygunluk [OPTIONS] [--] PROGRAM [ARGS...]\n\n"
        "Runs the checks that any plugin must pass, using only what every plugin has: the handshake,\n"
        "unknown methods and notifications. Each check starts PROGRAM afresh and reports PASS, FAIL\n"
        "or WARN with a one-line reason, and a hint after a failure. WARN does not fail the run." "\n\n"
        "Example:\n  eklenti-dene uygunluk -- node plugin.js\n") + cikisDurumlari);
    ortak(*uygunluk, au, sureU, yanitlaU);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Asking for help is an exception too, derived from ParseError, so it must be caught
        // before the general handler. exit prints the help text and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Real errors do not go through app.exit: they get the tool's own one-line form and the
        // status for a wrong command line.
        y.hata(std::string(e.what()) + " (see --help)");
        return Kullanim;
    }
#if defined(SIGPIPE)  // Windows has none: the write fails anyway
    ::signal(SIGPIPE, SIG_IGN);  // a dead plugin is a failed write, not a dead tool
#endif

    if (betik->parsed()) {
        // tamamla comes first in every mode, so a missing PROGRAM is reported before any file or
        // standard input is read.
        if (auto n = tamamla(*betik, ab, sureB, yanitlaB); !n.empty()) return y.hata(n), Kullanim;
        auto [metin, hata] = dosyaOku(betikDosyasi);
        if (!hata.empty()) return y.hata(hata), Kullanim;
        // The whole script is parsed before the mode begins, so a mistake in its last line shows
        // up before the first step runs. For "-" a readable name is passed in place of the dash.
        auto [adimlar, neden] = betikOku(metin, betikDosyasi == "-" ? "standard input" : betikDosyasi);
        if (!neden.empty()) return y.hata(neden), Kullanim;
        return betikKipi(ab, adimlar, y);
    }
    if (yuk->parsed()) {
        if (auto n = tamamla(*yuk, ay, sureY, yanitlaY); !n.empty()) return y.hata(n), Kullanim;
        // The method's name is part of the request that is measured, so it is passed along with
        // the params.
        auto [p, neden] = paramsHazirla(paramsY, paramsDosyasiY, yk.metot);
        if (!neden.empty()) return y.hata(neden), Kullanim;
        yk.params = std::move(p);
        return yukKipi(ay, yk, y);
    }
    if (uygunluk->parsed()) {
        if (auto n = tamamla(*uygunluk, au, sureU, yanitlaU); !n.empty()) return y.hata(n), Kullanim;
        return uygunlukKipi(au, y);
    }
    // Reached when no mode was named: the handshake with at most one call.
    if (auto n = tamamla(app, a, sureMs, yanitla); !n.empty()) return y.hata(n), Kullanim;
    CagriAyarlari c;
    // Without --cagir the name stays empty and cagriKipi stops after the handshake; needs() has
    // made sure that no params were given in that case.
    if (metot) c.metot = *metot;
    auto [p, neden] = paramsHazirla(params, paramsDosyasi, c.metot);
    if (!neden.empty()) return y.hata(neden), Kullanim;
    c.params = std::move(p);
    return cagriKipi(a, c, y);
}
