#!/usr/bin/env python3
"""COFF objects and libraries made at test time, and the gcc runtime libraries of the mingw-w64
packages, checked against llvm-readobj and objdump:

- -b on each library names the kind of member that llvm-readobj finds in it;
- objects from clang (x86_64, i686, aarch64 windows-msvc) and mingw gcc (x86_64, i686, bigobj),
  and stripped objects without symbols (whose symbol table offset still points at the string
  table), agree with llvm-readobj on sections, relocations and symbols; -ic reads the same header;
- small MIPS ECOFF objects in both byte orders agree with objdump on external symbols and on
  every relocation;
- -t on import libraries from both GNU dlltools and llvm-dlltool, made from a .def with a few
  thousand NONAME ordinals, writes one ULX file that holds every ordinal with its name.
Exit 77 when a tool is missing."""
import glob
import os
import re
import sys

import coff_facts as C
import peer_tools as pt

TOOLS = ['llvm-readobj', 'objdump', 'objcopy', 'clang', 'x86_64-w64-mingw32-gcc', 'i686-w64-mingw32-gcc',
         'x86_64-w64-mingw32-strip', 'i686-w64-mingw32-strip', 'x86_64-w64-mingw32-dlltool',
         'i686-w64-mingw32-dlltool', 'llvm-dlltool-14']
RUNTIME_LIBS = ['libstdc++.a', 'libsupc++.a', 'libssp.a', 'libgomp.a', 'libatomic.a', 'libgcc_eh.a']



def run(cmd, cwd=None):
    """The finished process, its output in bytes."""
    return pt.capture(cmd, cwd=cwd, env=pt.C_UTC, encoding=None)


def must(cmd, cwd=None):
    r = run(cmd, cwd)
    if r.returncode != 0:
        raise RuntimeError('%s: %s' % (' '.join(cmd), r.stderr.decode('utf-8', 'replace').strip()))


# ------------------------------------------------------------------ -b on libraries

def member_kinds(path):
    """The kinds of member llvm-readobj finds, in the words zup's -b line uses."""
    out = run(['llvm-readobj', path]).stdout.decode('utf-8', 'replace')
    kinds = set()
    for fmt in re.findall(r'^Format: (\S+)', out, re.M):
        kinds.add('COFF/XCOFF' if fmt.startswith('COFF-') else 'ELF' if fmt.startswith('elf') else fmt)
    return kinds


def check_brief(zup, path, errors):
    kinds = member_kinds(path)
    want = 'empty' if not kinds else kinds.pop() if len(kinds) == 1 else 'Mixed'
    out = run([zup, '-b', path]).stdout.decode('utf-8', 'replace')
    m = re.search(r'library \((.*) contents\)$', out, re.M)
    got = m.group(1) if m else None
    if got != want:
        errors.append('%s: -b says %r, llvm-readobj finds %r members' % (path, got, want))


# ------------------------------------------------------------------ objects

def build_objects(tmp):
    src = os.path.join(tmp, 'objsrc.c')   # the source of the committed COFF objects
    objs = []
    for t in ['x86_64-windows-msvc', 'i686-windows-msvc', 'aarch64-windows-msvc']:
        o = os.path.join(tmp, 'clang_%s.obj' % t)
        must(['clang', '--target=' + t, '-O1', '-c', src, '-o', o])
        objs.append(o)
    for arch in ['x86_64', 'i686']:
        o = os.path.join(tmp, 'mingw_%s.o' % arch)
        must(['%s-w64-mingw32-gcc' % arch, '-O1', '-c', src, '-o', o])
        objs.append(o)
        s = os.path.join(tmp, 'nosym_%s.o' % arch)
        must(['%s-w64-mingw32-strip' % arch, '--strip-all', o, '-o', s])
        objs.append(s)
    o = os.path.join(tmp, 'mingw_bigobj.o')
    must(['x86_64-w64-mingw32-gcc', '-O1', '-Wa,-mbig-obj', '-c', src, '-o', o])
    objs.append(o)
    return objs


def symbol_count(path):
    m = re.search(r'SymbolCount: (\d+)', run(['llvm-readobj', '--file-headers', path]).stdout.decode())
    return int(m.group(1)) if m else -1


def check_objects(zup, tmp, errors):
    for o in build_objects(tmp):
        C.compare(zup, o, errors)
        plain = run([zup, o]).stdout
        if symbol_count(o) == 0:
            if b'not an executable file' in plain or b'This file is not COFF format' in plain:
                errors.append('%s: an object without symbols is refused' % o)
            forced = run([zup, '-ic', o]).stdout
            if forced.replace(b' -ic', b'') != plain:
                errors.append('%s: -ic reads the header differently' % o)


