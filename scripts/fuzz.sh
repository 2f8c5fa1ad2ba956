#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each for
# a bounded time on its seed corpus: `scripts/fuzz.sh [SECONDS]` (default 15).
# A finding is written as fuzz-bulgular/<target>/crash-* and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
sure="${1:-15}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for hedef in oku gidis_donus json el_cevabi hata_satiri; do
  korpus="build/fuzz/korpus/$hedef"
  bulgu="fuzz-bulgular/$hedef"
  mkdir -p "$korpus" "$bulgu"
  echo "== fuzz $hedef (${sure}s)"
  build/fuzz/fuzz/${hedef}_fuzz -max_total_time="$sure" -print_final_stats=1 \
    -artifact_prefix="$bulgu/" "$korpus" "fuzz/tohum/$hedef" 2>&1 | grep -E "stat::number_of_executed_units|ERROR|SUMMARY" || true
  if [ -n "$(find "$bulgu" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \) -print -quit)" ]; then
    echo "fuzz: $hedef found a failing input in $bulgu" >&2
    exit 1
  fi
done
echo "fuzz: no findings"
