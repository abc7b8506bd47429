#!/usr/bin/env python3
"""-t on Debian's wine import libraries (libwine-dev, x86_64-windows/lib*.a), whose members
refer to __wine_import_<dll>_desc descriptors: for every library whose members import by
ordinal, one ULX file per DLL that ld.lld imports from when a program refers to every one of
those imports, with that DLL's name, the ordinals the linker imports and the name of each
(the external symbol of the member whose .idata$5 entry holds the ordinal, as llvm-readobj
reads the archive). No "UNKNOWN IMPORT DESC" or rejection line on any library.
Exit 77 when the libraries or a tool are missing."""
import glob
import os
import re
import sys

import coff_facts as C
import peer_tools as pt

LIBDIR = '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows'


def ordinal_members(lib):
    """{ordinal: symbol} of the members whose 8-byte .idata$5 entry imports by ordinal, from
    llvm-readobj's sections, section data and symbols of each member"""
    out = pt.run(['llvm-readobj', '--sections', '--section-data', '--symbols', lib])
    found = {}
    for block in out.split('\nFile: ')[1:]:
        m = re.search(r'Name: \.idata\$5 .*?\n(?:(?!  Section \{).*\n)*?\s+0000: ([0-9A-F]{8}) ([0-9A-F]{8})', block)
        if not m:
            continue
        lo, hi = bytes.fromhex(m.group(1)), bytes.fromhex(m.group(2))
        value = int.from_bytes(lo + hi, 'little')
        if not value >> 63 or not value & 0x7FFFFFFF:
            continue
        names = re.findall(r'Symbol \{\n\s+Name: (\S+)\n(?:\s+\w+: .*\n)*?\s+StorageClass: External', block)
        if names:
            found[value & 0x7FFFFFFF] = names[0][len('__imp_'):] if names[0].startswith('__imp_') else names[0]
    return found


def main():
    args = pt.arguments()
    pt.require('llvm-readobj', 'clang', 'ld.lld')
    libs = sorted(glob.glob(os.path.join(LIBDIR, 'lib*.a')))
    if not libs:
        print('%s holds no import libraries (libwine-dev): skipped' % LIBDIR)
        return pt.SKIP
    zup = os.path.abspath(args.zup)
    errors, checked, imports = [], 0, 0
    with pt.scratch(prefix='zup-wine-') as tmp:
        for lib in libs:
            name = os.path.basename(lib)
            out = os.path.join(tmp, name + '.ulx')
            os.mkdir(out)
            r = pt.capture([zup, '-t', lib], cwd=out)
            noise = [l for l in r.stdout.splitlines() if l.strip()][:3]
            if r.returncode != 0 or noise:
                errors.append('%s: -t exit %d, printed %s' % (name, r.returncode, noise))
            got = C.ulx_files(out)
            if not got:
                continue
            want = ordinal_members(lib)
            work = os.path.join(tmp, name + '.link')
            os.mkdir(work)
            linked = C.linked_imports(lib, ['__imp_' + s for s in sorted(want.values())], work)
            expect = {}
            for dll, ords in linked.items():
                expect.setdefault(C.ulx_name(dll), (dll, set()))[1].update(i for i in ords if isinstance(i, int))
            if sorted(got) != sorted(expect):
                errors.append('%s: ULX files %s, the linker imports from %s' % (name, sorted(got), sorted(linked)))
                continue
            for f, (module, entries) in got.items():
                dll, ords = expect[f]
                if module != dll:
                    errors.append('%s: %s names the module %r, the linker %r' % (name, f, module, dll))
                if {e[0] for e in entries} != ords:
                    errors.append('%s: %s has %d ordinals, the linker imports %d' % (name, f, len(entries), len(ords)))
                wrong = [e for e in entries if want.get(e[0]) != e[1] or e[2] is not None][:3]
                if wrong:
                    errors.append('%s: %s entries %s, the members say %s' % (name, f, wrong,
                                                                            [want.get(e[0]) for e in wrong]))
                imports += len(entries)
            checked += 1
    if checked == 0:
        errors.append('no wine library wrote a ULX file')
    return pt.finish(errors, summary='%d wine libraries with %d ordinal imports compared' % (checked, imports))


if __name__ == '__main__':
    sys.exit(main())
