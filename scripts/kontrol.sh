#!/usr/bin/env bash
# Sets up, builds and runs the self-check executable (default preset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
cmake --preset default >/dev/null
cmake --build --preset default --target protokol_kontrol
exec build/default/kontrol/protokol_kontrol
