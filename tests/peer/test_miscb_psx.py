#!/usr/bin/env python3
"""Cross-checks the PlayStation executable header against readelf: psx-hello.exe is made from
psx-hello.elf (clang and lld), so its entry point, load address, image size and BSS must be
what readelf reports for the ELF's loadable segments."""
import shutil
import argparse
import os
import re
import subprocess
import sys


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout.decode(
        'utf-8', 'replace')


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
    if shutil.which('readelf') is None:
        print('readelf not installed: skipped')
        return 77  # skipped
    ap = argparse.ArgumentParser()
    ap.add_argument('--zup', required=True)
    ap.add_argument('--fixtures', required=True)
    args = ap.parse_args()
    d = os.path.join(args.fixtures, 'miscb')
    want = readelf_facts(os.path.join(d, 'psx-hello.elf'))
    got = zup_facts(args.zup, os.path.join(d, 'psx-hello.exe'))
    bad = [(k, want[k], got.get(k)) for k in want if got.get(k) != want[k]]
    for k, w, g in bad:
        print('psx-hello: %s: readelf says %r, zup says %r' % (k, w, g))
    if not bad:
        print('psx-hello: %d facts agree' % len(want))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
