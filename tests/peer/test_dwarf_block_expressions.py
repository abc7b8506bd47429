#!/usr/bin/env python3
"""Peer check of attributes whose value is an expression, in block form (DWARF 2 and 3 have no
exprloc form) and in exprloc form: Free Pascal's -gw3 DW_AT_data_location and bounds, gfortran's
array descriptors (DW_AT_data_location, DW_AT_allocated, DW_AT_associated, DW_AT_rank, bounds
and strides) in DWARF 3, 4 and 5, and gcc -O2 -gdwarf-3 call-site values, built here and now.
Facts compared with llvm-dwarfdump: for every attribute the peer decodes as an expression, the
operations (their names, in order) of the DIE's attribute in zup's dump."""
import os
import re
import shutil
import sys

import dwarf_facts as D
import peer_tools as pt

# (case name, compiler command, the object to dump)
CASES = [
    ("fpc-gw3", ["fpc", "-gw3", "-O-", "arrays.pas"], "arrays.o"),
    ("gfortran-dwarf3", ["gfortran", "-g", "-gdwarf-3", "-c", "descriptors.f90", "-o", "f3.o"], "f3.o"),
    ("gfortran-dwarf4", ["gfortran", "-g", "-gdwarf-4", "-c", "descriptors.f90", "-o", "f4.o"], "f4.o"),
    ("gfortran-dwarf5", ["gfortran", "-g", "-gdwarf-5", "-c", "descriptors.f90", "-o", "f5.o"], "f5.o"),
    ("gcc-dwarf3-call-sites", ["gcc", "-O2", "-gdwarf-3", "-c", "callsite.c", "-o", "c3.o"], "c3.o"),
]

OPERATION = re.compile(r"\bDW_OP_\w+")
ZUP_ATTRIBUTE = re.compile(r"^\s*(DW_AT_\w+)\s+\(\w+;(\w+)\) (.*)$")
PEER_ATTRIBUTE = re.compile(r"^\s+(DW_AT_\w+)\s+\((DW_OP_.*)\)$")


def attributes(events, pattern, value_group):
    """{(DIE offset, attribute): [operation names]} of the lines that hold operations."""
    out = {}
    for e in events:
        if e.kind == "section" and e.text == ".debug_types":
            break
        if e.kind != "line" or e.offset is None:
            continue
        m = pattern.match(e.text)
        if m:
            out[(e.offset, m.group(1))] = OPERATION.findall(m.group(value_group))
    return out


def compare(zup_text, peer_text):
    mine = attributes(D.zup_events(zup_text), ZUP_ATTRIBUTE, 3)
    theirs = attributes(D.peer_events(peer_text), PEER_ATTRIBUTE, 2)
    problems = []
    for key in sorted(theirs):
        if mine.get(key) != theirs[key]:
            problems.append("DIE %d %s: %s, peer %s" % (key[0], key[1], mine.get(key), theirs[key]))
    if not theirs:
        problems.append("the peer decodes no expression")
    return problems, len(theirs)


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    zup = os.path.abspath(args.zup)
    src = os.path.join(args.fixtures, "dwarf", "expr-src")
    failures = checked = 0
    with pt.scratch(*[os.path.join(src, f) for f in sorted(os.listdir(src))]) as tmp:
        for name, cmd, target in CASES:
            if shutil.which(cmd[0]) is None or pt.capture(cmd, cwd=tmp).returncode != 0:
                print("%s: skipped, %s cannot build it here" % (name, cmd[0]))
                continue
            checked += 1
            problems, count = compare(pt.run([zup, "-dD", target], cwd=tmp, env=pt.C_LOCALE),
                                      pt.run([peer, "--debug-info", os.path.join(tmp, target)], env=pt.C_LOCALE))
            if problems:
                failures += 1
                print("%s:\n  %s" % (name, "\n  ".join(problems[:12])))
            else:
                print("%s: %d expressions agree" % (name, count))
    if checked == 0:
        return pt.SKIP
    return pt.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
