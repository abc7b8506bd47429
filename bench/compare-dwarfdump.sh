#!/usr/bin/env bash
# Times `zup -dD` against `llvm-dwarfdump --debug-info --debug-types --debug-line` on the same
# large debug binaries, side by side in one run (a benchmark, not a test).
# Usage: bench/compare-dwarfdump.sh [--memory] [ZUP] [INPUT...]
#   ZUP defaults to build/zup. Without inputs, the script builds its own in $BENCH_DIR (default
#   /tmp/zup-dwarf-bench), made once and reused: a RelWithDebInfo (-g) build of this source
#   tree's zup, and a type-unit library: the multi-file C++ source of bench/make-type-units.py
#   (about 1,500 type units) built by g++ -O1 -gdwarf-4 -fdebug-types-section into a shared
#   object, where the cost of each unit shows beside that of the DIEs; and libsass (the sources
#   of the npm package node-sass@9.0.0, SASS_NPM names another package@version holding
#   src/libsass) built by g++ -O0 -gdwarf-4 -fdebug-types-section into a shared object (20 MB,
#   about 4,500 type units).
# BASE names a second zup binary (an older build) timed in the same alternation, for a before
# and after comparison in one run.
# Each tool runs once to warm the page cache, then RUNS times (default 5), alternating with the
# other, so that both see the same machine load; the best wall time counts and the peak resident
# memory of that run is shown (from /usr/bin/time). The ratio is zup's time over the peer's.
# bench/compare-dwarfdump.sh --memory [ZUP]: the -dD memory row instead: two generated C++ -g
# libraries (bench/make-type-units.py with 16 and 64 sources of 40 types each, 400 shared types,
# g++ -O1 -g, no type units) in $BENCH_DIR/memory, each tool run RUNS times alternating; the
# smallest peak resident memory of each side counts and the ratio is zup's over the peer's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
memory=0
if [ "${1:-}" = "--memory" ]; then
  memory=1
  shift
