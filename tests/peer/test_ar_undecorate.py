#!/usr/bin/env python3
"""Cross-checks the -u rewrite of import libraries against llvm-readobj.

For every short import member llvm-readobj reports a type and a name type. After -u the
output has the input's size, code imports whose name type was "name" or "noprefix" read
"undecorate", every other member reads as before, and no byte other than those name-type
words changed.
"""
import os
import re
import sys
from pathlib import Path

import coff_facts as C
import peer_tools as pt

LIBS = ["implib-x64.lib", "implib-x86.lib"]


def import_members(path):
    rows = []
    for block in C.import_member_blocks(path, env=pt.C_UTC):
        t = re.search(r"^Type: (\w+)", block, re.M).group(1)
        n = re.search(r"^Name type: (\w+)", block, re.M).group(1)
        syms = re.findall(r"^Symbol: (\S+)", block, re.M)
        rows.append((t, n, syms[0] if syms else ""))
    return rows


def main():
    args = pt.arguments()
    pt.require("llvm-readobj")
    zup = os.path.abspath(args.zup)
    fixtures = Path(args.fixtures).resolve() / "ar"
    failures = 0
    for lib in LIBS:
        src = fixtures / lib
        with pt.scratch() as tmp:
            r = pt.capture([zup, "-uout.lib", str(src)], cwd=tmp, env=pt.C_UTC)
            out = Path(tmp, "out.lib")
            if r.returncode != 0 or not out.exists():
                print(f"FAIL: {lib}: zup -u exit code {r.returncode}: {r.stdout.strip()} {r.stderr.strip()}")
                failures += 1
                continue
            before, after = import_members(src), import_members(out)
            a, b = src.read_bytes(), out.read_bytes()
            if len(a) != len(b):
                print(f"FAIL: {lib}: output size {len(b)}, input size {len(a)}")
                failures += 1
            if len(before) != len(after) or not before:
                print(f"FAIL: {lib}: {len(before)} import members before, {len(after)} after")
                failures += 1
                continue
            changed = 0
            for (t, n, s), (t2, n2, s2) in zip(before, after):
                want = "undecorate" if t == "code" and n in ("name", "noprefix") else n
                changed += want != n
                if (t2, n2, s2) != (t, want, s):
                    print(f"FAIL: {lib}: {s}: {t}/{n} became {t2}/{n2}, expected {t}/{want}")
                    failures += 1
            diff = sum(1 for x, y in zip(a, b) if x != y)
            if changed == 0 or diff > changed:
                print(f"FAIL: {lib}: {diff} bytes differ for {changed} rewritten members")
                failures += 1
    return pt.finish(failures, passed="-u rewrites agree with llvm-readobj")


if __name__ == "__main__":
    sys.exit(main())
