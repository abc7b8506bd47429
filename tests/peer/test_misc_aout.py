#!/usr/bin/env python3
"""Cross-checks the a.out dumps of nasm objects (-f aout, and -f aoutb, the NetBSD form whose
a_midmag is big-endian and the rest in host order) against readelf on the same source
assembled as ELF (tests/fixtures/older-systems/hello.asm, built by make-fixtures.sh).

Facts compared: text, data and bss sizes (a.out rounds text and data up to 4 bytes), the
relocation table sizes, and per symbol its name, binding, section and value (a.out values
count from the start of text: data follows text, bss follows data).
"""
import re
import sys

import peer_tools as pt

TYPES = {"UNDF": 0, "EXT": 1, "ABS": 2, "TEXT": 4, "DATA": 6, "BSS": 8}
SECTION_TYPE = {".text": 4, ".data": 6, ".bss": 8}


def zup_facts(zup, path):
    out = pt.run([zup, path], check=True)
    hdr = dict(re.findall(r"^ex\.a_(\w+) *: ([0-9A-F]{8})$", out, re.M))
    hdr = {k: int(v, 16) for k, v in hdr.items()}
    syms = {}
    for m in re.finditer(r"^ *\d+ ([0-9A-F]{8}) (\S+) +([0-9A-F]{4,8}) ([0-9A-F]{2,8}) (\S+)$", out, re.M):
        value, typ, name = int(m.group(1), 16), m.group(2), m.group(5)
        t = TYPES[typ] if typ in TYPES else int(typ, 16)
        syms[name] = (t & 1, t & 0x1E, value)
    return hdr, syms


def elf_facts(path):
    sec_out = pt.run(["readelf", "-SW", path], check=True)
    sections, sizes = {}, {}
    for m in re.finditer(r"\[ *(\d+)\] (\S+) +\S+ +[0-9a-f]+ [0-9a-f]+ ([0-9a-f]+)", sec_out):
        sections[m.group(1)] = m.group(2)
        sizes[m.group(2)] = int(m.group(3), 16)
    sym_out = pt.run(["readelf", "-sW", path], check=True)
    syms = []
    for m in re.finditer(r"^ *\d+: ([0-9a-f]+) +\d+ (\w+) +(\w+) +\w+ +(\w+) (\S+)$", sym_out, re.M):
        value, typ, bind, ndx, name = int(m.group(1), 16), m.group(2), m.group(3), m.group(4), m.group(5)
        if typ in ("FILE", "SECTION"):
            continue
        syms.append((name, bind, sections.get(ndx, "UND"), value))
    return sizes, syms


def main():
    pt.require("readelf")
    args = pt.arguments()
    d = args.fixtures + "/older-systems/"
    sizes, esyms = elf_facts(d + "hello-elf.o")
    bad = []
    for name in ("hello-aout.o", "hello-aoutb.o"):
        compare(name, zup_facts(args.zup, d + name), sizes, esyms, bad)
    return pt.finish(bad, "%d symbols compared in 2 files, %d mismatches" % (len(esyms), len(bad)), prefix="MISMATCH ")


def compare(label, zup, sizes, esyms, bad):
    hdr, zsyms = zup

    def check(what, got, want):
        if got != want:
            bad.append("%s: %s: zup %r, readelf %r" % (label, what, got, want))

    def align4(v):
        return (v + 3) & ~3

    check("text size", hdr["text"], align4(sizes[".text"]))
    check("data size", hdr["data"], align4(sizes[".data"]))
    check("bss size", hdr["bss"], sizes[".bss"])
    check("text relocations", hdr["trsize"], sizes[".rel.text"])
    check("data relocations", hdr["drsize"], sizes[".rel.data"])
    start = {".text": 0, ".data": hdr["text"], ".bss": hdr["text"] + hdr["data"], "UND": 0}
    check("symbol names", sorted(zsyms), sorted(n for n, *_ in esyms))
    for name, bind, section, value in esyms:
        if name not in zsyms:
            continue
        ext, sect, zvalue = zsyms[name]
        check(name + " binding", ext, 1 if bind == "GLOBAL" else 0)
        check(name + " section", sect, SECTION_TYPE.get(section, 0))
        check(name + " value", zvalue, start[section] + value)


if __name__ == "__main__":
    sys.exit(main())