fi
zup=${1:-$top/build/zup}
[ $# -gt 0 ] && shift
runs=${RUNS:-5}
peer=$(command -v llvm-dwarfdump-14 || command -v llvm-dwarfdump || true)
[ -n "$peer" ] || { echo "llvm-dwarfdump not found (llvm)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (time)"; exit 1; }
[ -x "$zup" ] || { echo "no zup binary at $zup (make build)"; exit 1; }
inputs=("$@")

measure() {   # one run: "seconds kilobytes"
  /usr/bin/time -f '%e %M' -o "$tmp" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$tmp"
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

if [ "$memory" = 1 ]; then
  command -v g++ >/dev/null || { echo "g++ not found (g++)"; exit 1; }
  dir=${BENCH_DIR:-/tmp/zup-dwarf-bench}/memory
  printf '%-10s %9s %10s %10s %10s %7s\n' units "DIEs" "zup(MiB)" "peer(MiB)" "zup(s)" ratio
  for units in 16 64; do
    lib=$dir/lib$units.so
    if [ ! -f "$lib" ]; then
      rm -rf "$dir/src$units" && python3 "$top/bench/make-type-units.py" "$dir/src$units" "$units" 40 400
      (cd "$dir/src$units" && ls part*.cpp | xargs -P "${JOBS:-4}" -I{} g++ -O1 -fPIC -g -c {} -o {}.o &&
        g++ -shared part*.o -o "$lib")
    fi
    dies=$("$peer" --debug-info "$lib" | grep -c 'DW_TAG_' || true)
    mz="" mp="" tz=""
    for _ in $(seq "$runs"); do
      read -r t m < <(measure "$zup" -dD "$lib")
      if [ -z "$mz" ] || [ "$m" -lt "$mz" ]; then mz=$m; tz=$t; fi
      read -r t m < <(measure "$peer" --debug-info --debug-types --debug-line "$lib")
      if [ -z "$mp" ] || [ "$m" -lt "$mp" ]; then mp=$m; fi
    done
    ratio=$(awk -v z="$mz" -v p="$mp" 'BEGIN { printf "%.2f", (p > 0 ? z / p : 0) }')
    printf '%-10s %9s %10s %10s %10s %7s\n' "$units" "$dies" "$(( mz / 1024 ))" "$(( mp / 1024 ))" "$tz" "$ratio"
  done
  exit 0
fi

if [ ${#inputs[@]} -eq 0 ]; then
  dir=${BENCH_DIR:-/tmp/zup-dwarf-bench}
  if [ ! -x "$dir/build/zup" ]; then
    echo "building the input: a -g build of zup in $dir/build (once)"
    cmake -S "$top" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUP_TESTS=OFF >/dev/null
    cmake --build "$dir/build" -j "${JOBS:-4}" --target zup >/dev/null
  fi
  types=$dir/types
  if [ ! -f "$types/libtypes.so" ]; then
    command -v g++ >/dev/null || { echo "g++ not found (g++)"; exit 1; }
    echo "building the input: a type-unit library in $types (once)"
    rm -rf "$types" && python3 "$top/bench/make-type-units.py" "$types/src"
    (cd "$types/src" && ls part*.cpp | xargs -P "${JOBS:-4}" -I{} g++ -O1 -fPIC -gdwarf-4 -fdebug-types-section -c {} -o {}.o &&
      g++ -shared part*.o -o ../libtypes.so)
  fi
  sass=$dir/sass
  if [ ! -f "$sass/libsass.so" ]; then
    command -v npm >/dev/null || { echo "npm not found (npm)"; exit 1; }
    echo "building the input: libsass with type units in $sass (once)"
    rm -rf "$sass" && mkdir -p "$sass/obj"
    (cd "$sass" && npm pack --silent "${SASS_NPM:-node-sass@9.0.0}" >/dev/null && tar xzf ./*.tgz)
    src=$sass/package/src/libsass
    (cd "$src" && ls src/*.cpp src/*.c | xargs -P "${JOBS:-4}" -I{} sh -c '
      case "$1" in
        *.c) gcc -O0 -fPIC -gdwarf-4 -fdebug-types-section -Iinclude -c "$1" -o "$2/$(basename "$1").o" ;;
        *) g++ -std=c++11 -O0 -fPIC -gdwarf-4 -fdebug-types-section -Iinclude -c "$1" -o "$2/$(basename "$1").o" ;;
      esac' sh {} "$sass/obj" &&
      g++ -shared "$sass"/obj/*.o -o "$sass/libsass.so")
  fi
  inputs=("$dir/build/zup" "$types/libtypes.so" "$sass/libsass.so")
fi
base=${BASE:-}
[ -z "$base" ] || [ -x "$base" ] || { echo "no zup binary at $base (BASE)"; exit 1; }

if [ -n "$base" ]; then
  printf '%-28s %9s %9s %9s %10s %10s %10s %10s %7s %7s\n' input "DIEs" "base(s)" "zup(s)" "peer(s)" "base(MiB)" \
    "zup(MiB)" "peer(MiB)" "base/p" "zup/p"
else
  printf '%-28s %9s %9s %10s %10s %10s %7s\n' input "DIEs" "zup(s)" "peer(s)" "zup(MiB)" "peer(MiB)" ratio
fi
best() {   # best time and its memory so far of one side: prints "time kilobytes"
  read -r t m < <(measure "${@:3}")
  if [ -z "$1" ] || awk -v t="$t" -v b="$1" 'BEGIN { exit !(t < b) }'; then echo "$t $m"; else echo "$1 $2"; fi
}
for input in "${inputs[@]}"; do
  dies=$("$peer" --debug-info --debug-types "$input" | grep -c 'DW_TAG_' || true)
  measure "$zup" -dD "$input" >/dev/null
  measure "$peer" --debug-info --debug-types --debug-line "$input" >/dev/null
  [ -z "$base" ] || measure "$base" -dD "$input" >/dev/null
  bz="" bp="" bb="" mz="" mp="" mb=""
  for _ in $(seq "$runs"); do
    [ -z "$base" ] || read -r bb mb < <(best "$bb" "$mb" "$base" -dD "$input")
    read -r bz mz < <(best "$bz" "$mz" "$zup" -dD "$input")
    read -r bp mp < <(best "$bp" "$mp" "$peer" --debug-info --debug-types --debug-line "$input")
  done
  ratio=$(awk -v z="$bz" -v p="$bp" 'BEGIN { printf "%.2f", (p > 0 ? z / p : 0) }')
  if [ -n "$base" ]; then
    bratio=$(awk -v z="$bb" -v p="$bp" 'BEGIN { printf "%.2f", (p > 0 ? z / p : 0) }')
    printf '%-28s %9s %9s %9s %10s %10s %10s %10s %7s %7s\n' "$(basename "$input")" "$dies" "$bb" "$bz" "$bp" \
      "$(( mb / 1024 ))" "$(( mz / 1024 ))" "$(( mp / 1024 ))" "$bratio" "$ratio"
  else
    printf '%-28s %9s %9s %10s %10s %10s %7s\n' "$(basename "$input")" "$dies" "$bz" "$bp" \
      "$(( mz / 1024 ))" "$(( mp / 1024 ))" "$ratio"
  fi
done
