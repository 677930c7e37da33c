#!/usr/bin/env bash
# Compiles every translation unit of the project alone and records its CPU
# seconds (user + system) and peak memory, worst first.
#
#   bash scripts/measure-units.sh [--type Debug|Release|RelWithDebInfo]
#                                 [--sanitize address,undefined|thread]
#                                 [--build DIR] [--jobs N] [--top N] [--filter REGEX]
#
# The build folder is configured (tests, benchmarks and all) and its generated
# sources are made first; then each unit's own compile command runs under
# /usr/bin/time, without ccache, its object going to a scratch file. The full
# table goes to DIR/units.tsv (seconds, MiB, source).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

type=Debug
sanitize=""
build=""
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
top=25
filter='.'
while [ $# -gt 0 ]; do
  case "$1" in
    --type) type=$2; shift 2 ;;
    --sanitize) sanitize=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --top) top=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "measure-units: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || build="build/measure-$(echo "$type" | tr '[:upper:]' '[:lower:]')${sanitize:+-${sanitize//,/-}}"
[ -x /usr/bin/time ] || { echo "measure-units: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
command -v jq >/dev/null || { echo "measure-units: jq is missing" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DBRIVANE_TESTS=ON -DBRIVANE_BENCH=ON \
  -DBRIVANE_SANITIZE="$sanitize" -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
# Generated headers (protobuf) must exist before any unit that includes them.
gen_targets=$(ninja -C "$build" -t targets all | sed -n 's/^\([^:]*\.pb\.\(h\|cc\)\): .*/\1/p')
if [ -n "$gen_targets" ]; then
  # shellcheck disable=SC2086
  ninja -C "$build" $gen_targets >/dev/null
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One line per unit: directory, source, command (object replaced by a scratch file).
jq -r '.[] | [.directory, .file, .command] | @tsv' "$build/compile_commands.json" \
  | grep -E -- "$filter" > "$scratch/units" || true
count=$(wc -l < "$scratch/units")
echo "measure-units: $count units of $build, $jobs at a time"

measure_one() {
  local dir=$1 file=$2 cmd=$3 scratch=$4 root=$5
  local obj
  obj="$scratch/$(echo "$file" | md5sum | cut -c1-16).o"
  # Replace the object named after -o with the scratch file.
  cmd=$(printf '%s' "$cmd" | sed -E "s# -o [^ ]+# -o $obj#")
  local out
  if out=$(cd "$dir" && /usr/bin/time -f '%U %S %M' bash -c "$cmd" 2>&1 >/dev/null); then
    local last
    last=$(printf '%s\n' "$out" | tail -n 1)
    read -r user sys kib <<<"$last"
    awk -v u="$user" -v s="$sys" -v k="$kib" -v f="${file#"$root"/}" \
      'BEGIN { printf "%.1f\t%.0f\t%s\n", u + s, k / 1024, f }'
  else
    printf 'FAILED\t0\t%s\n' "${file#"$root"/}"
  fi
  rm -f "$obj"
}
export -f measure_one

tr '\t' '\037' < "$scratch/units" \
  | xargs -d '\n' -P "$jobs" -I{} bash -c \
      'IFS=$'"'"'\037'"'"' read -r d f c <<<"$1"; measure_one "$d" "$f" "$c" "$2" "$3"' _ {} "$scratch" "$root" \
  | sort -t $'\t' -k1,1gr > "$build/units.tsv"

printf '%8s %8s  %s\n' "CPU s" "MiB" "unit (worst $top by CPU)"
head -n "$top" "$build/units.tsv" | awk -F'\t' '{ printf "%8s %8s  %s\n", $1, $2, $3 }'
echo "-- worst by memory:"
sort -t $'\t' -k2,2gr "$build/units.tsv" | head -n 5 | awk -F'\t' '{ printf "%8s %8s  %s\n", $1, $2, $3 }'
awk -F'\t' '$1 != "FAILED" { s += $1 } END { printf "total: %.0f CPU s over %d units\n", s, NR }' "$build/units.tsv"
if grep -q '^FAILED' "$build/units.tsv"; then
  echo "measure-units: some units failed to compile:" >&2
  grep '^FAILED' "$build/units.tsv" >&2
  exit 1
fi
