#!/usr/bin/env bash
# Times zup's full dump of large COFF objects against llvm-readobj-14 --file-headers --sections
# --relocations --symbols, side by side in one run (a benchmark, not a test), and shows each side's
# peak memory. The objects are the coffg, coffllvm and coffbig rows of bench/rows.sh:
#   coffg     sqlite3.c (the amalgamation in npm's better-sqlite3) by mingw gcc -O2 -g: its
#             .debug_info holds more than 65,535 relocations (the count is in the first record)
#   coffllvm  the same source by clang --target=x86_64-windows-gnu -O2
#   coffbig   a generated bigobj object of 75,000 sections, the relocation tables far from the data
# The goal: zup in at most half llvm-readobj's time, with less memory.
# Usage: bench/compare-readobj.sh [ZUP]   (RUNS and BENCH_DIR as for bench/rows.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/rows.sh" "${1:-$here/../build/zup}" coffg coffllvm coffbig
