#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need. Idempotent and
# quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-16 libclang-rt-16-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimdjson-dev  # the message parse benchmark's yardstick (benchmarks only)
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libboost-dev libboost-system-dev
  libcli11-dev libtoml11-dev libtsl-ordered-map-dev
  libprotobuf-dev protobuf-compiler libsdbus-c++-dev dbus-daemon
  mingw-w64 osslsigncode  # signed Windows executables for the launcher's tests
  wine64  # the launcher's Windows runner in its Wine checks (64-bit only; no wine32)
  python3-cryptography  # the launcher's outside check signs its release feed
  libturbojpeg0-dev libopencv-dev libcurl4-openssl-dev libzip-dev libssl-dev libmd4c-dev
  jq python3 python3-scipy python3-websockets python3-crcmod python3-dbus python3-gi python3-zmq python3-onnx
  curl wrk strace
  nodejs  # the browser host's page scripts are run in its tests
  dpkg-dev libglfw3-dev libgl-dev libpng-dev libstb-dev
  librsvg2-bin  # the icon pictures are rendered at build time
  # the native window and its outside check: a virtual screen, window tools, screenshots, text reading
  xvfb xauth libgl1-mesa-dri x11-apps x11-utils imagemagick xdotool tesseract-ocr tesseract-ocr-eng
  fonts-dejavu-core fonts-dejavu-extra
  # the dashboard's browser build: the emscripten compiler, and tl::expected for its older libc++
  emscripten libexpected-dev
  chromium  # QuorlinHost's engine, and the browser build's outside check: headless, over its DevTools pipe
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

# Dear ImGui's sources, from Debian's own source package: the dashboard compiles
# them with its item hooks switched on, which the prebuilt libimgui lacks.
# apt checks the package against the archive's signed indices.
root=$(cd "$(dirname "$0")/.." && pwd)
deps="${BRIVANE_DEPS_DIR:-$root/.deps}"
imgui_version=1.86+ds-1
if [ ! -f "$deps/imgui-1.86/imgui.cpp" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  src_list=/etc/apt/sources.list.d/brivane-sources.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    echo "setup: adding Debian's source indices ($src_list)"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      $SUDO tee "$src_list" >/dev/null
    $SUDO apt-get update -qq
  fi
  echo "setup: fetching the Dear ImGui $imgui_version source package into $deps"
  work=$(mktemp -d)
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  # apt has checked the files against the signed index; dpkg-source only
  # warns that it has no keyring for the maintainer's own signature.
  if ! (cd "$work" && apt-get source -qq --download-only "imgui=$imgui_version" >/dev/null &&
        dpkg-source -x "imgui_$imgui_version.dsc" imgui-1.86 >/dev/null 2>"$work/unpack.log"); then
    cat "$work/unpack.log" >&2 || true
    echo "setup: could not fetch the Dear ImGui source package" >&2
    exit 1
  fi
  mkdir -p "$deps"
  rm -rf "$deps/imgui-1.86"
  mv "$work/imgui-1.86" "$deps/imgui-1.86"
fi

# The icon font (Codicons 1.15, CC-BY-4.0), from its npm package; checked
# against the file's known digest.
codicon_version=0.0.46-24
codicon_sha256=3819e4ae4b87350e7c37a5d8f24e71ada2f1f2ee58f7ce5ebc1f88e3c8c38c80
if [ ! -f "$deps/codicons/codicon.ttf" ]; then
  if ! command -v npm >/dev/null; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  echo "setup: fetching the Codicons font (@vscode/codicons@$codicon_version) into $deps"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack -q "@vscode/codicons@$codicon_version" >/dev/null &&
     tar xzf ./*.tgz package/dist/codicon.ttf package/LICENSE)
  echo "$codicon_sha256  $work/package/dist/codicon.ttf" | sha256sum -c --quiet - ||
    { echo "setup: the Codicons font does not match its digest" >&2; exit 1; }
  mkdir -p "$deps/codicons"
  cp "$work/package/dist/codicon.ttf" "$work/package/LICENSE" "$deps/codicons/"
fi

# The markdown parser md4c's sources (0.4.8, MIT), from Debian's own source
# package, for the browser build of the dashboard (the native build links
# Debian's libmd4c). apt checks the .dsc against the signed index; the
# upstream tarball is checked against the digest the .dsc names.
md4c_version=0.4.8-1
if [ ! -f "$deps/md4c-0.4.8/md4c.c" ]; then
  echo "setup: fetching the md4c $md4c_version source package into $deps"
  work=$(mktemp -d)
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get source -qq --download-only "md4c=$md4c_version" >/dev/null 2>&1) || true
  orig="$work/md4c_0.4.8.orig.tar.gz"
  sum=$(awk '/^Checksums-Sha256:/{f=1;next} f&&/md4c_0.4.8.orig.tar.gz$/{print $1;exit}' "$work/md4c_$md4c_version.dsc" 2>/dev/null || true)
  if [ -z "$sum" ] || [ ! -f "$orig" ] || ! echo "$sum  $orig" | sha256sum -c --quiet -; then
    echo "setup: could not fetch the md4c source package" >&2
    exit 1
  fi
  tar xzf "$orig" -C "$work"
  mkdir -p "$deps/md4c-0.4.8"
  cp "$work"/md4c-release-0.4.8/src/md4c.[ch] "$work"/md4c-release-0.4.8/LICENSE.md "$deps/md4c-0.4.8/"
fi
