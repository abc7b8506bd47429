#!/usr/bin/env python3
"""Checks the PE sub-tables that zup prints (exports, imports, delay-load imports, resources,
TLS directory, load configuration, base relocations) against llvm-readobj --coff-exports
--coff-imports --coff-resources --coff-tls-directory --coff-load-config --coff-basereloc, fact
for fact, on the PE table fixtures and on a spread of the PE DLLs Wine installs; the export and
import counts also against objdump -p. Exit 0 when every fact agrees, 77 when a peer is not installed."""
import glob
import os
import re
import sys

import peer_tools as pt
from peer_tools import run


def zup_parts(text):
    """Splits the dump at the table headings."""
    parts = {}
    current = None
    for line in text.split('\n'):
        m = re.match(r'^\t(EXPORT TABLE|IMPORT TABLE|DELAYED IMPORTS|BOUND IMPORTS|THREAD LOCAL STORAGE|'
                     r'LOAD CONFIGURATION|RESOURCE DIRECTORY|FIXUP TABLE|[A-Z][A-Z +]+)$', line)
        if m:
            current = m.group(1)
            parts[current] = []
            continue
        if line.startswith('=' * 56):
            current = None
        if current is not None:
            parts[current].append(line)
    return parts


def zup_exports(lines):
    out = []
    for line in lines:
        m = re.match(r"^ *(\d+)\. ([0-9A-F]{8}) (?:'(.*)'|(.*) -> '(.*)')$", line)
        if m:
            name = m.group(3) if m.group(3) is not None else m.group(4)
            out.append((int(m.group(1)), int(m.group(2), 16), '' if name == '[NONAME]' else name))
    return sorted(out)


def zup_imports(lines):
    dlls = []
    for line in lines:
        m = re.match(r'^DLL name +: [0-9A-F]+: (.*)$', line)
        if m:
            dlls.append([m.group(1), []])
            continue
        m = re.match(r"^ *\d+\. hint=([0-9A-F]{4}) '(.*)'$", line)
        if m and dlls:
            dlls[-1][1].append((m.group(2), int(m.group(1), 16)))
            continue
        m = re.match(r'^ *\d+\. [0-9A-Fa-f]+ ordinal +(\d+)\.', line)
        if m and dlls:
            dlls[-1][1].append(('', int(m.group(1))))
    return [(d, tuple(s)) for d, s in dlls]


def zup_delay(lines):
    dlls = []
    for line in lines:
        m = re.match(r'^DLL name +: [0-9A-F]+: (.*)$', line)
        if m:
            dlls.append([m.group(1), {}, []])
            continue
        m = re.match(r'^(Handle|Address Table|Name Table) +: ([0-9A-F]+)$', line)
        if m and dlls:
            dlls[-1][1][m.group(1)] = int(m.group(2), 16)
            continue
        m = re.match(r"^ *\d+\. name '(.*)' \(hint=([0-9A-F]+)\)$", line)
        if m and dlls:
            dlls[-1][2].append((m.group(1), int(m.group(2), 16)))
            continue
        m = re.match(r'^ *\d+\. ord +(\d+)\.', line)
        if m and dlls:
            dlls[-1][2].append(('', int(m.group(1))))
    return [(d, tuple(sorted(f.items())), tuple(s)) for d, f, s in dlls]


def zup_fields(lines, pattern):
    out = {}
    for line in lines:
        m = re.match(pattern, line)
        if m:
            out[m.group(1).strip()] = int(m.group(2), 16) if not m.group(2).isdigit() or len(m.group(2)) >= 8 else int(m.group(2))
    return out


def zup_relocs(lines):
    out = []
    page = None
    for line in lines:
        m = re.match(r'^Page at ([0-9A-F]+)$', line)
        if m:
            page = int(m.group(1), 16)
            continue
        m = re.match(r'^\t([0-9A-F]{4})  (\w+)', line)
        if m and page is not None and m.group(2) != 'ABS':
            out.append((m.group(2), page + int(m.group(1), 16)))
    return sorted(out)


def zup_resources(lines):
    out = []
    for line in lines:
        m = re.search(r' Rva=([0-9A-F]{8}) Size=([0-9A-F]{8})$', line)
        if m:
            out.append((int(m.group(1), 16), int(m.group(2), 16)))
    return sorted(out)


