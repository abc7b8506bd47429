#!/usr/bin/env python3
"""Checks the debug directories that zup prints for PE images against llvm-readobj
--coff-debug-directory: every entry's fields, and for CodeView PDB references the signature,
GUID, age and file name. Runs on the CodeView and PE fixtures and on a spread of Wine's PE DLLs.
Exit 0 when every fact agrees, 77 when the peer tool is not installed."""
import glob
import os
import re
import sys

import peer_tools as pt

ROW = re.compile(r'^([0-9A-F]{8}) ([0-9A-F]{8}) (\d+)\.(\d+) ([0-9A-F]{8}) .{15} ([0-9A-F]{8}) ([0-9A-F]{8}) ([0-9A-F]{8})$')


def zup_facts(zup, path):
    out = pt.run([zup, path], timeout=120)
    lines = out.splitlines()
    entries, refs = [], []
    in_table = False
    for i, line in enumerate(lines):
        if line == 'DEBUG DIRECTORY':
            in_table = True
            continue
        if in_table:
            m = ROW.match(line)
            if m:
                entries.append(tuple(int(x, 16) if k not in (2, 3) else int(x) for k, x in enumerate(m.groups())))
            elif line.startswith('--------') or line.startswith('  Flags'):
                pass
            elif line == '' and entries:
                in_table = False
        if line == 'RSDS debug info:':
            guid = re.match(r'GUID: \{(.*)\}', lines[i + 1]).group(1)
            age = int(re.match(r'Age: (-?\d+)', lines[i + 2]).group(1))
            m = re.match(r'PDB filename: (.*)$', lines[i + 3])
            refs.append(('RSDS', guid, age, m.group(1) if m else ''))
        if line == 'NB10 debug info:':
            sig = int(re.match(r'Signature: ([0-9A-F]+)', lines[i + 1]).group(1), 16)
            age = int(re.match(r'Age: (-?\d+)', lines[i + 2]).group(1))
            m = re.match(r'PDB filename: (.*)$', lines[i + 3])
            refs.append(('NB10', sig, age, m.group(1) if m else ''))
    return entries, refs


def guid_text(raw):
    b = bytes(int(x, 16) for x in raw.split())
    d1 = int.from_bytes(b[0:4], 'little')
    d2 = int.from_bytes(b[4:6], 'little')
    d3 = int.from_bytes(b[6:8], 'little')
    return '%08X-%04X-%04X-%s-%s' % (d1, d2, d3, b[8:10].hex().upper(), b[10:16].hex().upper())


def peer_facts(readobj, path):
    out = pt.run([readobj, '--coff-debug-directory', path], timeout=120)
    entries, refs = [], []
    cur = None
    info = None
    for line in out.splitlines():
        s = line.strip()
        if s == 'DebugEntry {':
            cur = {}
            continue
        m = re.match(r'(\w+): (.*)$', s)
        if not m:
            if s == '}' and info is not None:
                refs.append(info)
                info = None
            elif s == '}' and cur is not None:
                entries.append(cur)
                cur = None
            if s == 'PDBInfo {':
                info = {}
            continue
        key, val = m.groups()
        target = info if info is not None else cur
        if target is not None:
            target[key] = val
    ents = []
    for e in entries:
        num = lambda k: int(re.search(r'0x([0-9A-Fa-f]+)', e[k]).group(1), 16)
        ents.append((num('Characteristics'), num('TimeDateStamp'), num('MajorVersion'), num('MinorVersion'),
                     num('Type'), num('SizeOfData'), num('AddressOfRawData'), num('PointerToRawData')))
    rs = []
    for r in refs:
        sig = int(r['PDBSignature'], 16)
        name = r.get('PDBFileName', '')
        if sig == 0x53445352:
            rs.append(('RSDS', guid_text(r['PDBGUID'].strip('()')), int(r['PDBAge']), name))
        else:
            rs.append(('NB10', int(r.get('PDBSignature', '0'), 16), int(r['PDBAge']), name))
    return ents, rs


def main():
    args = pt.arguments()
    readobj = pt.require('llvm-readobj')
    files = sorted(glob.glob(os.path.join(args.fixtures, 'codeview', '*.exe')))
    files += sorted(f for f in glob.glob(os.path.join(args.fixtures, 'pe', '*')) if f.endswith(('.exe', '.dll')))
    wine = pt.wine_dlls('x86_64-windows')
    files += wine[::max(1, len(wine) // 25)][:25]
    passed = failed = 0
    for path in files:
        peer_entries, peer_refs = peer_facts(readobj, path)
        if not peer_entries:
            continue
        entries, refs = zup_facts(args.zup, path)
        if entries != peer_entries:
            print('FAIL %s: debug entries differ\n  zup:  %s\n  peer: %s' % (path, entries, peer_entries))
            failed += 1
            continue
        # The peer shows only the reference of the first CodeView entry with data.
        if peer_refs and refs[:len(peer_refs)] != peer_refs:
            print('FAIL %s: PDB references differ\n  zup:  %s\n  peer: %s' % (path, refs, peer_refs))
            failed += 1
            continue
        passed += 1
    return pt.finish(failed + (passed == 0), '%d passed, %d failed' % (passed, failed))


if __name__ == '__main__':
    sys.exit(main())
