#!/usr/bin/env python3
"""Peer check of the DWARF printer: DIE offsets, tags, names and low_pc values of .debug_info,
the CU count and the line-table rows, parsed from `zup -dD` and from llvm-dwarfdump."""
import os
import re
import sys

import dwarf_facts as D
import peer_tools as pt

FIXTURES = ["gcc-dw4.exe", "gcc-dw5.exe", "clang-dw5.exe", "gcc-dw4.o", "gcc-dw5.o", "clang-dw4.o",
            "gcc-gz.exe", "gcc-zdebug.exe", "gcc-types.exe", "macho-x86_64.o", "macho-arm64.o", "macho-fat.o", "mingw.exe",
            "obj-i386-linux-gnu.o", "obj-armv7-linux-gnueabihf.o", "obj-aarch64-linux-gnu.o", "obj-powerpc-linux-gnu.o",
            "obj-powerpc64-linux-gnu.o", "obj-mips64el-linux-gnuabi64.o", "macho-exe", "stripped.exe"]
# Inputs whose DWARF lives in another file: the peer reads that file.
DEBUG_FILE = {"macho-exe": "macho-exe.dSYM/Contents/Resources/DWARF/macho-exe", "stripped.exe": "stripped.debug"}
ELF = {"gcc-dw4.exe", "gcc-dw5.exe", "clang-dw5.exe", "gcc-dw4.o", "gcc-dw5.o", "clang-dw4.o", "gcc-types.exe", "obj-i386-linux-gnu.o", "obj-powerpc64-linux-gnu.o"}


def zup_facts(text):
    lines = []

    attributes = D.attribute_reader([
        (r"^(?:DWARF: .*?)?\s*DW_AT_name\s+\(03;\w+\) (.*)$", "name", str),
        (r"^\s*DW_AT_low_pc\s+\(11;\w+\) 0x([0-9a-f]+)$", "low_pc", D.hex_number),
    ])

    def on_line(die, line):
        attributes(die, line)
        m = re.match(r"^Line info entry #\s*\d+: ea: ([0-9A-F]+), fileno: \d+, lineno: (\d+)", line)
        if m:
            lines.append((int(m.group(1), 16), int(m.group(2))))

    cus, dies = D.unit_dies(D.zup_events(text), on_line)
    return cus, dies, lines


def peer_facts(peer, path):
    # Of a fat file the printer reads the x86_64 slice.
    arch = ["--arch", "x86_64"] if path.endswith("-fat.o") else []

    on_line = D.attribute_reader([
        (r'^\s+DW_AT_name\s+\("(.*)"\)$', "name", str),
        (r"^\s+DW_AT_low_pc\s+\(0x([0-9a-f]+)\)", "low_pc", D.hex_number),
    ])
    cus, dies = D.unit_dies(D.peer_events(pt.run([peer, "--debug-info"] + arch + [path], env=pt.C_LOCALE)), on_line)
    rows = []
    for line in pt.run([peer, "--debug-line"] + arch + [path], env=pt.C_LOCALE).splitlines():
        m = re.match(r"^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+\d+", line)
        if m:
            rows.append((int(m.group(1), 16), int(m.group(2))))
    return cus, dies, rows


def readelf_cu_count(readelf, path):
    return len(re.findall(r"Compilation Unit @ offset", pt.run([readelf, "--debug-dump=info", path], env=pt.C_LOCALE)))


def main():
    args = pt.arguments()
    peer, readelf = pt.require("llvm-dwarfdump", "readelf")
    failures = 0
    for name in FIXTURES:
        path = os.path.join(args.fixtures, "dwarf", name)
        text = pt.run([args.zup, "-dD", path], env=pt.C_LOCALE)
        cus, dies, lines = zup_facts(text)
        pcus, pdies, prows = peer_facts(peer, os.path.join(args.fixtures, "dwarf", DEBUG_FILE.get(name, name)))
        problems = []
        if cus != pcus:
            problems.append("CU count %d, peer %d" % (cus, pcus))
        units = text.count(D.ZUP_UNIT)
        if name in ELF and readelf_cu_count(readelf, path) != units:
            problems.append("unit count %d, readelf %d" % (units, readelf_cu_count(readelf, path)))
        if sorted(dies) != sorted(pdies):
            problems.append("DIE offsets differ: %s" % sorted(set(dies) ^ set(pdies))[:10])
        for off in sorted(set(dies) & set(pdies)):
            if dies[off] != pdies[off]:
                problems.append("DIE %d: %s, peer %s" % (off, dies[off], pdies[off]))
        if lines != prows:
            problems.append("line rows: %d, peer %d; first difference %s" % (
                len(lines), len(prows), next(((a, b) for a, b in zip(lines, prows) if a != b), None)))
        if not dies:
            problems.append("no DIEs printed")
        if problems:
            failures += 1
            print("%s:\n  %s" % (name, "\n  ".join(problems[:12])))
        else:
            print("%s: %d CUs, %d DIEs, %d line rows agree" % (name, cus, len(dies), len(lines)))
    return pt.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
