#!/usr/bin/env python3
"""Symbols, indirect symbols, relocations, rebase/bind/lazy/weak rows, exports, function
starts and unwind entries of the Mach-O test files, as zup prints them and as llvm-nm -x and
llvm-objdump --macho see them, compared value for value."""
import os
import re
import sys

import peer_tools as pt

FILES = ["obj-x86_64.o", "obj-arm64.o", "obj-arm64e.o", "obj-i386.o", "obj-armv7.o", "obj-arm64_32.o",
         "exe-x86_64", "exe-arm64", "lib1-x86_64.dylib", "lib1-arm64.dylib", "bundle-x86_64.bundle",
         "bundle-arm64.bundle"]


def run(cmd):
    return pt.run(cmd, merge=True)


def section(text, start, stop=r"^$"):
    """Lines of text from the first line matching start up to the next line matching stop."""
    out, on = [], False
    for line in text.splitlines():
        if on and re.match(stop, line):
            on = False
        if re.match(start, line):
            on = True
            continue
        if on:
            out.append(line)
    return out


def zup_symbols(text):
    rows = []
    for line in section(text, r"^--- -------- -- --- ---- ---- "):
        m = re.match(r"^\s*(\d+) (?:->\s*(-?\d+)|([0-9A-F]+))\s+(\d+) [ +]{3} ([0-9A-F]{4}) +\S* (.*?)(?: \[.*\])?$", line)
        if m:
            value = int(m.group(3), 16) if m.group(3) else int(m.group(2))
            rows.append((value, int(m.group(4)), int(m.group(5), 16), m.group(6)))
    return rows


def peer_symbols(text):
    rows = []
    for line in text.splitlines():
        m = re.match(r"^([0-9a-f]+) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{4}) [0-9a-f]{8} (.*)$", line)
        if m:
            rows.append((int(m.group(1), 16), int(m.group(3), 16), int(m.group(4), 16), m.group(5)))
    return rows


def indirect(text):
    rows = set()
    for line in text.splitlines():
        m = re.match(r"^0x([0-9a-f]+)\s+(\d+|LOCAL|ABSOLUTE)\s*(\S*)", line)
        if m:
            rows.add((int(m.group(1), 16), m.group(2), m.group(3)))
    return rows


def relocs(text, names):
    rows = []
    for line in text.splitlines():
        m = re.match(r"^([0-9a-f]{8} | {9})(True |False)\s.*?(True |False |n/a  )\s*(\S+)\s+(True |False)\s+(.*)$",
                     line)
        if not m:
            continue
        target = m.group(6).strip()
        target = re.sub(r"\s*(other_half|half|other_part) = 0x[0-9a-f]+", "", target).strip()
        rows.append((m.group(1).strip(), m.group(2).strip(), m.group(3).strip(),
                     m.group(4) if names else "", m.group(5).strip(), target))
    return rows


def table_rows(lines, width):
    rows = []
    for line in lines:
        m = re.search(r"0x([0-9A-Fa-f]+)", line)
        if m:
            rows.append((line.split()[0], int(m.group(1), 16)) + tuple(line[m.end():].split()[:width]))
    return rows


def main():
    args = pt.arguments()
    fx = os.path.abspath(os.path.join(args.fixtures, "macho"))
    zup = os.path.abspath(args.zup)
    objdump, nm = pt.require("llvm-objdump", "llvm-nm")
    errors = []

    def check(label, a, b):
        if a != b:
            errors.append("%s:\n  zup  %s\n  peer %s" % (label, a, b))

    for name in FILES:
        path = os.path.join(fx, name)
        z = run([zup, path])
        check(name + " symbols", zup_symbols(z), peer_symbols(run([nm, "-a", "-p", "-x", path])))
        check(name + " indirect symbols", indirect("\n".join(section(z, r"^\n?Indirect symbols", r"^$"))),
              indirect(run([objdump, "--macho", "--indirect-symbols", path])))
        names = "x86_64" in name  # other CPUs spell some type names differently
        check(name + " relocations", relocs(z, names), relocs(run([objdump, "--macho", "-r", path]), names))
        if name.endswith(".o"):
            continue
        peer = run([objdump, "--macho", "--rebase", path])
        check(name + " rebase", table_rows(section(z, r"^segment section          address     type$"), 2),
              table_rows(section(peer, r"^segment  section"), 2))
        zb = [(r[1], r[-1]) for r in table_rows(section(z, r"^segment section          address        type"), 9)]
        pb = [(r[1], r[-1]) for r in table_rows(section(run([objdump, "--macho", "--bind", path]), r"^segment"), 9)]
        check(name + " bind", zb, pb)
        zl = [(r[1], r[-1]) for r in table_rows(section(z, r"^index  segment section"), 9)]
        zl = [(int(m.group(1), 16), m.group(2)) for m in
              re.finditer(r"^0x[0-9A-F]{4} \S+\s+\S+\s+0x([0-9A-F]+) .* (\S+)$",
                          "\n".join(section(z, r"^index  segment section")), re.M)]
        pl = [(r[1], r[-1]) for r in table_rows(section(run([objdump, "--macho", "--lazy-bind", path]), r"^segment"), 9)]
        check(name + " lazy bind", zl, pl)
        ze = sorted((int(m.group(1), 16), m.group(2)) for m in
                    re.finditer(r"^0x([0-9A-F]+) [ TWRS]{5} (\S+)", "\n".join(section(z, r"^address    flags name$")), re.M))
        pe = sorted((int(m.group(1), 16), m.group(2)) for m in
                    re.finditer(r"^0x([0-9A-F]+)\s+(\S+)", run([objdump, "--macho", "--exports-trie", path]), re.M))
        check(name + " exports", ze, pe)
        # In file order, repeats kept: the padding after the list must not print the last address again.
        zf = [int(x, 16) for x in section(z, r"^Function starts:$") if re.match(r"^[0-9A-F]+$", x)]
        pf = [int(x, 16) for x in run([objdump, "--macho", "--function-starts", path]).split()
              if re.match(r"^[0-9a-f]{8,}$", x)]
        check(name + " function starts", zf, pf)
        zu = [(int(a, 16), int(b, 16)) for a, b in
              re.findall(r"^\t\t\s*\d+:   [0-9A-F]{8}     ([0-9A-F]{8})   ([0-9A-F]{8})$", z, re.M)]
        pu = [(int(a, 16), int(b, 16)) for a, b in
              re.findall(r"function offset=0x([0-9a-f]+), encoding\[\d+\]=0x([0-9a-f]+)",
                         run([objdump, "--macho", "--unwind-info", path]))]
        check(name + " unwind entries", zu, pu)
    return pt.finish(errors, "%d files compared, %d differences" % (len(FILES), len(errors)))


if __name__ == "__main__":
    sys.exit(main())
