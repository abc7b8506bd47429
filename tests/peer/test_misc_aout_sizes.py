#!/usr/bin/env python3
"""A NetBSD a.out object (nasm -f aoutb) whose header, read byte-swapped as a whole, has
a_text + a_data + a_syms adding up to exactly 2^32 (tests/fixtures/older-systems/aout-size-wrap.asm):
the header that fits the file must be chosen. Assembled at test time (and the object of it
committed beside the source), with the same source as
ELF for readelf; the facts compared are those of test_misc_aout.py (sizes, relocation table
sizes, and every symbol's name, binding, section and value). Exit 77 when nasm or readelf is
missing."""
import os
import sys

import peer_tools as pt
import test_misc_aout as A


def main():
    nasm = pt.require("nasm")
    pt.require("readelf")
    args = pt.arguments()
    src = os.path.join(args.fixtures, "older-systems", "aout-size-wrap.asm")
    bad = []
    with pt.scratch(src, prefix="zup-aout-sizes-") as tmp:
        aout, elf = os.path.join(tmp, "wrap-aoutb.o"), os.path.join(tmp, "wrap-elf.o")
        for fmt, out in (("aoutb", aout), ("elf32", elf)):
            r = pt.capture([nasm, "-f", fmt, os.path.join(tmp, "aout-size-wrap.asm"), "-o", out])
            if r.returncode != 0:
                print("nasm -f %s: %s" % (fmt, r.stderr.strip()))
                return 1
        sizes, esyms = A.elf_facts(elf)
        committed = os.path.join(args.fixtures, "older-systems", "aout-size-wrap.o")
        for label, path in (("assembled", aout), ("committed", committed)):
            hdr, zsyms = A.zup_facts(args.zup, path)
            A.compare("aout-size-wrap (%s)" % label, (hdr, zsyms), sizes, esyms, bad)
            if hdr.get("syms") != 14 * 12:
                bad.append("%s: a_syms %r, expected %d" % (label, hdr.get("syms"), 14 * 12))
    return pt.finish(bad, "%d symbols compared, %d mismatches" % (len(esyms), len(bad)), prefix="MISMATCH ")


if __name__ == "__main__":
    sys.exit(main())
