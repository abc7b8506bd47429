#!/usr/bin/env python3
"""Two shapes real toolchains write, built here and read by `zup -dD` and llvm-dwarfdump:
- an object (gcc -c -g) with a section group that is no COMDAT group (flag word 0, as gcc's
  annobin plugin makes for .text.hot and its notes) beside the ungrouped debug sections: the
  unit and every DIE the peer lists are listed, status 0;
- a DWARF 3 compilation unit of 16 bytes whose DIE has DW_AT_ranges and no DW_AT_low_pc (as);
  with a second unit before it (the short unit last): every unit is listed with the ranges the
  peer lists (from offset 0 of .debug_ranges, base 0), status 0."""
import os
import re
import sys

import dwarf_facts as D
import peer_tools as pt

# gcc's annobin plugin: a group of .text.hot, its notes and their relocations, flag word 0
ANNOBIN_C = r"""
__asm__(".section .text.hot,\"axG\",@progbits,hot_group\n"
        ".globl hot_entry\n"
        "hot_entry: ret\n"
        ".section .gnu.build.attributes.hot,\"G\",@note,hot_group\n"
        ".quad hot_entry\n"
        ".text\n");
static int scale = 3;
int triple(int x) { return x * scale; }
struct pair { int a, b; };
int sum(struct pair p) { return p.a + p.b; }
"""

# A unit of 16 bytes: header (11), abbreviation code, DW_AT_ranges as DW_FORM_data4.
RANGES_UNIT = """
\t.section .debug_abbrev,"",@progbits
\t.uleb128 1
\t.uleb128 0x11
\t.byte 0
\t.uleb128 0x55
\t.uleb128 0x6
\t.byte 0, 0
\t.uleb128 2
\t.uleb128 0x11
\t.byte 0
\t.uleb128 0x3
\t.uleb128 0x8
\t.byte 0, 0
\t.byte 0
\t.section .debug_info,"",@progbits
{first}\t.long 12
\t.value 3
\t.long 0
\t.byte 8
\t.uleb128 1
\t.long {list}
\t.section .debug_ranges,"",@progbits
\t.quad 0x1000, 0x1010
\t.quad 0x2000, 0x2040
\t.quad 0, 0
\t.quad 0x3000, 0x3008
\t.quad 0, 0
"""
# a unit of 23 bytes before it: DW_AT_name "first unit"
FIRST_UNIT = "\t.long 19\n\t.value 3\n\t.long 0\n\t.byte 8\n\t.uleb128 2\n\t.asciz \"first unit\"\n"

ZUP_RANGE = re.compile(r"^\t+#\d+ : \[0x([0-9a-f]+) -> 0x([0-9a-f]+)\]$", re.M)
PEER_RANGE = re.compile(r"^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\)\)?$", re.M)


def dump(cmd):
    p = pt.capture(cmd, env=pt.C_LOCALE, merge=True)
    return p.returncode, p.stdout


def peer_units(text):
    return [e for e in D.peer_events(text) if e.kind == "unit"]


def zup_units(text):
    return [e for e in D.zup_events(text) if e.kind == "unit"]


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    gcc, gas = pt.require("gcc", "as")
    problems = []
    with pt.scratch(prefix="zup-shapes-") as tmp:
        src = os.path.join(tmp, "annobin.c")
        obj = os.path.join(tmp, "annobin.o")
        open(src, "w").write(ANNOBIN_C)
        pt.capture([gcc, "-c", "-g", "-O1", src, "-o", obj], check=True)
        groups = pt.run(["readelf", "-g", obj])
        if "hot_group" not in groups or "COMDAT" in groups:
            problems.append("annobin.o: the group is not as meant: %r" % groups)
        rc, out = dump([args.zup, "-dD", obj])
        _, theirs = dump([peer, "--debug-info", obj])
        want = {e.offset for e in D.peer_events(theirs) if e.kind == "die"}
        got = D.zup_die_offsets(out)
        if rc != 0 or "failed to initialize" in out:
            problems.append("annobin.o: status %d, %r" % (rc, out[:300]))
        if len(zup_units(out)) != len(peer_units(theirs)) or not want or got != want:
            problems.append("annobin.o: %d units and %d DIEs listed, the peer lists %d and %d"
                            % (len(zup_units(out)), len(got), len(peer_units(theirs)), len(want)))

        for name, first, list_offset in (("ranges-only.o", "", 0), ("ranges-second.o", FIRST_UNIT, 0x30)):
            asm = os.path.join(tmp, name.replace(".o", ".s"))
            obj = os.path.join(tmp, name)
            open(asm, "w").write(RANGES_UNIT.format(first=first, list=list_offset))
            pt.capture([gas, asm, "-o", obj], check=True)
            rc, out = dump([args.zup, "-dD", obj])
            _, theirs = dump([peer, "--debug-info", obj])
            if rc != 0:
                problems.append("%s: status %d" % (name, rc))
            if len(zup_units(out)) != len(peer_units(theirs)) or not peer_units(theirs):
                problems.append("%s: %d units listed, the peer lists %d"
                                % (name, len(zup_units(out)), len(peer_units(theirs))))
            ours = [(int(a, 16), int(b, 16)) for a, b in ZUP_RANGE.findall(out)]
            peers = [(int(a, 16), int(b, 16)) for a, b in PEER_RANGE.findall(theirs)]
            if not peers or ours != peers:
                problems.append("%s: ranges %s, the peer lists %s" % (name, ours, peers))
    return pt.finish(problems, "3 objects, %d problems" % len(problems))


if __name__ == "__main__":
    sys.exit(main())
