#!/usr/bin/env python3
"""The program and section header tables of the ELF fixtures agree with readelf -lSW."""
import sys

import elf_facts as F
import peer_tools as pt


def main():
    pt.require("readelf")
    a = pt.arguments()
    files = F.toolchain_fixtures(a.fixtures)
    if len(files) < 20:
        print("too few ELF fixtures: %d" % len(files))
        return 1
    bad = 0
    for path in files:
        lines = F.zup_blocks(a.zup, path)
        zs, rs = F.zup_segments(lines), F.readelf_segments(path)
        if zs != rs:
            bad += 1
            print("%s: segments differ\n  zup     %s\n  readelf %s" % (path, zs, rs))
        zsec, rsec = F.zup_sections(lines), F.readelf_sections(path)
        if zsec != rsec:
            bad += 1
            print("%s: sections differ" % path)
            for x, y in zip(zsec, rsec):
                if x != y:
                    print("  zup     %s\n  readelf %s" % (x, y))
            if len(zsec) != len(rsec):
                print("  counts %d vs %d" % (len(zsec), len(rsec)))
        if not rsec:
            bad += 1
            print("%s: readelf listed no sections" % path)
    return pt.finish(bad, "%d files, %d disagreements" % (len(files), bad))


if __name__ == "__main__":
    sys.exit(main())
