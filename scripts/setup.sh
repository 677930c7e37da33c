#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need. Idempotent and
# quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libboost-dev libboost-system-dev
  libcli11-dev libtoml11-dev libtsl-ordered-map-dev
  libprotobuf-dev protobuf-compiler libsdbus-c++-dev dbus-daemon
  libturbojpeg0-dev libopencv-dev libcurl4-openssl-dev libzip-dev libssl-dev
  jq python3 python3-scipy python3-websockets python3-crcmod python3-dbus python3-gi python3-zmq
  curl wrk strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
