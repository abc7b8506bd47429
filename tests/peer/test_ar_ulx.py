#!/usr/bin/env python3
"""Cross-checks the -t member walk of short import libraries against llvm-readobj.

-t writes one ULX file per DLL; the symbols it lists are exactly the short import members that
llvm-readobj reports with the name type "ordinal".
"""
import os
import re
import sys
from pathlib import Path

import coff_facts as C
import peer_tools as pt

LIBS = [("implib-x64.lib", "foo.ulx"), ("implib-x86.lib", "bar.ulx")]


def ordinal_imports(path):
    names = set()
    for block in C.import_member_blocks(path, env=pt.C_UTC):
        if re.search(r"^Name type: ordinal$", block, re.M):
            sym = re.search(r"^Symbol: __imp_(\S+)", block, re.M).group(1)
            names.add(sym)
    return names


def main():
    args = pt.arguments()
    pt.require("llvm-readobj")
    zup = os.path.abspath(args.zup)
    fixtures = Path(args.fixtures).resolve() / "ar"
    failures = 0
    for lib, ulx in LIBS:
        want = ordinal_imports(fixtures / lib)
        with pt.scratch() as tmp:
            r = pt.capture([zup, "-t", str(fixtures / lib)], cwd=tmp, env=pt.C_UTC)
            out = Path(tmp, ulx)
            if r.returncode != 0 or not out.exists():
                print(f"FAIL: {lib}: zup -t exit code {r.returncode}, {ulx} {'written' if out.exists() else 'missing'}")
                failures += 1
                continue
            got = set()
            for line in out.read_text(errors="replace").splitlines():
                m = re.match(r"^(\d+) Name=(\S+)", line)
                if m and m.group(1) != "0":
                    got.add(m.group(2))
            # i386 members carry the decorated name ("_name@bytes"); the ULX file the plain one.
            want_plain = {re.sub(r"^_(.*)@\d+$", r"\1", n) if lib == "implib-x86.lib" else n for n in want}
            if not want or got != want_plain:
                print(f"FAIL: {lib}: ULX symbols {sorted(got)}, ordinal imports {sorted(want)}")
                failures += 1
    return pt.finish(failures, passed="-t ULX symbols agree with llvm-readobj")


if __name__ == "__main__":
    sys.exit(main())
