#!/usr/bin/env bash
# Sets up, builds and runs every test: the default preset, then under
# AddressSanitizer + UBSan, then under ThreadSanitizer (built with clang,
# whose thread-safety analysis then checks every target), then cross-built for
# Linux on aarch64 (run under qemu-user) and for Windows (run under wine),
# then each fuzz target for a short time. Name stages to run only those,
# e.g. `scripts/test.sh default` or `scripts/test.sh windows`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
presetler=("$@")
[ ${#presetler[@]} -eq 0 ] && presetler=(default asan tsan aarch64 windows fuzz)
for p in "${presetler[@]}"; do
  echo "== $p"
  bas=$SECONDS
  case "$p" in
    fuzz)
      scripts/fuzz.sh 15
      ;;
    aarch64 | windows)
      scripts/kur.sh "$p"
      cmake --preset "$p" >/dev/null
      cmake --build --preset "$p"
      if [ "$p" = windows ]; then
        # A wine prefix of the build's own, with no display and no prompt to
        # install .NET or a browser engine. One wine server is kept up for
        # the whole run, and wine's own background processes are started
        # here, apart from the tests: one started by a test would hold its
        # output open, and ctest would wait for it.
        export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
        unset DISPLAY
        mkdir -p "$WINEPREFIX"
        wineserver -p
        trap 'wineserver -k' EXIT
        wineboot -i >/dev/null 2>&1
      fi
      # Under an emulator a test's process now and then fails before the test
      # runs (seen once under wine: a failure in 0.03 s, with no output).
      # A failed test is run once more; its first output stays in the log.
      ctest --preset "$p" -j "$(nproc)" --output-on-failure --repeat until-pass:2
      if [ "$p" = windows ]; then
        wineserver -k
        trap - EXIT
      fi
      ;;
    *)
      cmake --preset "$p" >/dev/null
      cmake --build --preset "$p"
      ctest --preset "$p" -j "$(nproc)" --output-on-failure
      ;;
  esac
  echo "== $p: $((SECONDS - bas)) s"
done
