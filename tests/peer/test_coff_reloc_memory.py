#!/usr/bin/env python3
"""The relocation listing of a COFF object streams: memory stays flat whatever the size of a
section and of its relocation table.

An object assembled at test time by mingw as: 1,500,000 `.quad eK+M` words in .data (12 MB) with
a relocation each (a 15 MB table). Every relocation zup lists (offset, type, symbol index) is the
one llvm-readobj lists, and the value zup shows at the place is the M the source put there; zup
peaks below 32 MiB of resident memory (holding the table and the section takes over 60; the
measure counts this script's own peak, which is kept below 24 MiB).
Exit 77 when a tool is missing."""
import os
import re
import resource
import subprocess
import sys

import peer_tools as pt

COUNT = 1500000
SYMBOLS = 50
LIMIT_KB = 32 * 1024

ZUP_LINE = re.compile(r"^    ([0-9A-F]{8}) -> \[ *(-?\d+)\](?:\+0x([0-9A-F]{8})| {11}),signed:\d+,len:\d+ \(0x[0-9A-F]{2}\) (\S+)",
                      re.M)
PEER_LINE = re.compile(r"^\s+0x([0-9A-F]+) IMAGE_REL_AMD64_(\S+) \S+ \((\d+)\)$", re.M | re.I)


def peak_kb(cmd, out_path):
    """Runs cmd with its output in out_path; answers its exit status and peak resident memory (KiB).
    The child's peak counts this process's own peak before the exec, which therefore stays small:
    it is checked here."""
    own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if own > LIMIT_KB * 3 // 4:
        raise RuntimeError("the test process itself peaks at %d KiB" % own)
    with open(out_path, "wb") as out:
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                             env=pt.environment(pt.C_UTC))
        _, status, usage = os.wait4(p.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss


def main():
    args = pt.arguments()
    gas, readobj = pt.require("x86_64-w64-mingw32-as", "llvm-readobj")
    zup = os.path.abspath(args.zup)
    problems = []
    with pt.scratch(prefix="zup-relmem-") as tmp:
        src, obj = os.path.join(tmp, "big.s"), os.path.join(tmp, "big.o")
        with open(src, "w") as f:
            f.write("".join(".globl e%d\n" % k for k in range(SYMBOLS)) + ".data\n")
            for at in range(0, COUNT, 10000):  # in pieces: this process stays small (see peak_kb)
                f.write("".join(".quad e%d+%d\n" % (i % SYMBOLS, i % 7) for i in range(at, min(COUNT, at + 10000))))
        subprocess.run([gas, src, "-o", obj], check=True)
        status, kb = peak_kb([zup, obj], os.path.join(tmp, "zup.out"))
        text = open(os.path.join(tmp, "zup.out"), encoding="utf-8", errors="replace").read()
        if status != 0:
            problems.append("zup exit status %d" % status)
        if kb > LIMIT_KB:
            problems.append("zup peaks at %d KiB of resident memory, more than %d" % (kb, LIMIT_KB))
        ours = [(int(m.group(1), 16), m.group(4), int(m.group(2)), int(m.group(3) or "0", 16))
                for m in ZUP_LINE.finditer(text)]
        peer = [(int(m.group(1), 16), m.group(2), int(m.group(3)))
                for m in PEER_LINE.finditer(pt.run([readobj, "--relocations", obj]))]
        if len(peer) != COUNT:
            problems.append("llvm-readobj lists %d relocations, %d made" % (len(peer), COUNT))
        if [o[:3] for o in ours] != peer:
            first = next((i for i, (a, b) in enumerate(zip(ours, peer)) if a[:3] != b), min(len(ours), len(peer)))
            problems.append("zup lists %d relocations, llvm-readobj %d; first difference at %d: %r / %r" % (
                len(ours), len(peer), first, ours[first:first + 1], peer[first:first + 1]))
        values = [o[3] for o in ours]
        if values != [i % 7 for i in range(len(values))]:
            problems.append("the values at the places are not the addends of the source")
    return pt.finish(problems, passed="%d relocations as llvm-readobj lists them, values as assembled, in %d KiB" %
                     (COUNT, kb))


if __name__ == "__main__":
    sys.exit(main())