def blocks(text, word):
    """The bodies of the top-level 'word {' blocks of llvm-readobj output."""
    out = []
    cur = None
    depth = 0
    for line in text.split('\n'):
        s = line.strip()
        if cur is None:
            if s == word + ' {' and line.startswith(word):
                cur = []
                depth = 1
            continue
        if s.endswith('{') or s.endswith('['):
            depth += 1
        elif s in ('}', ']'):
            depth -= 1
            if depth == 0:
                out.append(cur)
                cur = None
                continue
        cur.append(s)
    return out


def peer_num(v):
    v = v.strip().split()[0]
    return int(v, 16) if v.startswith('0x') else int(v)


def peer_exports(text):
    out = []
    for b in blocks(text, 'Export'):
        f = dict(l.split(': ', 1) if ': ' in l else (l.rstrip(':'), '') for l in b)
        rva = peer_num(f.get('RVA', '0'))
        if rva != 0:
            out.append((int(f['Ordinal']), rva, f.get('Name', '')))
    return sorted(out)


def peer_symbol(s):
    m = re.match(r'^Symbol: (.*) \((\d+)\)$', s)
    return (m.group(1), int(m.group(2))) if m else None


def peer_imports(text):
    out = []
    for b in blocks(text, 'Import'):
        name = next(l.split(': ', 1)[1] for l in b if l.startswith('Name: '))
        syms = tuple(peer_symbol(l) for l in b if l.startswith('Symbol: '))
        out.append((name, syms))
    return out


def peer_delay(text):
    out = []
    for b in blocks(text, 'DelayImport'):
        f = {}
        syms = []
        for l in b:
            if ': ' in l:
                k, v = l.split(': ', 1)
                if k == 'Symbol':
                    syms.append(peer_symbol(l))
                elif k not in f:
                    f[k] = v
        fields = {'Handle': peer_num(f['ModuleHandle']), 'Address Table': peer_num(f['ImportAddressTable']),
                  'Name Table': peer_num(f['ImportNameTable'])}
        out.append((f['Name'], tuple(sorted(fields.items())), tuple(syms)))
    return out


def peer_fields(text, section):
    m = re.search(r'^%s [\[{]\n(.*?)^[\]}]' % section, text, re.S | re.M)
    out = {}
    if m:
        for line in m.group(1).split('\n'):
            line = line.strip()
            if ': ' in line:
                k, v = line.split(': ', 1)
                try:
                    out[k] = peer_num(v.split('(')[-1].rstrip(')') if v.startswith(('1970', '20', '19')) else v)
                except (ValueError, IndexError):
                    pass
    return out


PEER_RELOC_NAMES = {'ABSOLUTE': 'ABS', 'HIGHADJ': 'HIGHADJUST'}


def peer_relocs(text):
    out = []
    for m in re.finditer(r'Entry \{\s*Type: ([\w()]+)\s*Address: (0x[0-9A-F]+)', text):
        t = PEER_RELOC_NAMES.get(m.group(1), m.group(1).replace('(', '').replace(')', ''))
        if t != 'ABS':
            out.append((t, int(m.group(2), 16)))
    return sorted(out)


def peer_resources(text):
    out = []
    for m in re.finditer(r'DataRVA: (0x[0-9A-F]+)\s*DataSize: (\d+)', text):
        out.append((int(m.group(1), 16), int(m.group(2))))
    return sorted(out)


TLS = [('StartAddressOfRawData', 'StartAddressOfRawData'), ('EndAddressOfRawData', 'EndAddressOfRawData'),
       ('AddressOfIndex', 'AddressOfIndex'), ('AddressOfCallBacks', 'AddressOfCallBacks'),
       ('SizeOfZeroFill', 'SizeOfZeroFill')]
LOAD_CONFIG = [('Size', 'Size'), ('GlobalFlagsClear', 'GlobalFlagsClear'), ('GlobalFlagsSet', 'GlobalFlagsSet'),
               ('DeCommitFreeBlockThreshold', 'DeCommitFreeBlockThreshold'),
               ('MaximumAllocationSize', 'MaximumAllocationSize'), ('ProcessHeapFlags', 'ProcessHeapFlags'),
               ('ProcessAffinityMask', 'ProcessAffinityMask'), ('SecurityCookie VA', 'SecurityCookie'),
               ('SEHandlerTable VA', 'SEHandlerTable'), ('SEHandlerCount', 'SEHandlerCount'),
               ('GuardCFCheckFunctionPointer VA', 'GuardCFCheckFunction'),
               ('GuardCFDispatchFunctionPointer VA', 'GuardCFCheckDispatch'),
               ('GuardCFFunctionTable VA', 'GuardCFFunctionTable'), ('GuardCFFunctionCount', 'GuardCFFunctionCount'),
               ('GuardFlags', 'GuardFlags')]


