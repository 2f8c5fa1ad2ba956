#!/usr/bin/env bash
# Sets up, builds and runs every test: the default preset, then under
# AddressSanitizer + UBSan, then under ThreadSanitizer, then each fuzz target
# for a short time. Name stages to run only those, e.g. `scripts/test.sh
# default` or `scripts/test.sh fuzz`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
presetler=("$@")
[ ${#presetler[@]} -eq 0 ] && presetler=(default asan tsan fuzz)
for p in "${presetler[@]}"; do
  echo "== $p"
  if [ "$p" = fuzz ]; then
    scripts/fuzz.sh 15
    continue
  fi
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
  ctest --preset "$p" -j "$(nproc)"
done
