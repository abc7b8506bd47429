#!/usr/bin/env python3
"""Header flags and segment overlap notes of real files against readelf -hW / -lW.

- ARM EABI 5: readelf's "soft-float ABI" / "hard-float ABI" must be zup's "Soft-float ABI" /
  "Hard-float ABI" lines, and zup must not call those bits unknown.
- PowerPC64: readelf's abiv1 / abiv2 must be zup's ABI text, on a line of its own.
- Overlap notes: recomputed from readelf's program headers. Two segments are compared when
  both have file bytes and take memory (the RISC-V attributes segment takes none) and both
  are PT_LOAD or both are not; a later segment overwrites an earlier one when their address
  ranges meet and their address-to-offset deltas differ."""
import re, sys

import elf_facts as F
import peer_tools as pt
from peer_tools import run


def readelf_segments(path):
    segs = []
    for line in run(['readelf', '-lW', path]).splitlines():
        m = re.match(r'^\s+(\S+)\s+0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) ', line)
        if m:
            segs.append({'type': m.group(1), 'offset': int(m.group(2), 16), 'vaddr': int(m.group(3), 16),
                         'filesz': int(m.group(5), 16), 'memsz': int(m.group(6), 16)})
    return segs


def expected_notes(segs, riscv):
    def in_memory(s):
        return s['memsz'] != 0 and s['filesz'] != 0 and not (riscv and s['type'].startswith('RISCV_ATTRIBUT'))
    notes = set()
    for i, a in enumerate(segs):
        for j in range(i):
            b = segs[j]
            if not in_memory(a) or not in_memory(b) or (a['type'] == 'LOAD') != (b['type'] == 'LOAD'):
                continue
            if a['vaddr'] - a['offset'] == b['vaddr'] - b['offset']:
                continue
            if a['vaddr'] < b['vaddr'] + b['filesz'] and a['vaddr'] + a['filesz'] > b['vaddr']:
                notes.add((i, j))
    return notes


def zup_facts(out):
    lines = out.splitlines()
    notes, cur, inside = set(), None, False
    for n, line in enumerate(lines):
        if line == 'PROGRAM HEADER TABLE':
            inside = True
            continue
        if line.startswith('SECTION HEADER TABLE'):
            inside = False
        if not inside:
            continue
        m = re.match(r'^\s?(\d+) ', line)
        if m:
            cur = int(m.group(1))
        m = re.match(r'^\s+\[overwrites segment (\d+)\]', line)
        if m and cur is not None:
            notes.add((cur, int(m.group(1))))
    return lines, notes


def check(zup, path):
    errors = []
    header = run(['readelf', '-hW', path])
    m = re.search(r'^\s+Machine:\s+(.*)$', header, re.M)
    machine = m.group(1).strip() if m else ''
    flags = re.search(r'^\s+Flags:\s+(.*)$', header, re.M).group(1)
    out = run([zup, path])
    lines, notes = zup_facts(out)
    if machine == 'ARM' and 'Version5 EABI' in flags:
        for word, text in (('soft-float ABI', '    Soft-float ABI'), ('hard-float ABI', '    Hard-float ABI')):
            if (word in flags) != (text in lines):
                errors.append(f'readelf flags "{flags}", zup {"shows" if text in lines else "lacks"} "{text.strip()}"')
        if '    (unknown bits present)' in lines and '<unknown' not in flags:
            errors.append(f'readelf flags "{flags}", zup reports unknown bits')
    if machine.startswith('PowerPC64'):
        want = {'abiv1': 'PowerPC64 ABI:original (AIX) ABI', 'abiv2': 'PowerPC64 ABI:revised (V2) ABI'}
        for key, text in want.items():
            if key in flags:
                if text not in lines:
                    errors.append(f'readelf flags "{flags}", no line "{text}"')
                elif lines[lines.index(text) + 1] != '':
                    errors.append(f'"{text}" is not followed by the blank line before the program headers')
    segs = readelf_segments(path)
    want = expected_notes(segs, machine == 'RISC-V')
    if notes != want:
        errors.append(f'overwrite notes {sorted(notes)}, from readelf\'s segments {sorted(want)}')
    return errors


def main():
    args = pt.arguments()
    pt.require('readelf')
    files = F.inputs(args.fixtures, F.CROSS_LIBCS + ['/bin/ls'])
    bad = 0
    for path in files:
        bad += F.report(path, check(args.zup, path), 10)
    return pt.finish(bad, f'{len(files)} files, {bad} differences')


if __name__ == '__main__':
    sys.exit(main())
