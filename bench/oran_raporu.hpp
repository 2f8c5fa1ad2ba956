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
                koy(degerler_, anahtar, sayac.value, medyan);
                // G1 and W7 run at several thread counts: listed apart by them.
                if (hiz && (islev.rfind("W7_", 0) == 0 || islev.rfind("G1_", 0) == 0))
                    koy(liste_, r.run_name.threads.empty() ? islev : islev + "/" + r.run_name.threads,
                        sayac.value, medyan);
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
        for (const auto& [ad, h] : liste_) std::printf("%-40s %11.4g\n", ad.c_str(), h);
        for (const char* w7 : {"W7_CokBaglanti", "W7_Taban_OlayDongusu"}) {
            const std::string bir = std::string(w7) + "/1/threads:16", yuz = std::string(w7) + "/256/threads:16";
            if (liste_.count(bir) && liste_.count(yuz))
                std::printf("%s 256 connections / 1: %.3f\n", w7, liste_[yuz] / liste_[bir]);
        }
    }

private:
    // A median wins over a single run's figure for the same key.
    void koy(std::map<std::string, double>& m, const std::string& anahtar, double deger, bool medyan) {
        if (medyan) {
            m[anahtar] = deger;
            medyanli_.insert(anahtar);
        } else if (medyanli_.count(anahtar) == 0) {
            m[anahtar] = deger;
        }
    }

    // Rates by workload, and ratios in turns by the workload's first two
    // letters (W3, W4).
    std::map<std::string, double> degerler_;
    std::map<std::string, double> liste_;  // G1's and W7's rates by workload and thread count
    std::set<std::string> medyanli_;       // keys whose figure is a median
};

}  // namespace bench
