"""Facts of COFF objects and import libraries as zup, llvm-readobj and objdump print them, for the
COFF and AR peer checks: sections, relocations and symbols against llvm-readobj, ECOFF external
symbols and relocations against objdump, and the short import members llvm-readobj lists."""
import os
import re

from peer_tools import capture, run

# MIPS ECOFF relocation types by number, as objdump names them
MIPS_ECOFF_RELOC = {0: 'IGNORE', 1: 'REFHALF', 2: 'REFWORD', 3: 'JMPADDR', 4: 'REFHI', 5: 'REFLO', 6: 'GPREL',
                    7: 'LITERAL'}


def num(text):
    text = text.strip()
    return int(text, 16) if text.lower().startswith('0x') else int(text)


# ------------------------------------------------------------------ zup

def zup_facts(zup, path):
    out = run([zup, path])
    sections, relocs, symbols = [], [], []
    cur = None
    in_symbols = False
    for line in out.splitlines():
        m = re.match(r'SECTION (\d+): "(.*)"$', line)
        if m:
            cur = {'name': m.group(2)}
            sections.append(cur)
            relocs.append([])
            continue
        if line.startswith('------ S Y M B O L'):
            in_symbols = True
            cur = None
            continue
        if cur is not None:
            m = re.match(r'\t(Section size|Offset to raw data for section|Offset to relocation|'
                         r'Number of relocation entries)\s*: (\S+)', line)
            if m:
                key = {'Section size': 'size', 'Offset to raw data for section': 'ptr',
                       'Offset to relocation': 'relptr', 'Number of relocation entries': 'nreloc'}[m.group(1)]
                cur[key] = int(m.group(2), 10 if key == 'nreloc' else 16)
                continue
            m = re.match(r'    ([0-9A-F]+) -> \[\s*(-?\d+)\s*\].*,len:\d+ \(0x([0-9A-F]+)\)', line)
            if m:
                relocs[-1].append((int(m.group(1), 16), int(m.group(3), 16), int(m.group(2))))
                continue
        if in_symbols:
            m = re.match(r'\s*(\d+) ([0-9A-F]) ([0-9A-F]{2}) ([0-9A-F]{4})\s+(-?\d+) ([0-9A-F]+)(?: \[type=[^\]]*\])?'
                         r'(?: (\S+))?', line)
            if m:
                symbols.append({'index': int(m.group(1)), 'numaux': int(m.group(2), 16),
                                'sclass': int(m.group(3), 16), 'value': int(m.group(6), 16),
                                'name': m.group(7) if int(m.group(3), 16) != 0x67 else None})
    return sections, relocs, symbols


# ------------------------------------------------------------------ llvm-readobj

def readobj_facts(path):
    out = run(['llvm-readobj', '--sections', '--relocations', '--expand-relocs', '--symbols', path])
    sections, relocs, symbols = [], [], []
    block = None
    cur = None
    index = 0
    for raw in out.splitlines():
        line = raw.strip()
        if line == 'Sections [':
            block = 'sections'
            continue
        if line == 'Relocations [':
            block = 'relocs'
            continue
        if line == 'Symbols [':
            block = 'symbols'
            continue
        if block == 'sections':
            if line == 'Section {':
                cur = {}
                sections.append(cur)
            m = re.match(r'Name: (\S+)', line)
            if m and cur is not None and 'name' not in cur:
                cur['name'] = m.group(1)
            m = re.match(r'(RawDataSize|Size|PointerToRawData|RawDataOffset|PointerToRelocations|'
                         r'RelocationPointer|RelocationCount|NumberOfRelocations): (\S+)', line)
            if m and cur is not None:
                key = {'RawDataSize': 'size', 'Size': 'size', 'PointerToRawData': 'ptr', 'RawDataOffset': 'ptr',
                       'PointerToRelocations': 'relptr', 'RelocationPointer': 'relptr',
                       'RelocationCount': 'nreloc', 'NumberOfRelocations': 'nreloc'}[m.group(1)]
                cur[key] = num(m.group(2))
        elif block == 'relocs':
            if re.match(r'Section \(', line):
                relocs.append([])
            elif line == 'Relocation {':
                cur = {}
            elif line == '}' and cur is not None and 'offset' in cur:
                relocs[-1].append((cur['offset'], cur['type'], cur['sym']))
                cur = None
            else:
                m = re.match(r'(Offset|Virtual Address): (\S+)', line)
                if m and cur is not None:
                    cur['offset'] = num(m.group(2))
                m = re.match(r'Type: \S+ \((\S+)\)', line)
                if m and cur is not None:
                    cur['type'] = num(m.group(1))
                m = re.match(r'SymbolIndex: (\d+)', line)
                if m and cur is not None:
                    cur['sym'] = int(m.group(1))
                m = re.match(r'Symbol: .* \((\d+)\)$', line)
                if m and cur is not None:
                    cur['sym'] = int(m.group(1))
        elif block == 'symbols':
            if line == 'Symbol {':
                cur = {'index': index}
                symbols.append(cur)
            elif cur is not None:
                m = re.match(r'Index: (\d+)$', line)
                if m and 'name' not in cur:
                    cur['index'] = int(m.group(1))
                m = re.match(r'Name: (.*)$', line)
                if m and 'name' not in cur:
                    cur['name'] = m.group(1)
                m = re.match(r'Value(?: \([A-Za-z]+\))?: (\S+)', line)
                if m and 'value' not in cur:
                    cur['value'] = num(m.group(1))
                m = re.match(r'StorageClass: \S+ \((\S+)\)', line)
                if m:
                    cur['sclass'] = num(m.group(1))
                m = re.match(r'(AuxSymbolCount|NumberOfAuxEntries): (\d+)', line)
                if m and 'numaux' not in cur:
                    cur['numaux'] = int(m.group(2))
                    index = cur['index'] + 1 + cur['numaux']
    return sections, relocs, symbols


