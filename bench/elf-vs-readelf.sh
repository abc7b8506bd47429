#!/usr/bin/env bash
# Dumps the largest shared libraries on this machine with zup and with readelf -aW, alternating,
# and prints the median wall-time ratio and each one's peak memory. Not a test.
# Usage: bench/elf-vs-readelf.sh [zup binary] [runs] [library...]
set -eu
zup=${1:-build/zup}
runs=${2:-5}
shift $(( $# > 2 ? 2 : $# )) || true
libs=("$@")
if [ ${#libs[@]} -eq 0 ]; then
  mapfile -t libs < <(ls -S /usr/lib/x86_64-linux-gnu/libLLVM*.so.* 2>/dev/null | head -2)
fi
[ ${#libs[@]} -gt 0 ] || { echo "no library to dump"; exit 1; }
python3 - "$zup" "$runs" "${libs[@]}" <<'PY'
import os, resource, statistics, subprocess, sys, time
zup, runs, libs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]

def timed(cmd):
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    return time.perf_counter() - t0, usage.ru_maxrss / 1024.0

for lib in libs:
    z, r, zm, rm = [], [], 0.0, 0.0
    for _ in range(runs):
        t, m = timed([zup, lib]); z.append(t); zm = max(zm, m)
        t, m = timed(["readelf", "-aW", lib]); r.append(t); rm = max(rm, m)
    ratio = statistics.median([a / b for a, b in zip(z, r)])
    print("%s (%.1f MB)" % (lib, os.path.getsize(lib) / 1e6))
    print("  zup     median %.3f s, peak %.1f MiB" % (statistics.median(z), zm))
    print("  readelf median %.3f s, peak %.1f MiB" % (statistics.median(r), rm))
    print("  median ratio zup/readelf: %.2f" % ratio)
PY
