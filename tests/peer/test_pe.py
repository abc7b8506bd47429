#!/usr/bin/env python3
"""Checks the PE header fields, data directories and section table that zup prints against
llvm-readobj --file-headers --section-headers (and the checksum and Win32VersionValue against
objdump -p), value for value, on the PE fixtures and on a spread of the PE DLLs Wine installs.
Exit 0 when every fact agrees, 77 when llvm-readobj is not installed."""
import glob
import os
import re
import sys

import peer_tools as pt

ZUP_HEADER = [
    ('magic', r'^COFF Magic   : ([0-9A-F]+) '),
    ('machine', r'^Machine      : ([0-9A-F]+) - '),
    ('nsections', r'^# of Objects : (\d+)\.'),
    ('symptr', r'^Symbol Table : ([0-9A-F]+)'),
    ('nsyms', r'^# of Symbols : (\d+)\.'),
    ('optsize', r'^Aux hdr size : ([0-9A-F]+) '),
    ('flags', r'^Flags        : ([0-9A-F]+)'),
    ('linker', r'^COFF Linker  : v(\d+\.\d+)'),
    ('code', r'^COFF TEXT siz: ([0-9A-F]+) '),
    ('idata', r'^COFF DATA siz: ([0-9A-F]+) '),
    ('udata', r'^COFF BSS  siz: ([0-9A-F]+) '),
    ('entry', r'^COFF entry   : ([0-9A-F]+)'),
    ('codebase', r'^COFF TXTstart: ([0-9A-F]+)'),
    ('database', r'^COFF DATstart: ([0-9A-F]+)'),
    ('imagebase', r'^Image base   : +([0-9A-F]+)'),
    ('salign', r'^Object align : ([0-9A-F]+) '),
    ('falign', r'^File align   : ([0-9A-F]+) '),
    ('osver', r'^OS version   : v(\d+\.\d+)'),
    ('imagever', r'^User version : v(\d+\.\d+)'),
    ('subsysver', r'^Subsys ver   : v(\d+\.\d+)'),
    ('win32ver', r'^Reserved     : ([0-9A-F]+) '),
    ('imagesize', r'^Image size   : ([0-9A-F]+) '),
    ('headers', r'^Total headers: ([0-9A-F]+) '),
    ('checksum', r'^Checksum     : ([0-9A-F]+) '),
    ('subsystem', r'^Subsystem    : (\d+) - '),
    ('dllflags', r'^DLL flags    : ([0-9A-F]+)'),
    ('stackres', r'^Stack reservd: +([0-9A-F]+)'),
    ('stackcom', r'^Stack commit : +([0-9A-F]+)'),
    ('heapres', r'^Heap  reservd: +([0-9A-F]+)'),
    ('heapcom', r'^Heap  commit : +([0-9A-F]+)'),
    ('nrva', r'^VASIZE arrays: +(\d+) '),
]
DECIMAL = {'nsections', 'nsyms', 'subsystem', 'nrva'}
ZUP_DIRS = ['Export Directory', 'Import Directory', 'Resource Directory', 'Exception Directory',
            'Security Directory', 'Relocation Table', 'Debug Directory', 'Description String',
            'Machine Value', 'TLS Directory', 'Load Configuration Directory', 'Bound Import Table',
            'Import Address Table', 'Delay Import Descriptor', 'COM+ Runtime Header', 'Reserved']
PEER_DIRS = ['ExportTable', 'ImportTable', 'ResourceTable', 'ExceptionTable', 'CertificateTable',
             'BaseRelocationTable', 'Debug', 'Architecture', 'GlobalPtr', 'TLSTable', 'LoadConfigTable',
             'BoundImport', 'IAT', 'DelayImportDescriptor', 'CLRRuntimeHeader', 'Reserved']