def compare(zup, path, errors):
    zs, zr, zy = zup_facts(zup, path)
    ps, pr, py = readobj_facts(path)
    name = os.path.basename(path)
    if len(zs) != len(ps):
        errors.append('%s: %d sections, peer %d' % (name, len(zs), len(ps)))
    for a, b in zip(zs, ps):
        for key in ('name', 'size', 'ptr', 'relptr', 'nreloc'):
            if a.get(key) != b.get(key):
                errors.append('%s: section %s %s %r, peer %r' % (name, b.get('name'), key, a.get(key), b.get(key)))
    peer_relocs = [r for r in pr]
    zup_relocs = [r for r in zr if r]
    peer_relocs = [r for r in peer_relocs if r]
    if zup_relocs != peer_relocs:
        errors.append('%s: relocations differ:\n  zup  %s\n  peer %s' % (name, zup_relocs, peer_relocs))
    if len(zy) != len(py):
        errors.append('%s: %d symbols, peer %d' % (name, len(zy), len(py)))
    for a, b in zip(zy, py):
        for key in ('index', 'numaux', 'sclass', 'value'):
            if a.get(key) != b.get(key):
                errors.append('%s: symbol %s %s %r, peer %r' % (name, b.get('name'), key, a.get(key), b.get(key)))
        if a.get('name') is not None and a['name'] != b.get('name'):
            errors.append('%s: symbol %d name %r, peer %r' % (name, a['index'], a['name'], b.get('name')))


def compare_ecoff(zup, path, errors, shown=None):
    """shown: a file whose dump shows the same symbolic information (an ELF .mdebug copy)."""
    out = run([zup, shown or path])
    m = re.search(r'EXTERNAL SYMBOL TABLE \((\d+) items\)', out)
    zcount = int(m.group(1)) if m else -1
    znames = re.findall(r'^\s*\d+ E +\S+ .* (\S+)$', out, re.M)
    peer = run(['objdump', '-x', path])
    pnames = re.findall(r'^\[\s*\d+\] e \S+ st \d+ sc \d+ indx \S+\s+(\S+)$', peer, re.M)
    name = os.path.basename(path)
    if zcount != len(pnames) or znames != pnames or not pnames:
        errors.append('%s: external symbols %d %s, peer %d %s' % (name, zcount, znames[:5], len(pnames), pnames[:5]))


def ecoff_relocs_zup(out):
    """(section, offset, type name, target) from the dump; an external target is named through
    the dump's own external symbol table, which compare_ecoff checks against the peer."""
    ext = {int(n): name for n, name in re.findall(r'^\s*(\d+) E +\S+ .* (\S+)$', out, re.M)}
    relocs, section = [], None
    for line in out.splitlines():
        m = re.match(r'SECTION \d+: "(.*)"$', line)
        if m:
            section = m.group(1)
            continue
        m = re.match(r'    ([0-9A-F]+) -> \[\s*([^\]]*?)\s*\]\s*(?:\+0x[0-9A-F]+)?\s*,signed:(\d),len:\d+ \(0x([0-9A-F]+)\)',
                     line)
        if m and section is not None:
            target, extern, rtype = m.group(2), int(m.group(3)), int(m.group(4), 16)
            if extern:
                target = ext.get(int(target), '#' + target)
            relocs.append((section, int(m.group(1), 16), MIPS_ECOFF_RELOC.get(rtype, 'type%d' % rtype), target))
    return relocs


