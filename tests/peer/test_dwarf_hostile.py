#!/usr/bin/env python3
"""Hostile DWARF that the printer cannot list in full must say so: DIEs nested beyond the walk's
depth limit (indented no deeper than level 64), a DIE whose abbreviation is missing, and a unit header that claims more than the
section holds each give one warning naming the section and the offset, the units after a
broken one are still listed, and the run ends with status 1. The DIE offsets and nesting levels are taken from llvm-dwarfdump."""
import os
import re
import sys

import dwarf_facts as D
import peer_tools as pt


def run(cmd):
    p = pt.capture(cmd, env=pt.C_LOCALE, merge=True)
    return p.returncode, p.stdout


def peer_dies(peer, path):
    """(unit index, level, offset) of every DIE llvm-dwarfdump lists."""
    dies, unit = [], -1
    for e in D.peer_events(run([peer, "--debug-info", path])[1]):
        if e.kind == "unit":
            unit += 1
        elif e.kind == "die":
            dies.append((unit, e.level, e.offset))
    return dies


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    fx = os.path.join(args.fixtures, "dwarf")
    problems = []

    path = os.path.join(fx, "walk-limits.o")
    rc, out = run([args.zup, "-dD", path])
    dies = peer_dies(peer, path)
    shown = D.zup_die_offsets(out)
    # The walk follows 512 levels below the unit DIE; the DIE at the last level keeps its children.
    expected = {off for unit, level, off in dies if unit != 0 or level <= 513}
    if shown != expected:
        problems.append("walk-limits: %d DIEs shown, the peer's within the limit %d; first difference %s"
                        % (len(shown), len(expected), sorted(shown ^ expected)[:3]))
    deepest = [off for unit, level, off in dies if unit == 0 and level == 513]
    depth_warnings = re.findall(r"^Warning: DWARF: \.debug_info: the DIEs below the one at offset 0x([0-9a-f]+) nest "
                                r"deeper than 512 levels", out, re.M)
    if [int(x, 16) for x in depth_warnings] != deepest:
        problems.append("walk-limits: depth warnings %s, the peer's DIE at level 513 %s" % (depth_warnings, deepest))
    broken = [off for unit, level, off in dies if unit == 1 and level == 0]
    child_warnings = re.findall(r"^Warning: DWARF: \.debug_info: the children of the DIE at offset 0x([0-9a-f]+) "
                                r"cannot be read \(DW_DLE_ABBREV_MISSING\)", out, re.M)
    if [int(x, 16) for x in child_warnings] != broken:
        problems.append("walk-limits: child warnings %s, the peer's second unit %s" % (child_warnings, broken))
    # A DIE nested deeper than 64 levels keeps the indentation of level 64, so that hundreds of
    # damaged levels cannot make each line longer than the one before
    widest = max(len(line) - len(line.lstrip(" ")) for line in out.splitlines())
    if widest != 128:
        problems.append("walk-limits: the deepest DIEs are indented by %d blanks, not the 128 of level 64" % widest)
    # DIEs are left out: status 1
    if rc != 1 or out.count("Header length  :") != 3:
        problems.append("walk-limits: rc %d, %d units listed" % (rc, out.count("Header length  :")))

    path = os.path.join(fx, "trunc-info.o")
    rc, out = run([args.zup, "-dD", path])
    if rc != 1 or not re.search(r"^Warning: DWARF: \.debug_info: the unit header at offset 0x0 cannot be read "
                                r"\(DW_DLE_HEADER_LEN_BIGGER_THAN_SECSIZE", out, re.M):
        problems.append("trunc-info: rc %d, no unit-header warning" % rc)

    return pt.finish(problems, "%d problems" % len(problems))


if __name__ == "__main__":
    sys.exit(main())
