#!/usr/bin/env python3
"""Cross-checks the PlayStation executable header against readelf: psx-hello.exe is made from
psx-hello.elf (clang and lld), so its entry point, load address, image size and BSS must be
what readelf reports for the ELF's loadable segments."""
import os
import re
import sys

import peer_tools as pt
from peer_tools import run


def zup_facts(zup, path):
    facts = {}
    for line in run([zup, '-h', path]).splitlines():
        m = re.match(r'(Image type|Entry point|Text address|Text size|BSS address|BSS size)\s*: (.*)$', line)
        if m:
            facts[m.group(1)] = m.group(2).strip() if m.group(1) == 'Image type' else int(m.group(2), 16)
    return facts


def readelf_facts(path):
    out = run(['readelf', '-hlW', path])
    entry = int(re.search(r'Entry point address:\s+0x([0-9a-f]+)', out).group(1), 16)
    loads = []
    for line in out.splitlines():
        f = line.split()
        if f and f[0] == 'LOAD':
            vaddr, filesz, memsz = int(f[2], 16), int(f[4], 16), int(f[5], 16)
            if vaddr >= 0x80000000:
                loads.append((vaddr, filesz, memsz))
    base = min(v for v, _, _ in loads)
    file_end = max(v + fs for v, fs, _ in loads)
    mem_end = max(v + ms for v, _, ms in loads)
    size = file_end - base
    size += -size % 2048
    return {'Image type': 'PS-X EXE', 'Entry point': entry, 'Text address': base, 'Text size': size,
            'BSS address': file_end, 'BSS size': mem_end - file_end}


def main():
    pt.require('readelf')
    args = pt.arguments()
    d = os.path.join(args.fixtures, 'devices')
    want = readelf_facts(os.path.join(d, 'psx-hello.elf'))
    got = zup_facts(args.zup, os.path.join(d, 'psx-hello.exe'))
    bad = ['psx-hello: %s: readelf says %r, zup says %r' % (k, want[k], got.get(k))
           for k in want if got.get(k) != want[k]]
    return pt.finish(bad, passed='psx-hello: %d facts agree' % len(want))


if __name__ == '__main__':
    sys.exit(main())