def ecoff_relocs_peer(path):
    relocs, section = [], None
    for line in run(['objdump', '-r', path]).splitlines():
        m = re.match(r'RELOCATION RECORDS FOR \[(.*)\]:$', line)
        if m:
            section = m.group(1)
            continue
        m = re.match(r'([0-9a-f]{8}) (\S+)\s+(\S+)$', line)
        if m and section is not None:
            relocs.append((section, int(m.group(1), 16), m.group(2), m.group(3)))
    return relocs


def compare_ecoff_relocs(zup, path, errors):
    zr = ecoff_relocs_zup(run([zup, path]))
    pr = ecoff_relocs_peer(path)
    if zr != pr or not pr:
        bad = [(a, b) for a, b in zip(zr, pr) if a != b][:5]
        errors.append('%s: %d relocations, peer %d; first differences %s' % (os.path.basename(path), len(zr), len(pr),
                                                                           bad))


def import_member_blocks(path, env=None):
    """The llvm-readobj blocks of the short import members of a library, in member order."""
    r = capture(['llvm-readobj', str(path)], env=env)
    if r.returncode != 0:
        raise RuntimeError(f'llvm-readobj {path}: {r.stderr.strip()}')
    return [block for block in r.stdout.split('File: ')[1:] if 'COFF-import-file' in block]


# ------------------------------------------------------------------ imports as a linker takes them

def linked_imports(lib, symbols, tmp, machine='x86_64'):
    """What ld.lld (MinGW driver) imports when a program refers to the given __imp_ symbols of
    an import library: {DLL name as lld writes it: {ordinal or name}} from llvm-readobj
    --coff-imports of the linked program. machine: 'x86_64' or 'i386'."""
    i386 = machine == 'i386'
    entry = '_mainCRTStartup' if i386 else 'mainCRTStartup'
    src = os.path.join(tmp, 'refs.s')
    with open(src, 'w') as f:
        f.write('.globl %s\n%s:\n' % (entry, entry))
        for s in symbols:
            f.write('  call *"%s"%s\n' % (s, '' if i386 else '(%rip)'))
        f.write('  ret\n')
    obj, exe = os.path.join(tmp, 'refs.o'), os.path.join(tmp, 'refs.exe')
    for cmd in (['clang', '--target=%s-windows-gnu' % ('i686' if i386 else 'x86_64'), '-c', src, '-o', obj],
                ['ld.lld', '-m', 'i386pe' if i386 else 'i386pep', '--entry', 'mainCRTStartup', '-o', exe, obj,
                 str(lib)]):
        r = capture(cmd)
        if r.returncode != 0:
            raise RuntimeError('%s: %s' % (' '.join(cmd), r.stderr.strip()))
    imports, dll = {}, None
    for line in run(['llvm-readobj', '--coff-imports', exe]).splitlines():
        m = re.match(r'\s*Name: (.*)$', line)
        if m:
            dll = m.group(1)
            imports.setdefault(dll, set())
            continue
        m = re.match(r'\s*Symbol: (.*) \((\d+)\)$', line)
        if m and dll is not None:
            imports[dll].add(int(m.group(2)) if m.group(1) == '' else m.group(1))
    return imports


def ulx_files(folder):
    """{file name: (the "0 Name=" module name, {(ordinal, name, Pascal count or None)})} of the
    ULX files in a folder"""
    files = {}
    for f in sorted(os.listdir(folder)):
        if not f.endswith('.ulx'):
            continue
        module, entries = None, set()
        with open(os.path.join(folder, f), errors='replace') as h:
            for line in h:
                m = re.match(r'^(\d+) Name=(.*?)(?: Pascal=(\d+))?$', line.rstrip('\n'))
                if not m:
                    continue
                if m.group(1) == '0':
                    module = m.group(2)
                else:
                    entries.add((int(m.group(1)), m.group(2), int(m.group(3)) if m.group(3) else None))
        files[f] = (module, entries)
    return files


def ulx_name(dll):
    """The ULX file a DLL's imports go to."""
    base = dll[:-4] if dll.lower().endswith('.dll') else dll
    return base.lower() + '.ulx'
