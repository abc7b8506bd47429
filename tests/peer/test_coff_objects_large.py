#!/usr/bin/env python3
"""Large COFF objects made at test time, checked against llvm-readobj:

- mingw gcc -O2 -g of a generated source whose .debug_info holds more than 65,535 relocations
  (the section header's count overflows and the first relocation record holds the real count):
  the count of every section's listing and every relocation (offset, type, symbol);
- the mingw object of tests/fixtures/coff whose .text claims an overflowed count with a count
  record of 5, and one whose relocation table lies past the end: the relocations llvm-readobj
  lists, a warning for each, exit 0;
- clang++ --target=x86_64-windows-msvc of a generated source with ~66,000 sections (a bigobj
  file): the section number of every symbol, and the COMDAT fields of every section record;
- auxiliary records of PE-style symbols in objects of mingw gcc (x86_64, i686, bigobj) and
  clang (windows-msvc and windows-gnu): function definitions {tag index, size, line-number
  pointer, next function} and weak externals {tag index, search kind}.
Exit 77 when a tool is missing."""
import os
import re
import subprocess
import sys

import peer_tools as pt

AMD64_TYPES = ['ABSOLUTE', 'ADDR64', 'ADDR32', 'ADDR32NB', 'REL32', 'REL32_1', 'REL32_2', 'REL32_3', 'REL32_4',
               'REL32_5', 'SECTION', 'SECREL', 'SECREL7', 'TOKEN', 'SREL32', 'PAIR', 'SSPAN32']
SEARCH = {'NoLibrary': 'no library', 'Library': 'library', 'Alias': 'alias'}

WEAK_SOURCE = r'''
int real_impl(int x) { return x * 3; }
int aliased(int x) __attribute__((weak, alias("real_impl")));
__attribute__((weak)) int wfunc(int x) { return x + 1; }
extern int maybe(void) __attribute__((weak));
static int helper(int x) { return x - 1; }
int use(int x) { return (maybe ? maybe() : 0) + wfunc(2) + aliased(1) + helper(x); }
'''


def must(cmd, cwd=None):
    r = pt.capture(cmd, cwd=cwd)
    if r.returncode != 0:
        raise RuntimeError('%s: %s' % (' '.join(cmd), r.stderr.strip()))


# ------------------------------------------------------------------ zup

SYMBOL = re.compile(r'\s*(\d+) ([0-9A-F]) ([0-9A-F]{2}) ([0-9A-F]{4})\s+(-?\d+) ([0-9A-F]+)')


def zup_dump(zup, path):
    r = pt.capture([zup, path], env=pt.C_UTC)
    return r.returncode, r.stdout


def zup_relocations(out):
    """{section number: (heading count, [(offset, type, symbol)])}"""
    result, sec = {}, None
    entry = re.compile(r'    ([0-9A-F]+) -> \[\s*(-?\d+)\s*\].*,len:\d+ \(0x([0-9A-F]+)\)')
    for line in out.splitlines():
        if line.startswith('SECTION '):
            sec = int(line[8:line.index(':')])
            continue
        if line.startswith('------ S Y M B O L'):
            break
        if not line.startswith('  '):
            continue
        m = entry.match(line)
        if m and sec in result:
            result[sec][1].append((int(m.group(1), 16), int(m.group(3), 16), int(m.group(2))))
            continue
        m = re.match(r'  (\d+) relocation items at file offset', line)
        if m and sec is not None:
            result[sec] = (int(m.group(1)), [])
    return result


def zup_symbols(out):
    """[(index, section, sclass, description text)] of the symbol table listing"""
    syms, on = [], False
    for line in out.splitlines():
        if line.startswith('------ S Y M B O L'):
            on = True
            continue
        m = SYMBOL.match(line) if on else None
        if m:
            syms.append((int(m.group(1)), int(m.group(5)), int(m.group(3), 16), line))
    return syms


# ------------------------------------------------------------------ llvm-readobj

def readobj(path, *opts):
    return pt.run(['llvm-readobj'] + list(opts) + [path], env=pt.C_UTC)


def peer_relocations(path):
    """{section number: [(offset, type name, symbol)]}"""
    result, sec = {}, None
    for line in readobj(path, '--relocations').splitlines():
        m = re.match(r'\s*Section \((\d+)\)', line)
        if m:
            sec = int(m.group(1))
            result[sec] = []
            continue
        m = re.match(r'\s*0x([0-9A-F]+) (\S+) .*\((\d+)\)$', line)
        if m and sec is not None:
            result[sec].append((int(m.group(1), 16), m.group(2), int(m.group(3))))
    return result


