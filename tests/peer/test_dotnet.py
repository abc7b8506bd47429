#!/usr/bin/env python3
"""Peer check of the .NET metadata printers against monodis: type, method, field, parameter,
member-reference and type-reference names, list columns, flags, row counts, the assembly's name
and version, and the user strings. Usage: test_dotnet.py --zup PATH --fixtures DIR"""
import os
import re
import sys

import peer_tools as pt

FILES = ['lib.dll', 'app.exe']


def run(cmd):
    return pt.run(cmd, env=pt.C_UTC)


def zup_tables(zup, path, tables):
    """{table: [ {column: value text} ]} from -T."""
    out = run([zup, '-T' + ','.join(tables), path])
    result = {}
    current = None
    row = None
    for line in out.splitlines():
        m = re.match(r'Table: (\w+)$', line)
        if m:
            current = result.setdefault(m.group(1), [])
            continue
        m = re.match(r'Row: (\d+)   \(token: 0x([0-9A-F]{8})\)$', line)
        if m and current is not None:
            row = {}
            current.append(row)
            continue
        m = re.match(r'(\S.{14}): (.*)$', line)
        if m and row is not None:
            row[m.group(1).strip()] = m.group(2)
    return result


def raw(value):
    # A reference past its table is preceded by a warning: the raw value follows it.
    m = re.search(r'(?:^|\.)([0-9A-F]{8}): ', value)
    return int(m.group(1), 16)


def check(name, a, b, failures):
    if a != b:
        failures.append('%s: zup %r, monodis %r' % (name, a, b))


def paired(z, table, label, mono, failures):
    """The rows of one table beside the peer's rows, once the two counts are compared."""
    rows = z.get(table, [])
    check(label + ' count', len(rows), len(mono), failures)
    return zip(rows, mono)


def full_name(row):
    return row['TypeName'] if not row['TypeNamespace'] else row['TypeNamespace'] + '.' + row['TypeName']


