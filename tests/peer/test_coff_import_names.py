#!/usr/bin/env python3
"""-t on import libraries made at test time, and the import names of short import objects,
checked against what ld.lld and lld-link import from them (llvm-readobj --coff-imports of a
program linked against the library):

- GNU dlltool (x86_64 into lib64/libshlwapi.a, i686 with stdcall names) and llvm-dlltool
  libraries from a .def: one ULX file per DLL the linker imports from, named after it, whose
  "0 Name=" line is that DLL and whose entries are the ordinals the linker imports, with the
  names of the .def;
- a library holding two spellings of one DLL (KERNEL32.dll and kernel32.dll; llvm-dlltool and
  GNU dlltool members merged by llvm-ar): one ULX file with the imports of both;
- short import objects of the undecorate and no-prefix name types (C++ names among them): the
  import name the dump shows is the name lld-link imports.
Exit 77 when a tool is missing."""
import os
import re
import struct
import subprocess
import sys

import coff_facts as C
import peer_tools as pt

TOOLS = ['llvm-readobj', 'llvm-ar', 'clang', 'ld.lld', 'lld-link', 'x86_64-w64-mingw32-dlltool',
         'i686-w64-mingw32-dlltool', 'llvm-dlltool']


def must(cmd, cwd=None):
    r = pt.capture(cmd, cwd=cwd)
    if r.returncode != 0:
        raise RuntimeError('%s: %s' % (' '.join(cmd), r.stderr.strip()))


def write_def(path, dll, names, first, stdcall=False):
    """A .def with NONAME ordinals from `first` (every third export by name); answers
    {ordinal: (name as the ULX file lists it, Pascal count)} of the ordinal ones and the
    symbols a program refers to."""
    ordinals, symbols = {}, []
    with open(path, 'w') as f:
        f.write('LIBRARY %s\nEXPORTS\n' % dll)
        for i in range(names):
            base = '%s_fn%d' % (dll.split('.')[0].lower(), i)
            name = base + ('@%d' % (4 * (i % 3 + 1)) if stdcall else '')
            ordinal = first + i
            if i % 3 == 2:
                f.write('%s @%d\n' % (name, ordinal))
            else:
                f.write('%s @%d NONAME\n' % (name, ordinal))
                ordinals[ordinal] = (base, 4 * (i % 3 + 1)) if stdcall else (name, None)
            symbols.append('__imp_' + ('_' if stdcall else '') + name)
    return ordinals, symbols


def check_library(zup, lib, tmp, ordinals, symbols, machine, errors, label):
    """The ULX files of -t against the imports ld.lld takes from the library."""
    linked = C.linked_imports(lib, symbols, tmp, machine)
    want = {}   # ULX file -> (DLL spellings, ordinals)
    for dll, imports in linked.items():
        spellings, ords = want.setdefault(C.ulx_name(dll), (set(), set()))
        spellings.add(dll)
        ords.update(i for i in imports if isinstance(i, int))
    out = os.path.join(tmp, 'ulx')
    os.mkdir(out)
    r = pt.capture([zup, '-t', str(lib)], cwd=out)
    got = C.ulx_files(out)
    noise = [l for l in r.stdout.splitlines() if l.strip()][:3]
    if r.returncode != 0 or noise:
        errors.append('%s: -t exit %d, printed %s' % (label, r.returncode, noise))
    if sorted(got) != sorted(want):
        errors.append('%s: ULX files %s, the linker imports from %s' % (label, sorted(got), sorted(linked)))
        return
    for f, (module, entries) in got.items():
        spellings, ords = want[f]
        if module not in spellings:
            errors.append('%s: %s names the module %r, the linker %s' % (label, f, module, sorted(spellings)))
        if {e[0] for e in entries} != ords:
            errors.append('%s: %s holds %d ordinals, the linker imports %d; missing %s, unexpected %s'
                          % (label, f, len(entries), len(ords), sorted(ords - {e[0] for e in entries})[:5],
                             sorted({e[0] for e in entries} - ords)[:5]))
        wrong = [e for e in entries if ordinals.get(e[0]) != (e[1], e[2])][:3]
        if wrong:
            errors.append('%s: %s entries %s, the .def says %s' % (label, f, wrong,
                                                                  [ordinals.get(e[0]) for e in wrong]))


def check_dlltool_libraries(zup, tmp, errors):
    cases = [  # tool, options, library path, machine, stdcall
        ('x86_64-w64-mingw32-dlltool', [], 'lib64/libshlwapi.a', 'x86_64', False),
        ('i686-w64-mingw32-dlltool', [], 'libshlwapi.a', 'i386', True),
        ('llvm-dlltool', ['-m', 'i386:x86-64'], 'shlwapi.lib', 'x86_64', False),
    ]
    for n, (tool, opts, lib, machine, stdcall) in enumerate(cases):
        d = os.path.join(tmp, 'lib%d' % n)
        os.makedirs(os.path.join(d, os.path.dirname(lib) or '.'), exist_ok=True)
        ordinals, symbols = write_def(os.path.join(d, 'shlwapi.def'), 'shlwapi.dll', 120, 1, stdcall)
        must([pt.find(tool)] + opts + ['-d', 'shlwapi.def', '-l', lib], cwd=d)
        check_library(zup, os.path.join(d, lib), d, ordinals, symbols, machine, errors, '%s %s' % (tool, lib))