def peer_symbols(path):
    """[{index, section, sclass, aux: [{kind, fields}]}] in table order (plain string work: a
    bigobj file has some 200,000 symbols)"""
    syms, cur, aux, index = [], None, None, 0
    for raw in readobj(path, '--symbols').split('\n'):
        line = raw.strip()
        if line == 'Symbol {':
            cur = {'index': index, 'aux': []}
            syms.append(cur)
            continue
        if cur is None:
            continue
        if line.startswith('Aux') and line.endswith(' {'):
            aux = {'kind': line[:-2]}
            cur['aux'].append(aux)
            continue
        if line == '}':
            aux = None
            continue
        key, sep, value = line.partition(': ')
        if not sep:
            continue
        if aux is not None:
            aux[key] = value
        elif key == 'Section' and 'section' not in cur:
            cur['section'] = int(value[value.rindex('(') + 1:-1])
        elif key == 'StorageClass':
            cur['sclass'] = int(value[value.rindex('(') + 1:-1], 16)
        elif key == 'AuxSymbolCount':
            index = cur['index'] + 1 + int(value)
    return syms


def number(text):
    text = text.strip()
    return int(text, 16) if text.lower().startswith('0x') else int(text)


# ------------------------------------------------------------------ checks

def check_relocations(zup, path, errors):
    status, out = zup_dump(zup, path)
    name = os.path.basename(path)
    if status != 0:
        errors.append('%s: exit %d' % (name, status))
    mine, peer = zup_relocations(out), peer_relocations(path)
    peer = {s: r for s, r in peer.items() if r}
    if sorted(mine) != sorted(peer):
        errors.append('%s: relocations listed for sections %s, peer %s' % (name, sorted(mine)[:10], sorted(peer)[:10]))
    for sec, rels in peer.items():
        if sec not in mine:
            continue
        heading, got = mine[sec]
        want = [(off, AMD64_TYPES.index(t[len('IMAGE_REL_AMD64_'):]) if t.startswith('IMAGE_REL_AMD64_') else t, sym)
                for off, t, sym in rels]
        if heading != len(want) or got != want:
            bad = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            errors.append('%s: section %d: %d relocations (heading %d), peer %d; first difference at %d: %s, peer %s'
                          % (name, sec, len(got), heading, len(want), bad, got[bad:bad + 1], want[bad:bad + 1]))
    return out


def check_symbols(zup, path, errors, out=None):
    """section numbers and the function, weak external and COMDAT section records"""
    if out is None:
        out = zup_dump(zup, path)[1]
    name = os.path.basename(path)
    mine, peer = zup_symbols(out), peer_symbols(path)
    if [s[0] for s in mine] != [s['index'] for s in peer]:
        errors.append('%s: %d symbols, peer %d' % (name, len(mine), len(peer)))
        return
    comdat, sec = set(), None
    for line in out.splitlines():
        if line.startswith('SECTION '):
            m = re.match(r'SECTION (\d+): ', line)
            sec = int(m.group(1)) if m else None
        elif sec is not None and line.startswith('\tFlags (') and ' COMDAT' in line:
            comdat.add(sec)
    checked = {'section': 0, 'function': 0, 'weak': 0, 'comdat': 0}
    for (index, section, sclass, line), p in zip(mine, peer):
        checked['section'] += 1
        if section != p.get('section') or sclass != p.get('sclass'):
            errors.append('%s: symbol %d: section %d class %d, peer %s %s'
                          % (name, index, section, sclass, p.get('section'), p.get('sclass')))
        for a in p['aux']:
            if a['kind'] == 'AuxFunctionDef' and sclass == 2:
                want = ' function symidx %d size %08X lnnumoff %08X nxtidx %d' % (
                    number(a['TagIndex']), number(a['TotalSize']), number(a['PointerToLineNumber']),
                    number(a['PointerToNextFunction']))
                checked['function'] += 1
            elif a['kind'] == 'AuxWeakExternal':
                kind = re.match(r'(\w+) \((0x[0-9A-Fa-f]+)\)', a['Search'])
                want = ' tag symidx %d characteristics %d (%s)' % (
                    int(re.search(r'\((\d+)\)$', a['Linked']).group(1)), int(kind.group(2), 16),
                    SEARCH.get(kind.group(1), 'unknown'))
                checked['weak'] += 1
            elif a['kind'] == 'AuxSectionDef' and section in comdat:
                sel = int(re.search(r'0x[0-9A-Fa-f]+', a['Selection']).group(0), 16)
                want = ' [comdat: checksum %08X, assoc %d, sel %d]' % (number(a['Checksum']), number(a['Number']), sel)
                checked['comdat'] += 1
            else:
                continue
            if want not in line:
                errors.append('%s: symbol %d: %r lacks %r' % (name, index, line, want))
    return checked


