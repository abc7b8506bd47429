#!/usr/bin/env bash
# Times zup against `readelf -aW` on the same large shared libraries (a benchmark, not a test).
# Usage: bench/compare-readelf.sh [ZUP] [LIBRARY...]
#   ZUP defaults to build/zup; without libraries, the largest .so files under /usr/lib are used.
# Output goes to /dev/null; each tool runs once to warm the page cache, then RUNS times (default 3),
# and the best time counts. The ratio is zup's time over readelf's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
zup=${1:-$top/build/zup}
[ $# -gt 0 ] && shift
runs=${RUNS:-3}
command -v readelf >/dev/null || { echo "readelf not found (binutils)"; exit 1; }
[ -x "$zup" ] || { echo "no zup binary at $zup (make build)"; exit 1; }
libs=("$@")
if [ ${#libs[@]} -eq 0 ]; then
  mapfile -t libs < <(find /usr/lib /usr/lib64 -xdev -type f -name '*.so*' -size +8M -printf '%s %p\n' 2>/dev/null \
    | sort -rn | head -n "${COUNT:-4}" | cut -d' ' -f2-)
fi
[ ${#libs[@]} -gt 0 ] || { echo "no large shared libraries found"; exit 1; }

best_time() {   # best wall time in seconds of "$@" over $runs runs
  "$@" >/dev/null 2>&1 || true
  local best="" t s e
  for _ in $(seq "$runs"); do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%.3f' "$best"
}

printf '%-50s %10s %10s %10s %7s\n' library "size(MB)" "zup(s)" "readelf(s)" ratio
for lib in "${libs[@]}"; do
  size=$(( $(stat -c %s "$lib") / 1048576 ))
  tz=$(best_time "$zup" "$lib")
  tr=$(best_time readelf -aW "$lib")
  ratio=$(awk -v z="$tz" -v r="$tr" 'BEGIN { printf "%.2f", (r > 0 ? z / r : 0) }')
  printf '%-50s %10s %10s %10s %7s\n' "$(basename "$lib")" "$size" "$tz" "$tr" "$ratio"
done
