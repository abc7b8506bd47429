#!/usr/bin/env python3
"""Cross-checks the -u rewrite of import libraries against llvm-readobj.

For every short import member llvm-readobj reports a type and a name type. After -u the
output has the input's size, code imports whose name type was "name" or "noprefix" read
"undecorate", every other member reads as before, and no byte other than those name-type
words changed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

LIBS = ["implib-x64.lib", "implib-x86.lib"]
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")


def import_members(path):
    r = subprocess.run(["llvm-readobj", str(path)], env=ENV, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"llvm-readobj {path}: {r.stderr.strip()}")
    rows = []
    for block in r.stdout.split("File: ")[1:]:
        if "COFF-import-file" not in block:
            continue
        t = re.search(r"^Type: (\w+)", block, re.M).group(1)
        n = re.search(r"^Name type: (\w+)", block, re.M).group(1)
        syms = re.findall(r"^Symbol: (\S+)", block, re.M)
        rows.append((t, n, syms[0] if syms else ""))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zup", required=True)
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    if shutil.which("llvm-readobj") is None:
        print("peer tool llvm-readobj is missing (scripts/install-deps installs it)")
        return 77  # skipped
    zup = os.path.abspath(args.zup)
    fixtures = Path(args.fixtures).resolve() / "ar"
    failures = 0
    for lib in LIBS:
        src = fixtures / lib
        with tempfile.TemporaryDirectory() as tmp:
            r = subprocess.run([zup, "-uout.lib", str(src)], cwd=tmp, env=ENV, capture_output=True, text=True)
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
    if failures:
        return 1
    print("-u rewrites agree with llvm-readobj")
    return 0


if __name__ == "__main__":
    sys.exit(main())