def check_overflow_fixtures(zup, fixtures, errors):
    for f, warning in [('ovfl_count_low.o', 'Warning: Section 1: the relocation count record holds 5, less than 65535'),
                       ('ovfl_count_outside.o', 'Warning: Section 1: the relocation count record lies outside the file')]:
        path = os.path.join(fixtures, 'coff', f)
        out = check_relocations(zup, path, errors)
        if warning not in out.splitlines():
            errors.append('%s: no line %r' % (f, warning))


def main():
    args = pt.arguments()
    pt.require('llvm-readobj', 'clang', 'clang++', 'x86_64-w64-mingw32-gcc', 'i686-w64-mingw32-gcc')
    zup = os.path.abspath(args.zup)
    errors = []
    with pt.scratch(prefix='zup-coff-large-') as tmp:
        # more than 65,535 relocations in .debug_info (one pointer and one DWARF location per
        # pair), and a bigobj file of more than 65,536 sections with COMDAT sections associated
        # with sections past 65,535; the two compilers run side by side
        with open(os.path.join(tmp, 'relocs.c'), 'w') as f:
            for i in range(32800):
                f.write('int v%d = %d; int *p%d = &v%d;\n' % (i, i, i, i))
        with open(os.path.join(tmp, 'sections.cc'), 'w') as f:
            f.write('extern "C" int ext(int);\n')
            for i in range(32800):
                f.write('int v%d = %d; int *p%d = &v%d;\n' % (i, i, i, i))
            for i in range(3):
                f.write('inline int dyn%d = ext(%d);\nint *use%d = &dyn%d;\n' % (i, i, i, i))
        builds = [subprocess.Popen(cmd, cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for cmd in [
            [pt.find('x86_64-w64-mingw32-gcc'), '-O2', '-g', '-c', 'relocs.c', '-o', 'relocs.o'],
            [pt.find('clang++'), '-std=c++17', '--target=x86_64-windows-msvc', '-O2', '-fdata-sections', '-c',
             'sections.cc', '-o', 'sections.obj']]]
        for b in builds:
            if b.wait() != 0:
                raise RuntimeError(b.stderr.read().decode('utf-8', 'replace'))

        out = check_relocations(zup, os.path.join(tmp, 'relocs.o'), errors)
        if not re.search(r'^  656\d\d relocation items', out, re.M):
            errors.append('relocs.o: no section lists more than 65,535 relocations')
        check_overflow_fixtures(zup, args.fixtures, errors)

        obj = os.path.join(tmp, 'sections.obj')
        status, out = zup_dump(zup, obj)
        if 'COFF+ File' not in out[:200] or not re.search(r'^SECTION 65537: ', out, re.M):
            errors.append('sections.obj: not read as a bigobj file of more than 65,536 sections')
        checked = check_symbols(zup, obj, errors, out)
        if checked is not None and not any(int(n) > 65535 for n in re.findall(r'assoc (\d+), sel 5', out)):
            errors.append('sections.obj: no COMDAT section associated with a section past 65,535')

        # auxiliary records of PE-style symbols
        src = os.path.join(tmp, 'weak.c')
        with open(src, 'w') as f:
            f.write(WEAK_SOURCE)
        totals = {'function': 0, 'weak': 0}
        builds = [(['x86_64-w64-mingw32-gcc', '-O2', '-g'], 'mingw64.o'),
                  (['i686-w64-mingw32-gcc', '-O2', '-g'], 'mingw32.o'),
                  (['x86_64-w64-mingw32-gcc', '-O2', '-Wa,-mbig-obj'], 'bigobj.o'),
                  (['clang', '--target=x86_64-windows-msvc', '-O2'], 'msvc.obj'),
                  (['clang', '--target=x86_64-windows-gnu', '-O2'], 'gnu.obj')]
        objsrc = os.path.join(args.fixtures, 'coff', 'objsrc.c')
        builds += [(['x86_64-w64-mingw32-gcc', '-O2', '-g'], 'objsrc64.o'),
                   (['i686-w64-mingw32-gcc', '-O2', '-g'], 'objsrc32.o')]
        for cmd, o in builds:
            path = os.path.join(tmp, o)
            must(cmd + ['-c', objsrc if o.startswith('objsrc') else src, '-o', path])
            checked = check_symbols(zup, path, errors)
            if checked is not None:
                for k in totals:
                    totals[k] += checked[k]
        if totals['function'] == 0 or totals['weak'] == 0:
            errors.append('no function or weak external records were compared: %s' % totals)
    return pt.finish(errors, summary='function records %(function)d, weak externals %(weak)d compared' % totals)


if __name__ == '__main__':
    sys.exit(main())
