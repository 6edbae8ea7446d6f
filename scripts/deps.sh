#!/usr/bin/env bash
# Installs the Debian packages the build needs that are not yet present.
# Does nothing (and needs no network) when everything is installed.
set -euo pipefail

PACKAGES=(
  cmake ninja-build pkg-config ccache g++
  libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  liblua5.4-dev
  libsdl2-dev xvfb xauth
  libx11-dev libxext-dev libxtst-dev twm  # shared-image present; the real-window tests: XTest input, a window manager
  libfreetype-dev fonts-dejavu-core
  libvorbis-dev libogg-dev
  libcurl4-openssl-dev
  sox libsox-fmt-base
  python3 lld
  librsvg2-dev
  luajit linux-perf  # the script benchmark's second anchor; profiling
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
