#!/usr/bin/env python3
"""ULX files written by -t: compared byte for byte with the expected files kept beside the
fixtures, and a hostile import library whose DLL names try to leave the current directory
(relative and absolute paths, "." and "..", control characters, a symbolic link waiting
under the target name) must never write outside the scratch directory. A DLL whose name cannot be
a file of its own is skipped with a warning naming it, and the run then ends with status 1."""
import os
import re
import sys

import peer_tools as pt

CASES = [
    # name, options, library, expected files, DLL names skipped as unsafe
    ('llvm_t1', ['-t'], 'implib_llvm.lib', ['kernel32.ulx'], []),
    ('llvm_t2', ['-t2'], 'implib_llvm.lib', ['kernel32.ulx'], []),
    # a control character in a DLL name becomes '_', like a separator
    ('hostile', ['-t'], 'implib_hostile_names.lib', ['bad_name.ulx', 'evil.ulx', 'good.ulx', 'win.ulx'],
     ['.', '..', 'dir/', 'dir/../..']),
    ('elf_so', ['-t'], 'libulxdemo.so', ['libulxdemo.ulx'], []),
]


def listing(top):
    found = set()
    for root, dirs, files in os.walk(top):
        for f in files + dirs:
            found.add(os.path.relpath(os.path.join(root, f), top))
    return found


def run_case(zup, fixtures, name, opts, lib, expected, unsafe, update, errors):
    with pt.scratch(prefix='zup-ulx-') as outer:
        work = os.path.join(outer, 'a', 'b')
        os.makedirs(work)
        before = listing(outer)
        r = pt.capture([zup] + opts + [os.path.join(fixtures, 'coff', lib)], cwd=work, timeout=60, encoding=None)
        if r.returncode != (1 if unsafe else 0):
            errors.append('%s: exit code %d' % (name, r.returncode))
        skipped = re.findall(r'^Warning: (.*): unsafe name for an ulx file, skipped$', r.stdout.decode('utf-8', 'replace'),
                             re.M)
        if skipped != unsafe:
            errors.append('%s: skipped %s, expected %s' % (name, skipped, unsafe))
        made = listing(outer) - before
        want = {os.path.join('a', 'b', f) for f in expected}
        if made != want:
            errors.append('%s: files made %s, expected %s' % (name, sorted(made), sorted(want)))
        for f in expected:
            got_path = os.path.join(work, f)
            ref = os.path.join(fixtures, 'coff', 'ulx', name + '_' + f)
            if not os.path.exists(got_path):
                continue
            got = open(got_path, 'rb').read()
            if update:
                open(ref, 'wb').write(got)
            elif not os.path.exists(ref) or open(ref, 'rb').read() != got:
                errors.append('%s: %s differs from %s' % (name, f, ref))


def symlink_case(zup, fixtures, errors):
    """A symbolic link in place of the ULX file is neither followed nor replaced: the name is
    taken, so the file goes to the next free name, as every written file does."""
    with pt.scratch(prefix='zup-ulx-') as outer:
        work = os.path.join(outer, 'w')
        os.makedirs(work)
        target = os.path.join(outer, 'outside.txt')
        os.symlink(target, os.path.join(work, 'kernel32.ulx'))
        r = pt.capture([zup, '-t', os.path.join(fixtures, 'coff', 'implib_llvm.lib')], cwd=work, timeout=60,
                       encoding=None)
        if os.path.exists(target):
            errors.append('symlink: the link was followed')
        if not os.path.islink(os.path.join(work, 'kernel32.ulx')):
            errors.append('symlink: the link was replaced')
        made = sorted(os.listdir(work))
        ref = os.path.join(fixtures, 'coff', 'ulx', 'llvm_t1_kernel32.ulx')
        got = os.path.join(work, 'kernel32.ulx_0')
        if r.returncode != 0 or made != ['kernel32.ulx', 'kernel32.ulx_0']:
            errors.append('symlink: exit code %d, files %s' % (r.returncode, made))
        elif open(got, 'rb').read() != open(ref, 'rb').read():
            errors.append('symlink: kernel32.ulx_0 differs from %s' % ref)


def main():
    ap = pt.parser()
    ap.add_argument('--update', action='store_true')
    args = ap.parse_args()
    zup = os.path.abspath(args.zup)
    fixtures = os.path.abspath(args.fixtures)
    errors = []
    for name, opts, lib, expected, unsafe in CASES:
        run_case(zup, fixtures, name, opts, lib, expected, unsafe, args.update, errors)
    symlink_case(zup, fixtures, errors)
    return pt.finish(errors)


if __name__ == '__main__':
    sys.exit(main())
