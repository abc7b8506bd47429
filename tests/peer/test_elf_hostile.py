#!/usr/bin/env python3
"""Hostile inputs of the later ELF dump blocks (made by fixtures/elf-machines/make-hostile.py):
each run must end normally and quickly, and the damaged block must end as the dump says."""
import os, subprocess, sys

import peer_tools as pt

CASES = [
    # fixture, texts that must appear, texts that must not appear
    # a length past the section: the records before it are listed, then one line says why the
    # walk ends there (readelf: "Invalid length 0x7ffffff0 in FDE at 0x18", "... 0x5d ... at 0")
    ('hostile-fde-length.o', ['GROUP SECTION (1)', '=============== CFA ===============\n00000000 0000000000000014 '
                              '00000000 CIE\n', '\nrecord at offset 00000018 of .eh_frame cannot be read: its length '
                              '0x7FFFFFF0 runs past the end of the section: the rest of the section is not shown\n'],
     [' FDE cie=']),
    ('hostile-cie-length.o', ['GROUP SECTION (4)', '=============== CFA ===============\nrecord at offset 00000000 '
                              'of .eh_frame cannot be read: its length 0x5D runs past the end of the section: the rest '
                              'of the section is not shown\n'], [' CIE\n']),
    ('hostile-cfa-opcode.o', ['FDE cie=00000000 0000000000000000..0000000000000067\n'
                              '  instruction 0x3F at offset 00000029 cannot be decoded: the rest of the record is not shown\n\n'
                              '00000044 0000000000000010 00000048 FDE cie=00000000 0000000000000067..000000000000006B\n'], []),
    ('hostile-groups.o', ['read error!\n\nGROUP SECTION (10)', "'_ZTS7failure'\n    Truncated file!\n",
                          "'_ZTI7failure'\n    Too small GROUP section!\n"], []),
    ('hostile-group-huge.o', ['read error!\n\nGROUP SECTION (13)'], []),
    ('hostile-mips-options-zero.o', ['OPTIONS SECTION\n\n  Unknown .MIPS.options section format\n'], ['REGINFO gpval']),
    ('hostile-mips-options-kind.o', ['OPTIONS SECTION\n\n  Unknown .MIPS.options section format\n'], []),
    ('hostile-mips-options-huge.o', ['  REGINFO gpval 0000000000000000\n  Unknown .MIPS.options section format\n'], []),
    ('hostile-attributes-length.o', ['Attribute section: aeabi (2147483647 bytes)\nFile attributes (51 bytes)\n',
                                     '  Tag_ABI_FP_16bit_format (=38): 1\n'], []),
    ('hostile-attributes-truncated.o', ['Warning: attribute section runs past file end; truncating to',
                                        'Attribute section: aeabi (61 bytes)'], []),
    ('hostile-attributes-past-end.o', ['Section size 62\nWarning: attribute section is past file end ('],
     ['Attribute section:']),
    ('mips-debug.o', ['\nMIPS_DEBUG SECTION (4) .mdebug.abi32\n'], []),
    ('borland.o', ["Translator: 'Kylix'\nDefaultLib: libc\nImpDef: 'foo' = 'libxy'.bar\nExpDef: pub = int\t @ 9\n"
                   '#pragma link "one"\nUnexpected OMF-record 90!\n'], ['<corrupt>']),
    ('hostile-borland-overrun.o', ['Unexpected OMF-record 90!\n<corrupt>\n'], []),
]


def main():
    args = pt.arguments()
    bad = 0
    for name, want, absent in CASES:
        path = os.path.join(args.fixtures, 'elf-machines', name)
        try:
            res = pt.capture([args.zup, path], timeout=20)
        except subprocess.TimeoutExpired:
            print(f'{name}: no answer within 20 s'); bad += 1; continue
        if res.returncode != 0 or 'internal error' in res.stdout + res.stderr:
            print(f'{name}: exit {res.returncode} {res.stderr.strip()[:200]}'); bad += 1
        for w in want:
            if w not in res.stdout:
                print(f'{name}: missing {w!r}'); bad += 1
        for a in absent:
            if a in res.stdout:
                print(f'{name}: unexpected {a!r}'); bad += 1
    return pt.finish(bad, f'{len(CASES)} hostile files, {bad} problems')


if __name__ == '__main__':
    sys.exit(main())