def check_ecoff(zup, tmp, errors):
    src = os.path.join(tmp, 'objsrc.c')
    for target, bfd in [('mipsel-linux-gnu', 'ecoff-littlemips'), ('mips-linux-gnu', 'ecoff-bigmips')]:
        elf = os.path.join(tmp, target + '.o')
        ecoff = os.path.join(tmp, target + '.ecoff')
        must(['clang', '--target=' + target, '-O1', '-fno-pic', '-mno-abicalls', '-c', src, '-o', elf])
        must(['objcopy', '-O', bfd, elf, ecoff])
        C.compare_ecoff(zup, ecoff, errors)
        C.compare_ecoff_relocs(zup, ecoff, errors)


# ------------------------------------------------------------------ -t on dlltool libraries

def write_def(path, dll, count, stdcall):
    """(ordinal, name) pairs; the names include leading underscores, which only i386 strips."""
    want = []
    with open(path, 'w') as f:
        f.write('LIBRARY %s\nEXPORTS\n' % dll)
        for i in range(1, count + 1):
            name = ['fn%d', '_glib_assert_msg%d', '__under%d', 'Cap%d_x'][i % 4] % i
            ordinal = i + 6
            f.write('%s @%d NONAME\n' % (name, ordinal))
            want.append((ordinal, name, None))
        if stdcall:
            for i, n in enumerate([4, 8, 12]):
                f.write('Std%d@%d @%d NONAME\n' % (i, n, count + 100 + i))
                want.append((count + 100 + i, 'Std%d' % i, n))
    return want


def ulx_entries(path):
    got = []
    with open(path, errors='replace') as f:
        for line in f:
            m = re.match(r'^(\d+) Name=(\S+)(?: Pascal=(\d+))?$', line.rstrip('\n'))
            if m and m.group(1) != '0':
                got.append((int(m.group(1)), m.group(2), int(m.group(3)) if m.group(3) else None))
    return got


def check_import_libraries(zup, tmp, errors):
    cases = [
        ('x86_64-w64-mingw32-dlltool', [], 'libw64_gnu.a', False),
        ('i686-w64-mingw32-dlltool', [], 'libw32_gnu.a', True),
        ('llvm-dlltool-14', ['-m', 'i386:x86-64'], 'w64_llvm.lib', False),
        ('llvm-dlltool-14', ['-m', 'i386'], 'w32_llvm.lib', True),
        ('llvm-dlltool-14', ['-m', 'arm64'], 'arm64_llvm.lib', False),
    ]
    for tool, opts, lib, i386 in cases:
        d = os.path.join(tmp, lib + '.d')
        os.mkdir(d)
        want = write_def(os.path.join(d, 'exports.def'), 'w_' + lib.split('.')[0] + '.dll', 3000, i386)
        must([tool] + opts + ['-d', 'exports.def', '-l', lib], cwd=d)
        check_brief(zup, os.path.join(d, lib), errors)
        out = os.path.join(d, 'out')
        os.mkdir(out)
        r = run([zup, '-t', os.path.join(d, lib)], cwd=out)
        files = glob.glob(os.path.join(out, '*.ulx'))
        if r.returncode != 0 or len(files) != 1:
            errors.append('%s from %s: exit %d, ULX files %s' % (lib, tool, r.returncode,
                                                                [os.path.basename(f) for f in files]))
            continue
        got = ulx_entries(files[0])
        if sorted(got) != sorted(want):
            missing = sorted(set(want) - set(got))[:5]
            extra = sorted(set(got) - set(want))[:5]
            errors.append('%s from %s: %d entries, %d in the .def; missing %s, unexpected %s'
                          % (lib, tool, len(got), len(want), missing, extra))
        noise = [l for l in r.stdout.decode('utf-8', 'replace').splitlines() if l.strip()][:3]
        if noise:
            errors.append('%s from %s: -t printed %s' % (lib, tool, noise))


def main():
    args = pt.arguments()
    pt.require(*TOOLS)
    missing = []
    runtime = []
    for arch in ['x86_64', 'i686']:
        for lib in RUNTIME_LIBS:
            found = sorted(glob.glob('/usr/lib/gcc/%s-w64-mingw32/*/%s' % (arch, lib)))
            if not found:
                missing.append('%s %s' % (arch, lib))
            runtime.extend(found)
    if missing:
        print('missing: %s' % ', '.join(missing))
        return pt.SKIP
    zup = os.path.abspath(args.zup)
    errors = []
    for lib in runtime:
        check_brief(zup, lib, errors)
    with pt.scratch(os.path.join(args.fixtures, 'coff', 'objsrc.c')) as tmp:
        check_objects(zup, tmp, errors)
        check_ecoff(zup, tmp, errors)
        check_import_libraries(zup, tmp, errors)
    return pt.finish(errors)


if __name__ == '__main__':
    sys.exit(main())