PEER_HEADER = {
    'machine': 'Machine', 'nsections': 'SectionCount', 'symptr': 'PointerToSymbolTable',
    'nsyms': 'SymbolCount', 'optsize': 'OptionalHeaderSize', 'magic': 'Magic', 'code': 'SizeOfCode',
    'idata': 'SizeOfInitializedData', 'udata': 'SizeOfUninitializedData', 'entry': 'AddressOfEntryPoint',
    'codebase': 'BaseOfCode', 'database': 'BaseOfData', 'imagebase': 'ImageBase',
    'salign': 'SectionAlignment', 'falign': 'FileAlignment', 'imagesize': 'SizeOfImage',
    'headers': 'SizeOfHeaders', 'subsystem': 'Subsystem', 'stackres': 'SizeOfStackReserve',
    'stackcom': 'SizeOfStackCommit', 'heapres': 'SizeOfHeapReserve', 'heapcom': 'SizeOfHeapCommit',
    'nrva': 'NumberOfRvaAndSize',
}
SECTION_FIELDS = [
    ('vsize', r'virtual size +: ([0-9A-F]+)', 'VirtualSize'),
    ('va', r'virtual address +: ([0-9A-F]+)', 'VirtualAddress'),
    ('rawsize', r'section size +: ([0-9A-F]+)', 'RawDataSize'),
    ('rawptr', r'offset to raw data for section: ([0-9A-F]+)', 'PointerToRawData'),
    ('relptr', r'offset to relocation +: ([0-9A-F]+)', 'PointerToRelocations'),
    ('lineptr', r'offset to line numbers +: ([0-9A-F]+)', 'PointerToLineNumbers'),
    ('nrel', r'number of relocation entries +: (\d+)', 'RelocationCount'),
    ('nline', r'number of line number entries : (\d+)', 'LineNumberCount'),
    ('flags', r'Flags ([0-9A-F]+):', 'Characteristics'),
]
SECTION_DECIMAL = {'nrel', 'nline'}


def peer_number(text):
    text = text.strip()
    m = re.search(r'\((0x[0-9A-Fa-f]+)\)\s*$', text)
    if m:
        return int(m.group(1), 16)
    m = re.match(r'^(0x[0-9A-Fa-f]+|\d+)', text)
    return int(m.group(1), 0) if m else None


def zup_facts(zup, path):
    out = pt.run([zup, path], timeout=120)
    head, facts, dirs, sections = [], {}, {}, []
    lines = out.splitlines()
    for line in lines:
        for key, rx in ZUP_HEADER:
            if key in facts:
                continue
            m = re.match(rx, line)
            if m:
                v = m.group(1)
                facts[key] = v if '.' in v else int(v, 10 if key in DECIMAL else 16)
        for i, name in enumerate(ZUP_DIRS):
            if line.startswith(name.ljust(30)) and i not in dirs:
                m = re.match(r'^.{30}([0-9A-F]{8}) ([0-9A-F]{8}) ', line)
                if m:
                    dirs[i] = (int(m.group(1), 16), int(m.group(2), 16))
    current = None
    for line in lines:
        m = re.match(r'^SECTION (\d+) \((.*)\):$', line)
        if m:
            current = {'name': m.group(2).rstrip()}
            sections.append(current)
            continue
        if current is None:
            continue
        for key, rx, _ in SECTION_FIELDS:
            m = re.search(r'^\t\t' + rx, line)
            if m and key not in current:
                current[key] = int(m.group(1), 10 if key in SECTION_DECIMAL else 16)
    return facts, dirs, sections