def main():
    args = pt.arguments()
    pt.require('monodis')
    failures = []
    for f in FILES:
        path = os.path.join(args.fixtures, 'dotnet', f)
        z = zup_tables(args.zup, path, ['TypeDef', 'MethodDef', 'Field', 'Param', 'MemberRef', 'TypeRef',
                                        'CustomAttribute', 'TypeSpec', 'ModuleRef', 'AssemblyRef', 'ClassLayout',
                                        'ImplMap', 'Constant'])

        # Type definitions: flags, list columns, raw Extends value and the type's own name.
        mono = re.findall(r'^(\d+): (\S+) \(flist=(\d+), mlist=(\d+), flags=0x([0-9a-f]+), extends=0x([0-9a-f]+)\)',
                          run(['monodis', '--typedef', path]), re.M)
        for r, m in paired(z, 'TypeDef', f + ' typedef', mono, failures):
            tag = f + ' typedef ' + m[0]
            name = full_name(r)
            if m[1] != '(null)':
                check(tag + ' name', name, m[1].split('/')[-1] if '/' in m[1] else m[1], failures)
            check(tag + ' flist', raw(r['FieldList']), int(m[2]), failures)
            check(tag + ' mlist', raw(r['MethodList']), int(m[3]), failures)
            check(tag + ' flags', int(r['Flags'], 16), int(m[4], 16), failures)
            check(tag + ' extends', raw(r['Extends']), int(m[5], 16), failures)

        # Methods: names and parameter lists.
        mono = []
        for m in re.finditer(r"^(\d+): (.*?) \(.*\)  \(param: (\d+) impl_flags", run(['monodis', '--method', path]), re.M):
            head = m.group(2)
            if '<' in head or 'marshal' in head:
                word = None   # generic constraints and marshalling texts do not split on blanks
            else:
                word = head.split(' ')[-1].strip("'")
            mono.append((m.group(1), word, m.group(3)))
        for r, m in paired(z, 'MethodDef', f + ' method', mono, failures):
            if m[1] is not None:
                check(f + ' method ' + m[0] + ' name', r['Name'], m[1], failures)
            check(f + ' method ' + m[0] + ' param', raw(r['ParamList']), int(m[2]), failures)

        # Fields: names.
        mono = re.findall(r'^(\d+): [^\n]* ([^ :\n]+): ', run(['monodis', '--fields', path]), re.M)
        for r, m in paired(z, 'Field', f + ' field', mono, failures):
            check(f + ' field ' + m[0], r['Name'], m[1], failures)

        # Parameters: sequence and name.
        mono = re.findall(r'^(\d+): 0x([0-9a-f]{4}) (\d+) (\S*)$', run(['monodis', '--param', path]), re.M)
        for r, m in paired(z, 'Param', f + ' param', mono, failures):
            check(f + ' param ' + m[0] + ' seq', int(r['Sequence'], 16), int(m[2]), failures)
            check(f + ' param ' + m[0] + ' name', r['Name'], m[3], failures)
            check(f + ' param ' + m[0] + ' flags', int(r['Flags'], 16), int(m[1], 16), failures)

        # Member references: names.
        mono = re.findall(r'^(\d+): \S+ (\S+)$', run(['monodis', '--memberref', path]), re.M)
        for r, m in paired(z, 'MemberRef', f + ' memberref', mono, failures):
            check(f + ' memberref ' + m[0], r['Name'], m[1], failures)

        # Type references: namespace and name.
        mono = re.findall(r'^(\d+): \[[^\]]*\](\S+)$', run(['monodis', '--typeref', path]), re.M)
        for r, m in paired(z, 'TypeRef', f + ' typeref', mono, failures):
            name = full_name(r)
            # A nested reference is named after its enclosing types by the peer.
            check(f + ' typeref ' + m[0], name, m[1].split('/')[-1], failures)

        # Row counts of the tables monodis numbers.
        for table, option in (('CustomAttribute', '--customattr'), ('TypeSpec', '--typespec')):
            mono = re.findall(r'^(\d+): ', run(['monodis', option, path]), re.M)
            check(f + ' ' + table + ' count', len(z.get(table, [])), len(mono), failures)

        # The assembly manifest and references of the listing.
        listing = run([args.zup, '-C', path])
        asm = run(['monodis', '--assembly', path])
        m = re.search(r'^Name:\s+(\S+)', asm, re.M)
        v = re.search(r'^Version:\s+(\d+)\.(\d+)\.(\d+)\.(\d+)', asm, re.M)
        zm = re.search(r'^\.assembly processor:\S+ (\S+)\n\{\n  \.hash algorithm 0x([0-9A-F]+)\n  \.ver (\d+):(\d+):(\d+):(\d+)',
                       listing, re.M)
        if not (m and v and zm):
            failures.append(f + ': no assembly manifest to compare')
        else:
            check(f + ' assembly name', zm.group(1), m.group(1), failures)
            check(f + ' assembly version', zm.group(3, 4, 5, 6), v.groups(), failures)
        refs = re.findall(r'^\tName=(\S+)', run(['monodis', '--assemblyref', path]), re.M)
        check(f + ' assembly refs', re.findall(r'^\.assembly extern (\S+)', listing, re.M), refs, failures)
        mods = re.findall(r'^\d+: (\S+)', run(['monodis', '--moduleref', path]), re.M)
        check(f + ' module refs', re.findall(r'^\.module extern (\S+)', listing, re.M), mods, failures)

        # The user strings that monodis prints as text.
        # (the peer escapes what it prints; those strings are left out)
        mono = [s for s in re.findall(r'^[0-9a-f]+: "(.*)"$', run(['monodis', '--userstrings', path]), re.M)
                if s and '\\' not in s and '"' not in s]
        ours = set(re.findall(r'^\.string "(.*)"$', listing, re.M))
        # (the peer also decodes entries that start inside another one: a prefix of a longer string)
        missing = [s for s in mono if s not in ours and not any(o.startswith(s) for o in ours)]
        check(f + ' user strings missing', missing[:5], [], failures)

        # Integer constants: owner and value of each Constant row, and the listing's default values
        # of the fields whose names are unique (int8, int16 and int32 print signed, the others unsigned).
        defaults = re.findall(r'^\s*\.field .* (\S+) = (\w[\w ]*)\((-?\d+)\)$', listing, re.M)
        names = [d[0] for d in defaults]
        defaults = {n: (t, v) for n, t, v in defaults if names.count(n) == 1}
        fields = z.get('Field', [])
        mono = re.findall(r'^(\d+): Parent= (Field|Param|Property): (\d+) (\S+)', run(['monodis', '--constant', path]), re.M)
        for r, (num, kind, owner, text) in paired(z, 'Constant', f + ' constant', mono, failures):
            token = int(re.search(r'Decoded ([0-9A-F]{8})', r['Parent']).group(1), 16)
            check(f + ' constant ' + num + ' owner', (token >> 24, token & 0xFFFFFF),
                  ({'Field': 4, 'Param': 8, 'Property': 0x17}[kind], int(owner)), failures)
            m = re.match(r'(u?int(?:8|16|32|64))\(0x([0-9a-f]+)\)$', text)
            if not m or r['Value'] == 'None':
                continue
            data = bytes.fromhex(r['Value'].split(': ', 1)[1])
            check(f + ' constant ' + num + ' value', int.from_bytes(data, 'little'), int(m.group(2), 16), failures)
            if kind == 'Field' and len(data) <= 4:
                name = fields[int(owner) - 1]['Name']
                if name in defaults:
                    kind, text = defaults[name]
                    v = int.from_bytes(data, 'little', signed=kind in ('int8', 'int16', 'int32'))
                    check(f + ' default of ' + name, text, str(v), failures)

        # Class layouts and platform-invoke maps.
        mono = re.findall(r'^\d+: PackingSize=(\d+)\s+ClassSize=(\d+)\s+Parent=(\S+)',
                          run(['monodis', '--classlayout', path]), re.M)
        for r, m in paired(z, 'ClassLayout', f + ' classlayout', mono, failures):
            check(f + ' classlayout ' + m[2], (int(r['PackingSize'], 16), int(r['ClassSize'], 16),
                                              r['Parent'].split(' -> ')[-1]), (int(m[0]), int(m[1]), m[2].split('/')[-1]),
                  failures)
        mono = re.findall(r'^\d+: .* (\d+) \((\S+) (\S+)\)$', run(['monodis', '--implmap', path]), re.M)
        for r, m in paired(z, 'ImplMap', f + ' implmap', mono, failures):
            check(f + ' implmap ' + m[1], (int(r['MappingFlags'], 16), r['ImportName'],
                                          r['ImportScope'].split(' -> ')[-1]), (int(m[0]), m[1], m[2]), failures)

        # Class names and the listing's method count against the method table.
        check(f + ' listed methods', len(re.findall(r'^\s*\.method ', listing, re.M)),
              len(z.get('MethodDef', [])), failures)

    return pt.finish([line[:300] for line in failures], prefix='MISMATCH ', limit=40,
                     passed='dotnet peer check: %d files agree with monodis' % len(FILES))


if __name__ == '__main__':
    sys.exit(main())
