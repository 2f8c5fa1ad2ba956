// The entry point of the codec and connection tests. Beside GoogleTest's own
// flags it takes `--siniflayici=AD`, which puts the named block classifier
// (avx512, avx2, sse2, neon, tasinabilir) in use for the whole run, so that every
// path the processor runs goes through the same suites. A classifier this
// processor cannot run (or this build left out) ends the run with status
// 77, which ctest counts as skipped; a name that is no classifier at all is
// a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "json/sinifla.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);  // takes out the flags it knows
    constexpr std::string_view bayrak = "--siniflayici=";
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (!arg.starts_with(bayrak)) {
            std::fprintf(stderr, "unknown argument: %s\n", argv[k]);
            return 2;
        }
        const std::string_view ad = arg.substr(bayrak.size());
        constexpr std::string_view hepsi[] = {"avx512", "avx2", "sse2", "neon", "tasinabilir"};
        if (std::find(std::begin(hepsi), std::end(hepsi), ad) == std::end(hepsi)) {
            std::fprintf(stderr, "no such classifier: %s\n", argv[k]);
            return 2;
        }
        if (!protokol::json::ic::siniflayiciSec(ad)) {
            std::printf("classifier %.*s: not runnable on this processor\n", static_cast<int>(ad.size()), ad.data());
            return 77;
        }
        std::printf("classifier %.*s\n", static_cast<int>(ad.size()), ad.data());
    }
    return RUN_ALL_TESTS();
}
