#!/usr/bin/env python3
"""Peer check of the DWARF printer on objects built here and now: a Mach-O DWARF 5 object, the
.dwo files of -gsplit-dwarf (gcc and clang) given on the command line, and relocatable objects of
machines whose debug sections need relocation (s390x, SPARC, SPARC V9, AVR with 2-byte
addresses), and DWARF 5 type units of objects (gcc and clang -fdebug-types-section). Facts compared with llvm-dwarfdump: unit count, DIE offsets and tags, DW_AT_name,
DW_AT_producer, DW_AT_decl_line, the file name of DW_AT_decl_file where the peer resolves it, and
DW_AT_low_pc where both print an address."""
import os
import re
import shutil
import sys

import dwarf_facts as D
import peer_tools as pt

# (case name, compiler command without output, the file to dump relative to the scratch dir)
CASES = [
    ("macho-dwarf5-c", ["clang", "--target=x86_64-apple-macos11", "-gdwarf-5", "-O2", "-c", "src.c", "-o", "m5c.o"], "m5c.o"),
    ("macho-dwarf5-cpp", ["clang++", "--target=x86_64-apple-macos11", "-gdwarf-5", "-O0", "-c", "types.cpp", "-o", "m5p.o"], "m5p.o"),
    ("dwo-gcc", ["gcc", "-g", "-O2", "-gsplit-dwarf", "-c", "src.c", "-o", "gs.o"], "gs.dwo"),
    ("dwo-gcc-cpp", ["g++", "-g", "-O0", "-gsplit-dwarf", "-c", "types.cpp", "-o", "gp.o"], "gp.dwo"),
    ("dwo-gcc-dwarf4", ["gcc", "-gdwarf-4", "-O2", "-gsplit-dwarf", "-c", "src.c", "-o", "g4.o"], "g4.dwo"),
    ("dwo-clang", ["clang", "-g", "-O2", "-gsplit-dwarf", "-c", "src.c", "-o", "cs.o"], "cs.dwo"),
    ("s390x-dwarf5", ["clang", "--target=s390x-linux-gnu", "-g", "-c", "src.c", "-o", "s5.o"], "s5.o"),
    ("s390x-dwarf4", ["clang", "--target=s390x-linux-gnu", "-gdwarf-4", "-c", "types.cpp", "-o", "s4.o"], "s4.o"),
    ("sparc", ["clang", "--target=sparc-linux-gnu", "-fintegrated-as", "-gdwarf-4", "-c", "src.c", "-o", "sp.o"], "sp.o"),
    ("sparcv9", ["clang", "--target=sparcv9-linux-gnu", "-fintegrated-as", "-g", "-c", "src.c", "-o", "sp9.o"], "sp9.o"),
    # Address size 2: the addresses are 16-bit relocations (R_AVR_16).
    ("avr-dwarf5", ["clang", "--target=avr", "-mmcu=atmega328p", "-g", "-O1", "-c", "src.c", "-o", "avr5.o"], "avr5.o"),
    ("avr-dwarf4", ["clang", "--target=avr", "-mmcu=atmega328p", "-gdwarf-4", "-O0", "-c", "src.c", "-o", "avr4.o"], "avr4.o"),
    # DWARF 5 type units in COMDAT groups, printed before the compile unit: their file names come
    # from the relocated line table of no group.
    ("types-gcc-dwarf5", ["g++", "-gdwarf-5", "-fdebug-types-section", "-c", "types.cpp", "-o", "tg5.o"], "tg5.o"),
    ("types-clang-dwarf5", ["clang++", "-gdwarf-5", "-fdebug-types-section", "-c", "types.cpp", "-o", "tc5.o"], "tc5.o"),
]


ZUP_ATTRIBUTES = [
    (r"^\s*(DW_AT_name|DW_AT_producer)\s+\((?:03|25);\w+\) (.*)$", None, str),
    (r"^\s*DW_AT_decl_line\s+\(3B;\w+\) (\d+)$", "decl_line", int),
    (r"^\s*DW_AT_decl_file\s+\(3A;\w+\) 0x[0-9a-fA-F]+ ?(.*)$", "decl_file", str),
    (r"^\s*DW_AT_low_pc\s+\(11;\w+\) 0x([0-9a-fA-F]+)$", "low_pc", D.hex_number),
]

PEER_ATTRIBUTES = [
    (r'^\s+(DW_AT_name|DW_AT_producer)\s+\("(.*)"\)$', None, str),
    (r"^\s+DW_AT_decl_line\s+\((\d+)\)$", "decl_line", int),
    (r'^\s+DW_AT_decl_file\s+\("(.*)"\)$', "decl_file", str),
    (r"^\s+DW_AT_low_pc\s+\(0x([0-9a-f]+)\)$", "low_pc", D.hex_number),
]


def zup_facts(text):
    return D.unit_dies(D.zup_events(text), D.attribute_reader(ZUP_ATTRIBUTES, prefix=r"^DWARF: .*?(?=\s*DW_AT_)"))


def peer_facts(text):
    return D.unit_dies(D.peer_events(text, unit=r"\w+ Unit:"), D.attribute_reader(PEER_ATTRIBUTES))


def compare(zup, peer):
    units, dies = zup
    punits, pdies = peer
    problems = []
    if units != punits:
        problems.append("unit count %d, peer %d" % (units, punits))
    if sorted(dies) != sorted(pdies):
        problems.append("DIE offsets differ: %s" % sorted(set(dies) ^ set(pdies))[:10])
    for off in sorted(set(dies) & set(pdies)):
        mine, theirs = dict(dies[off]), pdies[off]
        # The peer leaves a file number it cannot resolve (a .dwo without its line table) as a number.
        if "decl_file" not in theirs:
            mine.pop("decl_file", None)
        # An address is compared where both print one (an index the file cannot resolve is not).
        if "low_pc" not in theirs or "low_pc" not in mine:
            mine.pop("low_pc", None)
            theirs = {k: v for k, v in theirs.items() if k != "low_pc"}
        if mine != theirs:
            problems.append("DIE %d: %s, peer %s" % (off, mine, theirs))
    if not dies:
        problems.append("no DIEs printed")
    return problems


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    zup = os.path.abspath(args.zup)
    failures = checked = 0
    sources = [os.path.join(args.fixtures, "dwarf", src) for src in ("src.c", "types.cpp")]
    with pt.scratch(*sources) as tmp:
        for name, cmd, target in CASES:
            if shutil.which(cmd[0]) is None or pt.capture(cmd, cwd=tmp).returncode != 0:
                print("%s: skipped, %s cannot build it here" % (name, cmd[0]))
                continue
            path = os.path.join(tmp, target)
            checked += 1
            problems = compare(zup_facts(pt.run([zup, "-dD", target], cwd=tmp, env=pt.C_LOCALE)),
                               peer_facts(pt.run([peer, "--debug-info", path], env=pt.C_LOCALE)))
            if problems:
                failures += 1
                print("%s:\n  %s" % (name, "\n  ".join(problems[:12])))
            else:
                print("%s: agrees" % name)
    if checked == 0:
        return pt.SKIP
    return pt.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
