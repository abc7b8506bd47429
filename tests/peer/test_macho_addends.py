#!/usr/bin/env python3
"""arm64 Mach-O objects made at test time by clang -target arm64-apple-macos11 from
tests/fixtures/macho/addends.c (and the object of it committed there), checked against
llvm-objdump-16 --macho -r and llvm-nm-16 -m:

- the relocation listing of every section: per entry its address and its symbol, section or
  addend (an ARM64_RELOC_ADDEND entry, which adrp/add of symbol + offset writes before its
  PAGE21 and PAGEOFF12 entries, holds the addend where other entries hold a symbol number);
- common symbols (-fcommon; an undefined external symbol with a value): the size and the
  alignment, which n_desc holds in an object file where an image holds a library ordinal; no
  library is named for them.
Exit 77 when a tool is missing."""
import os
import re
import sys

import peer_tools as pt


HEADING = re.compile(r'^Relocation information \((.*)\) (\d+) entries$')
ROW = re.compile(r'^([0-9a-f]{8}) (?:True |False) .*(?:True |False)     (\S.*)$')


def relocations(out):
    """{section: [(address, value)]} of a listing in the llvm-objdump layout."""
    result, cur = {}, None
    for line in out.splitlines():
        m = HEADING.match(line)
        if m:
            cur = result.setdefault(m.group(1), [])
            continue
        m = ROW.match(line)
        if m and cur is not None:
            cur.append((int(m.group(1), 16), m.group(2).strip()))
    return result


def zup_commons(out):
    """{name: (size, alignment)} and the names whose line still names a library."""
    commons, with_library = {}, []
    for m in re.finditer(r'^ *\d+ ([0-9A-F]{8}) +\d+ ..\+ ([0-9A-F]{4}) UNDF (\S+) \[(.*)\]$', out, re.M):
        size, desc, name, note = int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4)
        if size == 0:
            continue
        if ' from ' in note:
            with_library.append(name)
        a = re.match(r'common(?: \(alignment 2\^(\d+)\))?$', note)
        commons[name] = (size, int(a.group(1)) if a and a.group(1) else 0)
    return commons, with_library


def nm_commons(out):
    commons = {}
    for m in re.finditer(r'^([0-9a-f]{16}) \(common\) (?:\(alignment 2\^(\d+)\) )?external (\S+)$', out, re.M):
        commons[m.group(3)] = (int(m.group(1), 16), int(m.group(2) or 0))
    return commons


def main():
    args = pt.arguments()
    clang = pt.require('clang')
    objdump = pt.find('llvm-objdump-16')
    nm = pt.find('llvm-nm-16')
    if objdump is None or nm is None:
        print('llvm-objdump-16 or llvm-nm-16 not installed: skipped')
        return pt.SKIP
    bad = []
    with pt.scratch(prefix='zup-macho-addends-') as tmp:
        src = os.path.join(args.fixtures, 'macho', 'addends.c')
        rows = addends = 0
        objects = []
        for opt in ('-O0', '-O1', '-O2'):
            obj = os.path.join(tmp, 'addends%s.o' % opt)
            r = pt.capture([clang, '-target', 'arm64-apple-macos11', '-fcommon', opt, '-c', src, '-o', obj])
            if r.returncode != 0:
                bad.append('clang %s: %s' % (opt, r.stderr.strip()))
                continue
            objects.append((opt, obj))
        objects.append(('committed', os.path.join(args.fixtures, 'macho', 'obj-addends-arm64.o')))
        for opt, obj in objects:
            z = pt.capture([args.zup, obj], env=pt.C_UTC)
            if z.returncode != 0:
                bad.append('zup %s: exit %d' % (obj, z.returncode))
                continue
            zr = relocations(z.stdout)
            pr = relocations(pt.run([objdump, '--macho', '-r', obj], check=True))
            if zr != pr:
                for sect in sorted(set(zr) | set(pr)):
                    if zr.get(sect) != pr.get(sect):
                        bad.append('%s %s: zup %r, llvm-objdump %r' % (opt, sect, zr.get(sect), pr.get(sect)))
            rows += sum(len(v) for v in pr.values())
            addends += sum(1 for v in pr.values() for _, t in v if t.startswith('addend = '))
            zc, named = zup_commons(z.stdout)
            nc = nm_commons(pt.run([nm, '-m', obj], check=True))
            if zc != nc:
                bad.append('%s commons: zup %r, llvm-nm %r' % (opt, zc, nc))
            if named:
                bad.append('%s: a library is named for the common symbols %s' % (opt, ', '.join(named)))
            if len(nc) < 4:
                bad.append('%s: llvm-nm lists only %d common symbols' % (opt, len(nc)))
        if addends == 0:
            bad.append('no ADDEND entry in the objects')
    return pt.finish(bad, '%d relocations (%d addends) compared in %d objects, %d mismatches' % (rows, addends, len(objects), len(bad)),
                     prefix='MISMATCH ')


if __name__ == '__main__':
    sys.exit(main())
