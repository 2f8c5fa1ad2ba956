#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Idempotent; run as root (or with sudo available).
set -euo pipefail

paketler=(cmake ninja-build g++ clang libclang-rt-14-dev nlohmann-json3-dev libgtest-dev libgmock-dev
          libbenchmark-dev libsimdjson-dev libcli11-dev)
# Node.js runs the interoperability tests; a machine may have it already.
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || paketler+=(nodejs npm)

eksik=()
for p in "${paketler[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || eksik+=("$p")
done
if [ ${#eksik[@]} -gt 0 ]; then
  sudo_=""
  [ "$(id -u)" -ne 0 ] && sudo_="sudo"
  echo "kur: installing ${eksik[*]}"
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${eksik[@]}"
fi

# The interoperability tests' Node packages, from the committed lock file.
cd "$(dirname "$0")/../uyum"
if ! cmp -s package-lock.json node_modules/.kur-damgasi 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.kur-damgasi
fi
