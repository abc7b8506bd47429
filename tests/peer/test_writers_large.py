#!/usr/bin/env python3
"""-x2 copies a member to its file in pieces, never holding it whole: a library whose first
member is 1 GiB (made sparse at test time, a few marker bytes in it) is extracted under a 512 MiB
address-space limit. Every member GNU ar lists is written under its name with the size ar lists,
the marker bytes where they were, the run ends with status 0 and nothing on standard error, and
the largest resident size of the run stays far below the member's size. Skipped (77) when the
scratch file system has no room for the member written out in full."""
import os
import resource
import shutil
import signal
import subprocess
import sys

import peer_tools as pt

GIB = 1 << 30
LIMIT = 512 << 20
# (offset in the big member, bytes): its first, middle and last bytes are data, the rest a hole
MARKERS = [(0, b"first bytes\n"), (GIB // 2 + 12345, b"middle"), (GIB - 4, b"last")]
SMALL = [("after.txt", b"the member after the big one\n"), ("odd.bin", b"\x01\x02\x03")]


def header(name, size):
    h = "%-16s%-12s%-6s%-6s%-8s%-10s`\n" % (name + "/", "0", "0", "0", "644", str(size))
    assert len(h) == 60
    return h.encode()


def make_library(path):
    with open(path, "wb") as f:
        f.write(b"!<arch>\n")
        f.write(header("big.bin", GIB))
        start = f.tell()
        for at, data in MARKERS:
            f.seek(start + at)
            f.write(data)
        f.seek(start + GIB)
        for name, data in SMALL:
            f.write(header(name, len(data)))
            f.write(data)
            if len(data) % 2:
                f.write(b"\n")


def limited():
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def unlimited():
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)


def sanitized(zup, cwd):
    """A sanitizer build reserves terabytes of address space for its shadow memory: it cannot
    start under an address-space limit at all, so there only the resident size is checked."""
    r = subprocess.run([zup, os.devnull], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60,
                       preexec_fn=limited, restore_signals=False)
    return b"AddressSanitizer" in r.stderr


def main():
    args = pt.arguments()
    ar = pt.require("ar")
    zup = os.path.abspath(args.zup)
    errors = []
    with pt.scratch(prefix="zup-writers-large-") as tmp:
        if shutil.disk_usage(tmp).free < 3 * GIB:
            print("skipped: the scratch file system has less than 3 GiB free")
            return pt.SKIP
        lib = os.path.join(tmp, "big.a")
        make_library(lib)
        listed = pt.capture([ar, "tv", lib], check=True).stdout.split("\n")
        peer = {}
        for line in listed:
            parts = line.split()
            if len(parts) >= 3:
                peer[parts[-1]] = int(parts[2])
        want = {"big.bin": GIB}
        want.update({n: len(d) for n, d in SMALL})
        if peer != want:
            errors.append("ar tv lists %s, expected %s" % (peer, want))
        out = os.path.join(tmp, "out")
        os.makedirs(out)
        asan = sanitized(zup, out)
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        r = subprocess.run([zup, "-x2", lib], cwd=out, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                           preexec_fn=unlimited if asan else limited, restore_signals=False,
                           env=pt.environment(pt.C_UTC))
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        if r.returncode != 0 or r.stderr:
            errors.append("-x2 under a %d MiB address-space limit: exit %d, %r %r" %
                          (0 if asan else LIMIT >> 20, r.returncode, r.stdout[-300:], r.stderr[-300:]))
        made = {n: os.path.getsize(os.path.join(out, n)) for n in os.listdir(out)}
        if made != peer:
            errors.append("files written %s, members listed by ar %s" % (made, peer))
        big = os.path.join(out, "big.bin")
        if os.path.exists(big):
            with open(big, "rb") as f:
                for at, data in MARKERS:
                    f.seek(at)
                    got = f.read(len(data))
                    if got != data:
                        errors.append("big.bin at %d holds %r, expected %r" % (at, got, data))
                # a stretch of the hole between the markers reads as zeros
                f.seek(GIB // 4)
                if f.read(1 << 20) != bytes(1 << 20):
                    errors.append("big.bin: the bytes at 256 MiB are not zero")
        for name, data in SMALL:
            p = os.path.join(out, name)
            if os.path.exists(p) and open(p, "rb").read() != data:
                errors.append("%s differs from the member" % name)
        # the high-water mark also counts this script's own pages, copied into the child before it
        # runs zup; a member held whole would take a whole GiB
        if max(before, peak_kib) > (256 if asan else 128) << 10:
            errors.append("largest resident size %d KiB: the member was held in memory" % peak_kib)
    return pt.finish(errors, passed="a 1 GiB member written whole under a 512 MiB limit, the members after it too")


if __name__ == "__main__":
    sys.exit(main())
