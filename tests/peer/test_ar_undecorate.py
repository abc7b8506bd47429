#!/usr/bin/env python3
"""Cross-checks the -u rewrite of import libraries against llvm-readobj.

For every short import member llvm-readobj reports a type and a name type. After -u the
output has the input's size, code imports whose name type was "name" or "noprefix" read
"undecorate", every other member reads as before, and no byte other than those name-type
words changed.

Besides the committed libraries, import libraries are made at test time by llvm-dlltool and
mingw's dlltool and given an empty member and a member shorter than an import header (llvm-ar,
ar): -u copies those members as they are, llvm-nm lists the same symbols in the output as in
the input, and lld-link links a program against the output.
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


DEF = "LIBRARY foo.dll\nEXPORTS\nfunc_a\nfunc_b\ndata_c DATA\n"
PROGRAM = "void func_a(void); void func_b(void);\nint mainCRTStartup(void) { func_a(); func_b(); return 0; }\n"


def check_rewrite(zup, src, label, tmp, need_imports=True):
    """Runs -u on src into tmp/out.lib; answers (failures, output path or None)."""
    failures = 0
    r = pt.capture([zup, "-uout.lib", str(src)], cwd=tmp, env=pt.C_UTC)
    out = Path(tmp, "out.lib")
    if r.returncode != 0 or not out.exists():
        print(f"FAIL: {label}: zup -u exit code {r.returncode}: {r.stdout.strip()} {r.stderr.strip()}")
        return 1, None
    before, after = import_members(src), import_members(out)
    a, b = Path(src).read_bytes(), out.read_bytes()
    if len(a) != len(b):
        print(f"FAIL: {label}: output size {len(b)}, input size {len(a)}")
        failures += 1
    if not before and not after and not need_imports:
        # long-form import objects (mingw's dlltool) have nothing to rewrite
        if a != b:
            print(f"FAIL: {label}: the output differs from the input, which holds no short import member")
            failures += 1
        return failures, out
    if len(before) != len(after) or not before:
        print(f"FAIL: {label}: {len(before)} import members before, {len(after)} after")
        return failures + 1, out
    changed = 0
    for (t, n, s), (t2, n2, s2) in zip(before, after):
        want = "undecorate" if t == "code" and n in ("name", "noprefix") else n
        changed += want != n
        if (t2, n2, s2) != (t, want, s):
            print(f"FAIL: {label}: {s}: {t}/{n} became {t2}/{n2}, expected {t}/{want}")
            failures += 1
    diff = sum(1 for x, y in zip(a, b) if x != y)
    if changed == 0 or diff > changed:
        print(f"FAIL: {label}: {diff} bytes differ for {changed} rewritten members")
        failures += 1
    return failures, out


def made_libraries(tmp):
    """(label, path) of import libraries with an empty and a short member, made by the tools."""
    dlltool, gnu_dlltool, llvm_ar, ar = pt.require("llvm-dlltool", "x86_64-w64-mingw32-dlltool", "llvm-ar", "ar")
    Path(tmp, "foo.def").write_text(DEF)
    Path(tmp, "empty.txt").write_bytes(b"")
    Path(tmp, "short.bin").write_bytes(b"short\n")
    libs = []
    for label, make, archiver in (("llvm-dlltool", [dlltool, "-m", "i386:x86-64", "-d", "foo.def", "-l"], llvm_ar),
                                  ("dlltool", [gnu_dlltool, "-d", "foo.def", "-l"], ar)):
        lib = str(Path(tmp, label + ".lib"))
        for cmd in (make + [lib], [archiver, "q", lib, "empty.txt", "short.bin"]):
            r = pt.capture(cmd, cwd=tmp)
            if r.returncode != 0:
                raise RuntimeError("%s: %s" % (" ".join(cmd), r.stderr.strip()))
        libs.append((label + " + empty and short members", lib))
    return libs


def check_readers(lib, out, label, tmp):
    """llvm-nm lists the same in the output as in the input; lld-link links against it."""
    failures = 0
    nm = pt.require("llvm-nm")
    a = pt.capture([nm, lib], env=pt.C_UTC)
    b = pt.capture([nm, str(out)], env=pt.C_UTC)
    if b.returncode != 0 or a.stdout != b.stdout or "func_a" not in b.stdout:
        print(f"FAIL: {label}: llvm-nm exit {b.returncode}, its listing of the output differs from the input's")
        failures += 1
    clang, link = pt.require("clang", "lld-link")
    Path(tmp, "main.c").write_text(PROGRAM)
    r = pt.capture([clang, "--target=x86_64-pc-windows-msvc", "-c", "main.c", "-o", "main.obj"], cwd=tmp)
    if r.returncode != 0:
        raise RuntimeError("clang: " + r.stderr.strip())
    r = pt.capture([link, "/entry:mainCRTStartup", "/subsystem:console", "main.obj", str(out), "/out:main.exe"],
                   cwd=tmp)
    if r.returncode != 0:
        print(f"FAIL: {label}: lld-link: {r.stdout.strip()} {r.stderr.strip()}")
        failures += 1
    return failures


def main():
    args = pt.arguments()
    pt.require("llvm-readobj")
    zup = os.path.abspath(args.zup)
    fixtures = Path(args.fixtures).resolve() / "ar"
    failures = 0
    for lib in LIBS:
        with pt.scratch() as tmp:
            failures += check_rewrite(zup, fixtures / lib, lib, tmp)[0]
    with pt.scratch() as made:
        for label, lib in made_libraries(made):
            with pt.scratch() as tmp:
                bad, out = check_rewrite(zup, lib, label, tmp, need_imports=label.startswith("llvm"))
                failures += bad
                if out is not None:
                    if Path(lib).read_bytes()[-70:] != out.read_bytes()[-70:]:
                        print(f"FAIL: {label}: the short members at the end were not copied as they are")
                        failures += 1
                    failures += check_readers(lib, out, label, tmp)
    return pt.finish(failures, passed="-u rewrites agree with llvm-readobj; llvm-nm and lld-link read them")


if __name__ == "__main__":
    sys.exit(main())
