#!/usr/bin/env python3
"""Symbols, relocations, dynamic entries and symbol versions of the ELF fixtures agree with
readelf -sW / -rW / -dW / -VW, and the Android packed relocations with llvm-readobj."""
import os
import re
import sys

import elf_facts as F
import peer_tools as pt

SPECIAL_NDX = {"UND": "UNDEF", "ABS": "ABS", "COM": "COMMON"}


def norm_ndx(z):
    z = z.strip()
    return z


def compare_symbols(path, lines, problems):
    zt, rt = F.zup_symbols(lines), F.readelf_symbols(path)
    for name, rsyms in rt.items():
        zsyms = zt.get(name)
        if zsyms is None:
            problems.append("%s: zup lists no symbol table %s" % (path, name))
            continue
        rsyms = rsyms[1:]   # entry 0 is not listed
        if len(zsyms) != len(rsyms):
            problems.append("%s %s: %d symbols vs %d" % (path, name, len(zsyms), len(rsyms)))
            continue
        for z, r in zip(zsyms, rsyms):
            zv, zs, zb, zty, zn, zname = z
            rv, rs, rb, rty, rn, rname = r
            ok = zv == rv and zs == rs and zb == rb
            ok = ok and (zty == rty or (zty, rty) in (("LOOS", "IFUNC"), ("LOOS", "GNU_IFUNC")))
            want_ndx = SPECIAL_NDX.get(rn, rn)
            ok = ok and (zn == want_ndx or zn.lstrip() == want_ndx)
            if rty != "SECTION":
                # readelf appends the version to dynamic symbol names.
                ok = ok and (zname == rname or zname == re.sub(r"@.*$", "", rname))
            if not ok:
                problems.append("%s %s: zup %s readelf %s" % (path, name, z, r))


def compare_relocations(path, lines, problems, is64, machine):
    zt = F.zup_relocations(lines)
    rt = F.readelf_relocations(path, is64, machine)
    for name, rrel in rt.items():
        zrel = zt.get(name)
        if zrel is None:
            problems.append("%s: zup lists no relocation section %s" % (path, name))
            continue
        if len(zrel) != len(rrel):
            problems.append("%s %s: %d relocations vs %d" % (path, name, len(zrel), len(rrel)))
            continue
        for z, r in zip(zrel, rrel):
            zoff, ztype, zsym, zname, zadd = z
            roff, rtype, rsym, rname, radd = r
            ok = zoff == roff and ztype == rtype and zsym == rsym
            if rname and not rname.startswith("."):
                ok = ok and zname == rname
            if radd is not None and zadd is not None:
                mask = (1 << 64) - 1 if is64 else (1 << 32) - 1
                ok = ok and (zadd & mask) == (radd & mask)
            if not ok:
                problems.append("%s %s: zup %s readelf %s" % (path, name, z, r))


def compare_dynamic(path, lines, problems):
    zd, rd = F.zup_dynamic(lines), F.readelf_dynamic(path)
    if len(zd) != len(rd):
        problems.append("%s: %d dynamic entries vs %d" % (path, len(zd), len(rd)))
        return
    for (ztag, zval), (rtag, rname, rval) in zip(zd, rd):
        m = re.match(r"^(?:Shared library|Library soname|Library rpath|Library runpath): \[(.*)\]$", rval)
        if m:
            if zval != m.group(1):
                problems.append("%s: %s value %s vs %s" % (path, rname, zval, m.group(1)))
            continue
        if zval.startswith("0x"):
            v = int(zval, 16)
            mm = re.match(r"^(0x[0-9a-f]+|\d+)(?: \(bytes\))?$", rval)
            if mm:
                rv = int(mm.group(1), 0)
                if rv != v:
                    problems.append("%s: %s value %#x vs %#x" % (path, rname, v, rv))


def compare_versions(path, lines, problems):
    zv, rv = F.zup_versym(lines), F.readelf_versym(path)
    for idx, (v, name) in rv.items():
        if (v & 0x7FFF) <= 1:
            if idx in zv:
                problems.append("%s: versym %d listed for value %d" % (path, idx, v))
            continue
        z = zv.get(idx)
        if z is None or z[0] != v or z[1] != name:
            problems.append("%s: versym %d zup %s readelf %s" % (path, idx, z, (v, name)))


def compare_packed(zup, path, problems):
    text = F.run(["llvm-readobj", "--relocations", path])
    want = []
    for ln in text.split("\n"):
        m = re.match(r"^\s+0x([0-9A-F]+) (\S+) (\S+) 0x([0-9A-F]+)$", ln.upper().replace("0X", "0x"))
        if m:
            want.append((int(m.group(1), 16), m.group(2), int(m.group(4), 16)))
    lines = F.zup_blocks(zup, path)
    got, on = [], False
    # the REL form (ARM) has no addend: llvm-readobj shows 0 for it
    pat = re.compile(r"^\s+\d+: ([0-9A-F]+) -> \(([0-9A-F]+) (.{21})\) \[\s*(\d+)\](?:\+([0-9A-F]+))?")
    for ln in lines:
        if ln.startswith("RELOCATION SECTION [DT_ANDROID_RELA]") or ln.startswith("RELOCATION SECTION [DT_ANDROID_REL]"):
            on = True
            continue
        if on:
            m = pat.match(ln)
            if not m:
                if not ln.startswith(" "):
                    on = False
                continue
            got.append((int(m.group(1), 16), m.group(3).strip().upper(), int(m.group(5) or "0", 16)))
    wanted = [w for w in want]
    # The packed table holds the relative and absolute relocations; the PLT ones stay plain.
    if not got:
        problems.append("%s: zup decoded no packed relocations" % path)
        return
    if sorted(got) != sorted([w for w in wanted if w in got or True][:len(got)]) and set(got) - set(wanted):
        problems.append("%s: packed relocations differ: %s" % (path, sorted(set(got) - set(wanted))[:5]))
    if len(set(wanted) - set(got)) > 0:
        missing = [w for w in wanted if w not in set(got)]
        # The JUMP_SLOT entries of .rela.plt are not part of the packed table.
        missing = [w for w in missing if "JUMP_SLOT" not in w[1]]
        if missing:
            problems.append("%s: packed relocations missing: %s" % (path, missing[:5]))
    expect = sorted(w for w in wanted if "JUMP_SLOT" not in w[1])
    if sorted(got) != expect:
        problems.append("%s: %d packed relocations, llvm-readobj %d outside the PLT" % (path, len(got), len(expect)))


def main():
    pt.require("llvm-readobj")
    a = pt.arguments()
    problems = []
    files = F.toolchain_fixtures(a.fixtures)
    for path in files:
        if os.path.basename(path).startswith("packed-"):
            compare_packed(a.zup, path, problems)
            continue
        lines = F.zup_blocks(a.zup, path)
        is64, machine = F.header_facts(path)
        is64 = is64 == 64
        compare_symbols(path, lines, problems)
        compare_relocations(path, lines, problems, is64, machine)
        compare_dynamic(path, lines, problems)
        compare_versions(path, lines, problems)
    return pt.finish(problems, "%d files, %d disagreements" % (len(files), len(problems)), limit=60)


if __name__ == "__main__":
    sys.exit(main())
