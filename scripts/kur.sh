#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Idempotent; run as root (or with sudo available). With a stage's name
# (aarch64, windows) it installs that cross build's toolchain and runner
# instead; with `kutuphane`, only what building and installing the library
# and eklenti-dene needs.
set -euo pipefail

# Installs those of the named packages that are missing; apt's lists are
# refreshed only when something is.
eksikleri_kur() {
  local eksik=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || eksik+=("$p")
  done
  [ ${#eksik[@]} -eq 0 ] && return 0
  local sudo_=""
  [ "$(id -u)" -ne 0 ] && sudo_="sudo"
  echo "kur: installing ${eksik[*]}"
  # Waits up to five minutes for another apt or dpkg that holds the lock
  # (an unattended upgrade, say) instead of failing at once.
  $sudo_ apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${eksik[@]}"
}

kur_temel() {
  # python3 runs the Python reference plugin (ornekler/referans) in the tests;
  # pkgconf, make and meson build the installed package's pkg-config
  # consumers (ornekler/tuketici).
  local paketler=(cmake ninja-build g++ clang libclang-rt-14-dev nlohmann-json3-dev libgtest-dev libgmock-dev
                  libbenchmark-dev libsimdjson-dev libcli11-dev python3 pkgconf make meson)
  # Node.js runs the interoperability tests; a machine may have it already.
  command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || paketler+=(nodejs npm)
  eksikleri_kur "${paketler[@]}"

  # The interoperability tests' Node packages, from the committed lock file.
  cd "$(dirname "$0")/../uyum"
  if ! cmp -s package-lock.json node_modules/.kur-damgasi 2>/dev/null; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.kur-damgasi
  fi
}

# What installing the library needs, and the test bench with it (CLI11).
kur_kutuphane() {
  eksikleri_kur cmake ninja-build g++ nlohmann-json3-dev libcli11-dev
}

# Linux on aarch64: the cross g++ with its sysroot, and qemu-user to run
# what it builds. GoogleTest is built from libgtest-dev's sources.
kur_aarch64() {
  eksikleri_kur cmake ninja-build nlohmann-json3-dev libgtest-dev libcli11-dev g++-aarch64-linux-gnu qemu-user
}

# Windows: mingw-w64's g++ with POSIX threads, and wine to run what it builds.
kur_windows() {
  eksikleri_kur cmake ninja-build nlohmann-json3-dev libgtest-dev libcli11-dev g++-mingw-w64-x86-64-posix wine wine64
}

case "${1:-temel}" in
  temel) kur_temel ;;
  kutuphane) kur_kutuphane ;;
  aarch64) kur_aarch64 ;;
  windows) kur_windows ;;
  *) echo "kur: unknown stage $1" >&2; exit 2 ;;
esac
