#!/usr/bin/env bash
# Set-up, build and a headless run of the hub with a mock launch monitor
# (with --window: in its native window on the desktop's display instead).
# The hub writes its settings file back (it gives the card its bus id), so it
# runs on a copy of examples/mock.toml in the build folder. Ctrl+C stops it,
# and so does closing the window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIVANE_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target brivane

settings=build/run/mock.toml
[ -f "$settings" ] || cp examples/mock.toml "$settings"
mode=(--headless)
if [ "${1:-}" = "--window" ]; then mode=(); fi
exec build/run/app/brivane "${mode[@]}" --config "$settings"
