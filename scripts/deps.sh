#!/bin/sh
# Installs the Debian 12 packages the suite needs, only when one is missing.
# Usage: scripts/deps.sh [build|run|test|bench|fuzz]...
set -e
PKGS="g++ cmake ninja-build make pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6sql6-sqlite \
libqcustomplot-dev libcurl4-openssl-dev libxlsxwriter-dev zlib1g-dev libssl-dev libgl-dev fonts-dejavu-core"
for what in "$@"; do
  case "$what" in
    run) PKGS="$PKGS xvfb xauth" ;;
    test) PKGS="$PKGS libgtest-dev libgmock-dev python3 python3-pyftpdlib python3-openssl python3-aiosmtpd socat poppler-utils unzip xvfb openbox x11-utils" ;;
    bench) PKGS="$PKGS libbenchmark-dev" ;;
    # The sanitizer and fuzzer runtimes are only a recommendation of clang;
    # llvm brings llvm-symbolizer, which puts names and lines in a finding's stack.
    fuzz) PKGS="$PKGS clang libclang-rt-dev llvm" ;;
  esac
done
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
