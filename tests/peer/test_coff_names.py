#!/usr/bin/env python3
"""Source-file and section names of COFF objects made at test time, checked against
llvm-readobj and objdump:

- clang --target=x86_64-pc-windows-msvc objects whose .file names (1 to 100 characters) fill
  one or several 18-byte auxiliary records: the whole name, as llvm-readobj's FileName;
- mingw gcc objects, plain and -Wa,-mbig-obj, whose long .file name lives in the string table
  (the bigobj form keeps its offset after eight zero bytes): the name objdump -t gives;
- a clang bigobj of 80,000 sections with long names (assembled from generated source, which
  is fast), whose string table passes 9,999,999 bytes, so that the later section names are
  written as "//" and base-64 digits, and whose .file name spans 20-byte records: every
  section name and the .file name, as llvm-readobj gives them.
Exit 77 when a tool is missing."""
import os
import re
import subprocess
import sys
import tempfile

import peer_tools as pt

LENGTHS = [1, 17, 18, 19, 36, 37, 100]
ZUP_SECTION = re.compile(r'SECTION \d+: "(.*)"$')
ZUP_FILE = re.compile(r" *\d+ [0-9A-F] 67 [0-9A-F]{4} +-?\d+ [0-9A-F]+ file '(.*)', next -?\d+$")
READOBJ_SECTION = re.compile(r'    Name: (.*) \(([0-9A-F ]+)\)$')
SECTIONS = 80000


def output(cmd, env=None):
    """(exit status, standard output) of cmd; a big output goes through a file, which is far
    faster to collect than a pipe."""
    with tempfile.TemporaryFile() as f:
        r = subprocess.run(cmd, stdout=f, stderr=subprocess.DEVNULL, env=pt.environment(env))
        f.seek(0)
        return r.returncode, f.read().decode('utf-8', 'replace')


def must(cmd, cwd=None):
    r = pt.capture(cmd, cwd=cwd)
    if r.returncode != 0:
        raise RuntimeError('%s: %s' % (' '.join(cmd), r.stderr.strip()))


def zup_names(zup, path):
    """([section names], [.file names]) of the dump."""
    status, out = output([zup, path], env=pt.C_UTC)
    if status != 0:
        raise RuntimeError('zup %s: exit %d' % (path, status))
    sections, files = [], []
    for line in out.splitlines():
        if line.startswith('SECTION '):
            m = ZUP_SECTION.match(line)
            if m:
                sections.append(m.group(1))
        elif " file '" in line:
            m = ZUP_FILE.match(line)
            if m:
                files.append(m.group(1))
    return sections, files


def readobj_names(readobj, path):
    """([section names], [.file names], count of names in the "//" form)."""
    status, out = output([readobj, '--sections', '--symbols', path])
    if status != 0:
        raise RuntimeError('llvm-readobj %s: exit %d' % (path, status))
    sections, files, raw, in_section = [], [], 0, False
    for line in out.splitlines():
        if line == '  Section {':
            in_section = True
        elif in_section and line.startswith('    Name: '):
            m = READOBJ_SECTION.match(line)
            sections.append(m.group(1))
            raw += m.group(2).startswith('2F 2F')
            in_section = False
        elif line.startswith('      FileName: '):
            files.append(line[16:])
    return sections, files, raw


def objdump_files(objdump, path):
    out = pt.run([objdump, '-t', path], check=True)
    return re.findall(r'^\[ *\d+\]\(sec -2\)\(fl 0x00\)\(ty +0\)\(scl 103\) \(nx \d+\) 0x[0-9a-f]+ (.*)$', out, re.M)


def check(bad, label, got, want):
    if got != want:
        if isinstance(got, list) and isinstance(want, list) and len(got) == len(want):
            diff = [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if g != w]
            bad.append('%s: %d of %d differ, first #%d: zup %r, peer %r' % (label, len(diff), len(got), *diff[0]))
        else:
            bad.append('%s: zup %r, peer %r' % (label, got, want))


def name_of(length):
    stem = ''.join(chr(ord('a') + i % 26) for i in range(length))
    return stem[:length]