def readobj_facts(path):
    out = pt.run(['llvm-readobj', '--file-headers', '--section-headers', path], timeout=120)
    facts, dirs, sections = {}, {}, []
    current = None
    in_dirs = False
    in_sections = False
    for raw in out.splitlines():
        line = raw.strip()
        if line.startswith('DataDirectory {'):
            in_dirs = True
            continue
        if line.startswith('Sections ['):
            in_sections = True
            continue
        if in_dirs and line == '}':
            in_dirs = False
            continue
        m = re.match(r'^Characteristics \[ \((0x[0-9A-Fa-f]+)\)', line)
        if m:
            key, value = 'Characteristics', m.group(1)
        elif ':' in line:
            key, _, value = line.partition(':')
        else:
            continue
        if in_dirs:
            for i, name in enumerate(PEER_DIRS):
                if key == name + 'RVA':
                    dirs.setdefault(i, [None, None])[0] = peer_number(value)
                elif key == name + 'Size':
                    dirs.setdefault(i, [None, None])[1] = peer_number(value)
            continue
        if in_sections:
            if key == 'Number':
                current = {}
                sections.append(current)
            elif key == 'Name':
                current['name'] = value.strip().split(' (')[0]
            else:
                for fkey, _, peer in SECTION_FIELDS:
                    if key == peer:
                        current[fkey] = peer_number(value.rstrip(' ['))
            continue
        if key == 'Characteristics' and 'flags' not in facts and 'magic' not in facts:
            facts['flags'] = peer_number(value.rstrip(' ['))
        elif key == 'Characteristics' and 'magic' in facts and 'dllflags' not in facts:
            facts['dllflags'] = peer_number(value.rstrip(' ['))
        elif key in ('MajorLinkerVersion', 'MajorOperatingSystemVersion', 'MajorImageVersion',
                     'MajorSubsystemVersion'):
            facts['_' + key] = peer_number(value)
        elif key in ('MinorLinkerVersion', 'MinorOperatingSystemVersion', 'MinorImageVersion',
                     'MinorSubsystemVersion'):
            base = {'MinorLinkerVersion': ('linker', 'MajorLinkerVersion'),
                    'MinorOperatingSystemVersion': ('osver', 'MajorOperatingSystemVersion'),
                    'MinorImageVersion': ('imagever', 'MajorImageVersion'),
                    'MinorSubsystemVersion': ('subsysver', 'MajorSubsystemVersion')}[key]
            facts[base[0]] = '%d.%d' % (facts.pop('_' + base[1]), peer_number(value))
        else:
            for fkey, peer in PEER_HEADER.items():
                if key == peer and fkey not in facts:
                    facts[fkey] = peer_number(value)
    return facts, {i: tuple(v) for i, v in dirs.items()}, sections


def objdump_facts(path):
    out = pt.run(['objdump', '-p', path], timeout=120)
    facts = {}
    for line in out.splitlines():
        m = re.match(r'^(CheckSum|Win32Version)\s+([0-9a-fA-F]+)$', line.strip())
        if m:
            facts['checksum' if m.group(1) == 'CheckSum' else 'win32ver'] = int(m.group(2), 16)
    return facts


def compare(zup, path, use_objdump):
    problems = []
    zf, zd, zs = zup_facts(zup, path)
    pf, pd, ps = readobj_facts(path)
    if not zf:
        return ['%s: zup printed no PE header' % path]
    for key, value in pf.items():
        if key.startswith('_'):
            continue
        if key not in zf:
            problems.append('%s: zup has no %s' % (path, key))
        elif zf[key] != value:
            problems.append('%s: %s zup %r peer %r' % (path, key, zf[key], value))
    for i, value in pd.items():
        if i < zf.get('nrva', 16) and zd.get(i) != value:
            problems.append('%s: directory %d zup %r peer %r' % (path, i, zd.get(i), value))
    if len(zs) != len(ps):
        problems.append('%s: %d sections in zup, %d in the peer' % (path, len(zs), len(ps)))
    for n, (z, p) in enumerate(zip(zs, ps), 1):
        for key, value in p.items():
            if z.get(key) != value:
                problems.append('%s: section %d %s zup %r peer %r' % (path, n, key, z.get(key), value))
    if use_objdump:
        for key, value in objdump_facts(path).items():
            if zf.get(key) != value:
                problems.append('%s: %s zup %r objdump %r' % (path, key, zf.get(key), value))
    return problems


def main():
    ap = pt.parser()
    ap.add_argument('--wine', type=int, default=40, help='Wine DLLs to check per architecture')
    args = ap.parse_args()
    pt.require('llvm-readobj')
    use_objdump = pt.find('objdump') is not None
    pe = os.path.join(args.fixtures, 'pe')
    # Images made by real linkers; the byte-level ones are judged by the command-line cases.
    files = sorted(glob.glob(os.path.join(pe, 'mingw*')) + glob.glob(os.path.join(pe, 'lld-*')))
    for arch in ('x86_64-windows', 'i386-windows'):
        files += pt.spread(pt.wine_dlls(arch), args.wine)
    problems = []
    for path in files:
        problems += compare(args.zup, path, use_objdump)
    return pt.finish(problems, '%d files checked, %d disagreements' % (len(files), len(problems)), limit=60)


if __name__ == '__main__':
    sys.exit(main())
