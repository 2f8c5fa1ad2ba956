// The console report with each workload's rate beside its floor's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

// Prints each workload's rate beside its floor's, and the ratio measured in
// turns where there is one. With --benchmark_repetitions the figures are the
// medians, which on a shared machine move far less than single runs.
class OranRaporu : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool medyan = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !medyan) continue;
            for (const auto& [ad, sayac] : r.counters) {
                const bool hiz = ad == "items_per_second" || ad == "bytes_per_second";
                if (!hiz && ad.find("_oran") == std::string::npos) continue;
                const std::string islev =
                    r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
                const std::string anahtar = hiz ? islev : ad.substr(0, ad.find('_'));
                if (medyan) {
                    degerler_[anahtar] = sayac.value;
                    medyanli_.insert(anahtar);
                } else if (medyanli_.count(anahtar) == 0) {
                    degerler_[anahtar] = sayac.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> ciftler[] = {
            {"W1_KucukIstekCercevele", "W1_Taban_Bicimleme"},
            {"W2_KucukCerceveOku", "W2_Taban_SimdjsonDOM"},
            {"W3_BuyukCevapCercevele", "W34_Taban_SimdjsonDogrulama"},
            {"W4_BuyukCevapOku", "W34_Taban_SimdjsonDogrulama"},
            {"W5_ArdisikCagri", "W5_Taban_BoruPingPong"},
            {"W6_OnAltiCagiran", "W6_Taban_YonlendirilenBoru"},
        };
        std::printf("\n%-24s %11s %-28s %11s %7s %9s\n", "workload", "rate", "floor", "rate", "ratio",
                    "in turns");
        for (auto [is, taban] : ciftler) {
            if (!degerler_.count(is) || !degerler_.count(taban)) continue;
            std::printf("%-24s %11.4g %-28s %11.4g %7.3f", is, degerler_[is], taban, degerler_[taban],
                        degerler_[is] / degerler_[taban]);
            const std::string kisa = std::string(is).substr(0, 2);
            if (degerler_.count(kisa)) std::printf(" %9.3f", degerler_[kisa]);
            std::printf("\n");
        }
        for (const auto& [ad, h] : degerler_)
            if (ad.rfind("W7_", 0) == 0 || ad.rfind("G1_", 0) == 0) std::printf("%-24s %11.4g\n", ad.c_str(), h);
        if (degerler_.count("W7_CokBaglanti/1") && degerler_.count("W7_CokBaglanti/256"))
            std::printf("W7 256 connections / 1: %.3f\n",
                        degerler_["W7_CokBaglanti/256"] / degerler_["W7_CokBaglanti/1"]);
    }

private:
    // Rates by workload, and ratios in turns by the workload's first two
    // letters (W3, W4).
    std::map<std::string, double> degerler_;
    std::set<std::string> medyanli_;  // keys whose figure is a median
};

}  // namespace bench
