#!/usr/bin/env bash
# Sets up, builds and runs every test: the default preset, then under
# AddressSanitizer + UBSan, then under ThreadSanitizer. Name presets to run
# only those, e.g. `scripts/test.sh default`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
presetler=("$@")
[ ${#presetler[@]} -eq 0 ] && presetler=(default asan tsan)
for p in "${presetler[@]}"; do
  echo "== $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
  ctest --preset "$p" -j "$(nproc)"
done
