#!/usr/bin/env python3
"""Cross-checks the COFF dump against llvm-readobj (sections, relocations, symbols) and the
ECOFF symbolic information against objdump -x (external symbol names and counts).
Compares facts: names, offsets, sizes, counts, relocation types and symbol indexes."""
import os
import sys

import coff_facts as C
import peer_tools as pt

PE_STYLE = ['obj_x86_64-windows-msvc.obj', 'obj_i686-windows-msvc.obj', 'obj_aarch64-windows-msvc.obj',
            'obj_thumbv7-windows-msvc.obj', 'obj_mingw32.o', 'obj_mingw64.o', 'obj_bigobj.o']
XCOFF = ['obj_xcoff32.o', 'obj_xcoff64.o']
ECOFF = ['ecoff_lmips.o', 'ecoff_bmips.o', 'ecoff_small_lmips.o', 'ecoff_small_bmips.o']


def main():
    args = pt.arguments()
    pt.require('llvm-readobj', 'objdump')
    errors = []
    for f in PE_STYLE + XCOFF:
        C.compare(args.zup, os.path.join(args.fixtures, 'coff', f), errors)
    for f in ECOFF:
        C.compare_ecoff(args.zup, os.path.join(args.fixtures, 'coff', f), errors)
        C.compare_ecoff_relocs(args.zup, os.path.join(args.fixtures, 'coff', f), errors)
    # the same tables inside a MIPS_DEBUG section of an ELF object
    C.compare_ecoff(args.zup, os.path.join(args.fixtures, 'coff', 'ecoff_bmips.o'), errors,
                  os.path.join(args.fixtures, 'coff', 'mips_mdebug.elf'))
    return pt.finish(errors)


if __name__ == '__main__':
    sys.exit(main())
