#!/usr/bin/env python3
"""Peer check of the DWARF printer: DIE offsets, tags, names and low_pc values of .debug_info,
the CU count and the line-table rows, parsed from `zup -dD` and from llvm-dwarfdump."""
import argparse
import os
import re
import shutil
import subprocess
import sys

FIXTURES = ["gcc-dw4.exe", "gcc-dw5.exe", "clang-dw5.exe", "gcc-dw4.o", "gcc-dw5.o", "clang-dw4.o",
            "gcc-gz.exe", "gcc-zdebug.exe", "gcc-types.exe", "macho-x86_64.o", "macho-arm64.o", "macho-fat.o", "mingw.exe",
            "obj-i386-linux-gnu.o", "obj-armv7-linux-gnueabihf.o", "obj-aarch64-linux-gnu.o", "obj-powerpc-linux-gnu.o",
            "obj-powerpc64-linux-gnu.o", "obj-mips64el-linux-gnuabi64.o", "macho-exe", "stripped.exe"]
# Inputs whose DWARF lives in another file: the peer reads that file.
DEBUG_FILE = {"macho-exe": "macho-exe.dSYM/Contents/Resources/DWARF/macho-exe", "stripped.exe": "stripped.debug"}
ELF = {"gcc-dw4.exe", "gcc-dw5.exe", "clang-dw5.exe", "gcc-dw4.o", "gcc-dw5.o", "clang-dw4.o", "gcc-types.exe", "obj-i386-linux-gnu.o", "obj-powerpc64-linux-gnu.o"}


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          errors="replace", env=dict(os.environ, LC_ALL="C")).stdout


def zup_facts(text):
    info = text.split("*** Compilation Units: .debug_types ***")[0]
    dies, lines, cus = {}, [], 0
    current = None
    for line in info.splitlines():
        if line.startswith("Header length  :"):
            cus += 1
        m = re.match(r"^\s*(DW_TAG_\S+)\s+<(\d+) \(CU", line)
        if m:
            current = int(m.group(2))
            dies[current] = {"tag": m.group(1)}
            continue
        m = re.match(r"^(?:DWARF: .*?)?\s*DW_AT_name\s+\(03;\w+\) (.*)$", line)
        if m and current is not None:
            dies[current]["name"] = m.group(1)
        m = re.match(r"^\s*DW_AT_low_pc\s+\(11;\w+\) 0x([0-9a-f]+)$", line)
        if m and current is not None:
            dies[current]["low_pc"] = int(m.group(1), 16)
        m = re.match(r"^Line info entry #\s*\d+: ea: ([0-9A-F]+), fileno: \d+, lineno: (\d+)", line)
        if m:
            lines.append((int(m.group(1), 16), int(m.group(2))))
    return cus, dies, lines


def peer_facts(path):
    # Of a fat file the printer reads the x86_64 slice.
    arch = ["--arch", "x86_64"] if path.endswith("-fat.o") else []
    text = run(["llvm-dwarfdump", "--debug-info"] + arch + [path])
    dies, cus = {}, 0
    current = None
    for line in text.splitlines():
        if re.match(r"^0x[0-9a-f]+: Compile Unit:", line):
            cus += 1
        m = re.match(r"^0x([0-9a-f]+):\s+(DW_TAG_\S+)", line)
        if m:
            current = int(m.group(1), 16)
            dies[current] = {"tag": m.group(2)}
            continue
        if re.match(r"^0x[0-9a-f]+:\s+NULL", line):
            current = None
            continue
        m = re.match(r'^\s+DW_AT_name\s+\("(.*)"\)$', line)
        if m and current is not None:
            dies[current]["name"] = m.group(1)
        m = re.match(r"^\s+DW_AT_low_pc\s+\(0x([0-9a-f]+)\)", line)
        if m and current is not None:
            dies[current]["low_pc"] = int(m.group(1), 16)
    rows = []
    for line in run(["llvm-dwarfdump", "--debug-line"] + arch + [path]).splitlines():
        m = re.match(r"^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+\d+", line)
        if m:
            rows.append((int(m.group(1), 16), int(m.group(2))))
    return cus, dies, rows


def readelf_cu_count(path):
    return len(re.findall(r"Compilation Unit @ offset", run(["readelf", "--debug-dump=info", path])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zup", required=True)
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    if shutil.which("llvm-dwarfdump") is None or shutil.which("readelf") is None:
        print("llvm-dwarfdump or readelf missing")
        return 77  # skipped
    failures = 0
    for name in FIXTURES:
        path = os.path.join(args.fixtures, "dwarf", name)
        cus, dies, lines = zup_facts(run([args.zup, "-dD", path]))
        pcus, pdies, prows = peer_facts(os.path.join(args.fixtures, "dwarf", DEBUG_FILE.get(name, name)))
        problems = []
        if cus != pcus:
            problems.append("CU count %d, peer %d" % (cus, pcus))
        units = run([args.zup, "-dD", path]).count("Header length  :")
        if name in ELF and readelf_cu_count(path) != units:
            problems.append("unit count %d, readelf %d" % (units, readelf_cu_count(path)))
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
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
