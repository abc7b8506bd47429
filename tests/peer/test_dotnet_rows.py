#!/usr/bin/env python3
"""Peer check of the table dump on mono's largest assemblies against monodis: the row count of every
table monodis numbers, from one -Tall run per assembly. Usage: test_dotnet_rows.py --zup PATH"""
import os
import re
import sys

import peer_tools as pt

# The big assemblies of mono's runtime (Debian's mono packages).
ASSEMBLIES = ['/usr/lib/mono/4.5/mscorlib.dll', '/usr/lib/mono/4.5/System.dll']

# The table of each monodis dump.
TABLES = [
    ('AssemblyRef', '--assemblyref'), ('ClassLayout', '--classlayout'), ('Constant', '--constant'),
    ('CustomAttribute', '--customattr'), ('DeclSecurity', '--declsec'), ('Event', '--event'),
    ('ExportedType', '--exported'), ('Field', '--fields'), ('File', '--file'), ('GenericParam', '--genericpar'),
    ('InterfaceImpl', '--interface'), ('ManifestResource', '--manifest'), ('FieldMarshal', '--marshal'),
    ('MemberRef', '--memberref'), ('MethodDef', '--method'), ('MethodImpl', '--methodimpl'),
    ('MethodSemantics', '--methodsem'), ('MethodSpec', '--methodspec'), ('ModuleRef', '--moduleref'),
    ('Module', '--module'), ('NestedClass', '--nested'), ('Param', '--param'),
    ('GenericParamConstraint', '--parconst'), ('Property', '--property'), ('PropertyMap', '--propertymap'),
    ('TypeDef', '--typedef'), ('TypeRef', '--typeref'), ('TypeSpec', '--typespec'), ('ImplMap', '--implmap'),
    ('FieldRVA', '--fieldrva'), ('StandaloneSig', '--standalonesig'),
]


def run(cmd):
    return pt.run(cmd, env=pt.C_UTC)


def zup_row_counts(zup, path):
    counts = {}
    table = None
    for line in run([zup, '-Tall', path]).splitlines():
        if line.startswith('Table: '):
            table = line[7:].strip()
            counts.setdefault(table, 0)
        elif line.startswith('Row: ') and table is not None:
            counts[table] += 1
    return counts


def main():
    args = pt.arguments()
    pt.require('monodis')
    present = [a for a in ASSEMBLIES if os.path.isfile(a)]
    if not present:
        print('no mono assembly under /usr/lib/mono/4.5: skipped')
        return 77
    failures = []
    for path in present:
        ours = zup_row_counts(args.zup, path)
        if ours.get('TypeDef', 0) < 1000:
            failures.append('%s: only %d TypeDef rows from -Tall' % (path, ours.get('TypeDef', 0)))
        for table, option in TABLES:
            theirs = len(re.findall(r'^ *\d+: ', run(['monodis', option, path]), re.M))
            if ours.get(table, 0) != theirs:
                failures.append('%s %s rows: zup %d, monodis %d' % (path, table, ours.get(table, 0), theirs))
    return pt.finish(failures, prefix='MISMATCH ', limit=40,
                     passed='dotnet row counts: %d assemblies agree with monodis' % len(present))


if __name__ == '__main__':
    sys.exit(main())