def check_two_spellings(zup, tmp, errors):
    """KERNEL32.dll and kernel32.dll in one library: llvm-dlltool's short imports and GNU
    dlltool's members alike."""
    for n, (tool, opts, ext) in enumerate([('llvm-dlltool', ['-m', 'i386:x86-64'], 'lib'),
                                           ('x86_64-w64-mingw32-dlltool', [], 'a')]):
        d = os.path.join(tmp, 'spell%d' % n)
        os.mkdir(d)
        ordinals, symbols = {}, []
        parts = []
        for k, dll in enumerate(['KERNEL32.dll', 'kernel32.dll']):
            o, s = write_def(os.path.join(d, 'k%d.def' % k), dll, 100, 1 + 100 * k)
            # both spellings make the same names: tell them apart
            o = {i: (name.replace('kernel32_', 'k%d_' % k), p) for i, (name, p) in o.items()}
            s = [x.replace('kernel32_', 'k%d_' % k) for x in s]
            with open(os.path.join(d, 'k%d.def' % k)) as f:
                text = f.read().replace('kernel32_', 'k%d_' % k)
            with open(os.path.join(d, 'k%d.def' % k), 'w') as f:
                f.write(text)
            ordinals.update(o)
            symbols += s
            part = 'k%d.%s' % (k, ext)
            must([pt.find(tool)] + opts + ['-d', 'k%d.def' % k, '-l', part], cwd=d)
            parts.append(part)
        must([pt.find('llvm-ar'), 'qcL', 'both.' + ext] + parts, cwd=d)
        check_library(zup, os.path.join(d, 'both.' + ext), d, ordinals, symbols, 'x86_64', errors,
                      'two spellings, %s' % tool)
        files = C.ulx_files(os.path.join(d, 'ulx'))
        if list(files) != ['kernel32.ulx'] or len(files['kernel32.ulx'][1]) != len(ordinals):
            errors.append('two spellings, %s: ULX files %s' % (tool, {f: len(e) for f, (m, e) in files.items()}))


# ------------------------------------------------------------------ short import name types

SHORT_NAMES = [  # symbol, name type (2 no prefix, 3 undecorate)
    ('??1exception@@UEAA@XZ', 3), ('??_C@bar', 2), ('?fn@@YAXXZ', 2), ('_under', 2), ('__two', 3),
    ('@at@8', 3), ('plain@12', 3), ('_lead@16', 3), ('?_x', 2),
]


def short_import(symbol, dll, name_type, machine=0x8664):
    data = symbol.encode() + b'\0' + dll.encode() + b'\0'
    return struct.pack('<HHHHIIHH', 0, 0xFFFF, 0, machine, 0, len(data), 0, name_type << 2) + data


def check_short_names(zup, tmp, errors):
    d = os.path.join(tmp, 'short')
    os.mkdir(d)
    members = []
    for i, (symbol, name_type) in enumerate(SHORT_NAMES):
        m = 'imp%d.obj' % i
        with open(os.path.join(d, m), 'wb') as f:
            f.write(short_import(symbol, 'msvcrt.dll', name_type))
        members.append(m)
    must([pt.find('llvm-ar'), 'rcs', 'msvcrt.lib'] + members, cwd=d)
    with open(os.path.join(d, 'refs.s'), 'w') as f:
        f.write('.globl main\nmain:\n')
        for symbol, _ in SHORT_NAMES:
            f.write('  call *"__imp_%s"(%%rip)\n' % symbol)
        f.write('  ret\n')
    must(['clang', '--target=x86_64-windows-msvc', '-c', 'refs.s', '-o', 'refs.obj'], cwd=d)
    must([pt.find('lld-link'), '/machine:x64', '/entry:main', '/subsystem:console', '/nodefaultlib', '/out:refs.exe',
          'refs.obj', 'msvcrt.lib'], cwd=d)
    imported = set()
    for line in pt.run(['llvm-readobj', '--coff-imports', os.path.join(d, 'refs.exe')]).splitlines():
        m = re.match(r'\s*Symbol: (.+) \(\d+\)$', line)
        if m:
            imported.add(m.group(1))
    shown = set()
    for m in members:
        out = pt.run([zup, os.path.join(d, m)])
        g = re.search(r'^(\S+) = msvcrt\.(\S+) ; code$', out, re.M)
        if g is None:
            errors.append('%s: no import line in %r' % (m, out[-200:]))
            continue
        shown.add(g.group(2))
    if shown != imported or len(imported) != len(SHORT_NAMES):
        errors.append('short imports: the dump shows %s, lld-link imports %s' % (sorted(shown), sorted(imported)))


def main():
    args = pt.arguments()
    pt.require(*TOOLS)
    zup = os.path.abspath(args.zup)
    errors = []
    with pt.scratch(prefix='zup-import-names-') as tmp:
        check_dlltool_libraries(zup, tmp, errors)
        check_two_spellings(zup, tmp, errors)
        check_short_names(zup, tmp, errors)
    return pt.finish(errors)


if __name__ == '__main__':
    sys.exit(main())