def check_file(zup, path, problems):
    z = zup_parts(run([zup, '-r', path]))
    peer = run(['llvm-readobj', '--coff-exports', '--coff-imports', '--coff-resources', '--coff-tls-directory',
                '--coff-load-config', '--coff-basereloc', path])
    facts = 0

    def same(what, mine, theirs):
        nonlocal facts
        facts += 1
        if mine != theirs:
            problems.append('%s: %s differ:\n  zup:  %s\n  peer: %s' % (path, what, mine, theirs))

    same('exports', zup_exports(z.get('EXPORT TABLE', [])), peer_exports(peer))
    same('imports', zup_imports(z.get('IMPORT TABLE', [])), peer_imports(peer))
    same('delay imports', zup_delay(z.get('DELAYED IMPORTS', [])), peer_delay(peer))
    same('relocations', zup_relocs(z.get('FIXUP TABLE', [])), peer_relocs(peer))
    same('resources', zup_resources(z.get('RESOURCE DIRECTORY', [])), peer_resources(peer))
    if 'THREAD LOCAL STORAGE' in z:
        mine = zup_fields(z['THREAD LOCAL STORAGE'], r'^(\w+) += ([0-9A-F]+)$')
        theirs = peer_fields(peer, 'TLSDirectory')
        same('TLS', [mine.get(a) for a, _ in TLS], [theirs.get(b) for _, b in TLS])
    if 'LOAD CONFIGURATION' in z:
        mine = {}
        for line in z['LOAD CONFIGURATION']:
            m = re.match(r'^([A-Za-z0-9 ]+?) *: +([0-9A-F]+)$', line)
            if m:
                decimal = m.group(1) in ('SEHandlerCount', 'GuardCFFunctionCount')
                mine[m.group(1)] = int(m.group(2), 10 if decimal else 16)
        theirs = peer_fields(peer, 'LoadConfig')
        keys = [(a, b) for a, b in LOAD_CONFIG if a in mine and b in theirs]
        if 'LoadConfig' in peer and 'AddressSize: 32bit' in peer:
            # The peer reads the 32-bit layout with the affinity mask before the heap flags;
            # the loader's own structure has them the other way round.
            keys = [k for k in keys if k[0] not in ('ProcessHeapFlags', 'ProcessAffinityMask')]
        same('load configuration', [mine[a] for a, _ in keys], [theirs[b] for _, b in keys])
    # objdump -p counts the exported addresses and names too.
    od = run(['objdump', '-p', path])
    m = re.search(r'Export Address Table\s+([0-9a-f]+)\n\s*\[Name Pointer/Ordinal\] Table\s+([0-9a-f]+)', od)
    if m and 'EXPORT TABLE' in z:
        counts = {}
        for line in z['EXPORT TABLE']:
            c = re.match(r'^(# of Addresses|# of Names +): (\d+)\.', line)
            if c:
                counts[c.group(1).strip()] = int(c.group(2))
        same('export counts', [counts.get('# of Addresses'), counts.get('# of Names')],
             [int(m.group(1), 16), int(m.group(2), 16)])
    return facts


def main():
    ap = pt.parser()
    ap.add_argument('--wine', type=int, default=30, help='Wine DLLs to check per architecture')
    args = ap.parse_args()
    pt.require('llvm-readobj', 'objdump')
    here = os.path.join(args.fixtures, 'pe-directories')
    files = sorted(glob.glob(os.path.join(here, 'mingw*')) + glob.glob(os.path.join(here, 'lld-*')))
    files += [os.path.join(here, 'loadcfg32-large.exe')]
    pe = os.path.join(args.fixtures, 'pe')
    files += sorted(glob.glob(os.path.join(pe, 'mingw*')) + glob.glob(os.path.join(pe, 'lld-*')))
    for arch in ('x86_64-windows', 'i386-windows'):
        files += pt.spread(pt.wine_dlls(arch), args.wine)
    problems = []
    facts = 0
    for f in files:
        facts += check_file(args.zup, f, problems)
    return pt.finish(problems, '%d files, %d table comparisons, %d differences' % (len(files), facts, len(problems)))


if __name__ == '__main__':
    sys.exit(main())