def main():
    args = pt.arguments()
    clang, readobj, gcc, objdump = pt.require('clang', 'llvm-readobj', 'x86_64-w64-mingw32-gcc',
                                              'x86_64-w64-mingw32-objdump')
    bad, files_checked = [], 0
    with pt.scratch(prefix='zup-coff-names-') as tmp:
        # clang: the name over as many 18-byte records as it needs
        for n in LENGTHS:
            src = os.path.join(tmp, 's%d.s' % n)
            with open(src, 'w') as f:
                f.write('.file "%s"\n.text\n.globl f\nf:\nret\n' % name_of(n))
            obj = src[:-2] + '.obj'
            must([clang, '--target=x86_64-pc-windows-msvc', '-c', src, '-o', obj])
            zsec, zfiles = zup_names(args.zup, obj)
            rsec, rfiles, _ = readobj_names(readobj, obj)
            check(bad, 'clang .file of %d characters' % n, zfiles, rfiles)
            check(bad, 'clang sections (%d)' % n, zsec, rsec)
            files_checked += len(rfiles)
        # the committed objects of the same kinds
        fx = os.path.join(args.fixtures, 'coff')
        zsec, zfiles = zup_names(args.zup, os.path.join(fx, 'obj_long_file.obj'))
        rsec, rfiles, _ = readobj_names(readobj, os.path.join(fx, 'obj_long_file.obj'))
        check(bad, 'obj_long_file.obj .file', zfiles, rfiles)
        files_checked += len(rfiles)
        _, zfiles = zup_names(args.zup, os.path.join(fx, 'obj_bigobj_long_file.o'))
        ofiles = objdump_files(objdump, os.path.join(fx, 'obj_bigobj_long_file.o'))
        check(bad, 'obj_bigobj_long_file.o .file', zfiles, ofiles)
        files_checked += len(ofiles)
        # mingw gcc: the long name in the string table, plain and bigobj
        long_c = os.path.join(tmp, 'a_source_file_with_a_name_far_longer_than_one_auxiliary_record.c')
        with open(long_c, 'w') as f:
            f.write('int f(void) { return 1; }\n')
        for flags, label in (([], 'mingw'), (['-Wa,-mbig-obj'], 'mingw bigobj')):
            obj = os.path.join(tmp, label.replace(' ', '-') + '.o')
            must([gcc, '-c'] + flags + [long_c, '-o', obj], cwd=tmp)
            _, zfiles = zup_names(args.zup, obj)
            ofiles = objdump_files(objdump, obj)
            if not ofiles:
                bad.append('%s: objdump lists no .file symbol' % label)
            check(bad, label + ' .file', zfiles, ofiles)
            files_checked += len(ofiles)
        # clang bigobj: "//" base-64 section names and a .file name over 20-byte records
        src = os.path.join(tmp, 'many.s')
        pad = 'x' * 120
        with open(src, 'w') as f:
            f.write('.file "%s"\n' % name_of(70))
            for i in range(SECTIONS):
                name = 'f%s_%d' % (pad, i)
                f.write('.section .text$%s,"xr"\n.globl %s\n%s:\nret\n' % (name, name, name))
        obj = os.path.join(tmp, 'many.obj')
        must([clang, '--target=x86_64-pc-windows-msvc', '-c', src, '-o', obj])
        with open(obj, 'rb') as f:
            if f.read(4) != b'\0\0\xff\xff':
                bad.append('many.obj: not a bigobj file')
        zsec, zfiles = zup_names(args.zup, obj)
        rsec, rfiles, raw = readobj_names(readobj, obj)
        if raw == 0:
            bad.append('many.obj: no section name in the "//" form')
        check(bad, 'bigobj sections', zsec, rsec)
        check(bad, 'bigobj .file', zfiles, rfiles)
        files_checked += len(rfiles)
    return pt.finish(bad, '%d .file names and %d section names (%d of them "//" base-64) compared, %d mismatches'
                     % (files_checked, len(rsec), raw, len(bad)), prefix='MISMATCH ')


if __name__ == '__main__':
    sys.exit(main())
