#!/usr/bin/env python3
"""Peer check of the -C declaration listing on assemblies built now with mono's C# compiler:
parameter names, return-value attributes, locals and assembly versions, against the metadata
rows read by a small ECMA-335 reader of its own (and the Param rows and versions against
monodis). A copy of the built program is patched byte by byte first: two parameters trade their
Param sequences, one parameter loses its row and one row loses its name. Three real assemblies
of the installed mono packages are checked the same way.
Usage: test_dotnet_listing.py --zup PATH --fixtures DIR"""
import os
import re
import shutil
import struct
import sys

import peer_tools as pt

REAL_ASSEMBLIES = ['/usr/lib/mono/4.5/mscorlib.dll', '/usr/lib/mono/4.5/System.dll',
                   '/usr/lib/mono/4.5/System.Drawing.dll']

REFLIB = r'''
using System.Reflection;
[assembly: AssemblyVersion("4.2.1.0")]
public class RefThing { public static int Twice(int x) { return x * 2; } }
'''

APP = r'''
using System;
using System.Runtime.InteropServices;
[assembly: System.Reflection.AssemblyVersion("3.1.7.9")]
public delegate bool EnumProc(IntPtr module, IntPtr param);
public static class Native {
  [DllImport("kernel32.dll")]
  [return: MarshalAs(UnmanagedType.Bool)]
  public static extern bool EnumResourceTypes(IntPtr module, EnumProc enumFunc, IntPtr param);
}
public class Program {
  [return: MarshalAs(UnmanagedType.Bool)]
  public static bool Both(int first, string second) { return first > second.Length; }
  public static int Swapped(int alpha, int beta) { return alpha - beta; }
  public static int Dropped(int gamma, int delta) { return gamma + delta; }
  public static int Blank(int epsilon, int zeta) { return epsilon * zeta; }
  public static unsafe int Pinned(int[] values, string text) {
    int sum = 0;
    fixed (int* p = values) { fixed (char* c = text) { sum = p[0] + c[0]; } }
    return sum;
  }
  public static void Flags([In, Out] ref int y, out int z, int w = 5) { z = y + w; }
  public static int Wide(%s) { return 0; }
  static int Main() {
    double d = 1.5; long l = 3; string s = "x"; object o = s; int[] a = new int[2];
    try { l += a.Length; } finally { d += 1; }
    return RefThing.Twice((int)d + (int)l + s.Length + (o == null ? 1 : 0));
  }
}
''' % ', '.join('string parameter%03d' % i for i in range(120))


def run(cmd, **kw):
    return pt.capture(cmd, env=pt.C_UTC, **kw)


# ---------------------------------------------------------------------------------------------
# A small ECMA-335 reader: PE sections, the CLI header, the metadata root, heaps and tables.

CODED = {
    'TypeDefOrRef': (2, [2, 1, 0x1B]),
    'HasConstant': (2, [4, 8, 0x17]),
    'HasCustomAttribute': (5, [6, 4, 1, 2, 8, 9, 0x0A, 0, 0x0E, 0x17, 0x14, 0x11, 0x1A, 0x1B, 0x20, 0x23,
                               0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B]),
    'HasFieldMarshal': (1, [4, 8]),
    'HasDeclSecurity': (2, [2, 6, 0x20]),
    'MemberRefParent': (3, [2, 1, 0x1A, 6, 0x1B]),
    'HasSemantics': (1, [0x14, 0x17]),
    'MethodDefOrRef': (1, [6, 0x0A]),
    'MemberForwarded': (1, [4, 6]),
    'Implementation': (2, [0x26, 0x23, 0x27]),
    'CustomAttributeType': (3, [6, 0x0A]),
    'ResolutionScope': (2, [0, 0x1A, 0x23, 1]),
    'TypeOrMethodDef': (1, [2, 6]),
}

# Columns per table id: 1, 2, 4 fixed; 'S' string, 'G' guid, 'B' blob; ('T', id); ('C', kind).
SCHEMA = {
    0: [2, 'S', 'G', 'G', 'G'],
    1: [('C', 'ResolutionScope'), 'S', 'S'],
    2: [4, 'S', 'S', ('C', 'TypeDefOrRef'), ('T', 4), ('T', 6)],
    3: [('T', 4)],
    4: [2, 'S', 'B'],
    5: [('T', 6)],
    6: [4, 2, 2, 'S', 'B', ('T', 8)],
    7: [('T', 8)],
    8: [2, 2, 'S'],
    9: [('T', 2), ('C', 'TypeDefOrRef')],
    10: [('C', 'MemberRefParent'), 'S', 'B'],
    11: [1, 1, ('C', 'HasConstant'), 'B'],
    12: [('C', 'HasCustomAttribute'), ('C', 'CustomAttributeType'), 'B'],
    13: [('C', 'HasFieldMarshal'), 'B'],
    14: [2, ('C', 'HasDeclSecurity'), 'B'],
    15: [2, 4, ('T', 2)],
    16: [4, ('T', 4)],
    17: ['B'],
    18: [('T', 2), ('T', 0x14)],
    19: [('T', 0x14)],
    20: [2, 'S', ('C', 'TypeDefOrRef')],
    21: [('T', 2), ('T', 0x17)],
    22: [('T', 0x17)],
    23: [2, 'S', 'B'],
    24: [2, ('T', 6), ('C', 'HasSemantics')],
    25: [('T', 2), ('C', 'MethodDefOrRef'), ('C', 'MethodDefOrRef')],
    26: ['S'],
    27: ['B'],
    28: [2, ('C', 'MemberForwarded'), 'S', ('T', 0x1A)],
    29: [4, ('T', 4)],
    30: [4, 4],
    31: [4],
    32: [4, 2, 2, 2, 2, 4, 'B', 'S', 'S'],
    33: [4],
    34: [4, 4, 4],
    35: [2, 2, 2, 2, 4, 'B', 'S', 'S', 'B'],
    36: [4, ('T', 0x23)],
    37: [4, 4, 4, ('T', 0x23)],
    38: [4, 'S', 'B'],
    39: [4, 4, 'S', 'S', ('C', 'Implementation')],
    40: [4, 4, 'S', ('C', 'Implementation')],
    41: [('T', 2), ('T', 2)],
    42: [2, 2, ('C', 'TypeOrMethodDef'), 'S'],
    43: [('C', 'MethodDefOrRef'), 'B'],
    44: [('T', 0x2A), ('C', 'TypeDefOrRef')],
}


class Assembly:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        nsect, = struct.unpack_from('<H', data, pe + 6)
        opt_size, = struct.unpack_from('<H', data, pe + 20)
        opt = pe + 24
        magic, = struct.unpack_from('<H', data, opt)
        dirs = opt + (96 if magic == 0x10B else 112)
        self.sections = []
        for i in range(nsect):
            s = opt + opt_size + 40 * i
            vsize, va, rsize, raw = struct.unpack_from('<IIII', data, s + 8)
            self.sections.append((va, max(vsize, rsize), raw))
        cli_rva, _ = struct.unpack_from('<II', data, dirs + 14 * 8)
        cli = self.offset(cli_rva)
        md_rva, md_size = struct.unpack_from('<II', data, cli + 8)
        self.md = self.offset(md_rva)
        vlen, = struct.unpack_from('<I', data, self.md + 12)
        p = self.md + 16 + vlen
        nstreams, = struct.unpack_from('<H', data, p + 2)
        p += 4
        self.streams = {}
        for _ in range(nstreams):
            off, size = struct.unpack_from('<II', data, p)
            end = data.index(b'\0', p + 8)
            name = data[p + 8:end].decode()
            self.streams[name] = (self.md + off, size)
            p = p + 8 + ((end - (p + 8)) // 4 + 1) * 4
        self.read_tables()

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError('RVA %x in no section' % rva)

    def read_tables(self):
        start, _ = self.streams.get('#~', self.streams.get('#-'))
        heap_sizes = self.data[start + 6]
        valid, = struct.unpack_from('<Q', self.data, start + 8)
        p = start + 24
        self.rows = {}
        for t in range(64):
            if valid >> t & 1:
                self.rows[t] = struct.unpack_from('<I', self.data, p)[0]
                p += 4
        if heap_sizes & 0x40:
            p += 4
        self.heap = {'S': 4 if heap_sizes & 1 else 2, 'G': 4 if heap_sizes & 2 else 2,
                     'B': 4 if heap_sizes & 4 else 2}
        self.layout = {}
        for t in sorted(self.rows):
            sizes = [self.column_size(c) for c in SCHEMA[t]]
            self.layout[t] = (p, sizes, sum(sizes))
            p += sum(sizes) * self.rows[t]

    def column_size(self, c):
        if isinstance(c, int):
            return c
        if isinstance(c, str):
            return self.heap[c]
        if c[0] == 'T':
            return 2 if self.rows.get(c[1], 0) < 0x10000 else 4
        bits, tables = CODED[c[1]]
        return 2 if max(self.rows.get(t, 0) for t in tables) < (1 << (16 - bits)) else 4

    def row_offset(self, table, row, column):
        """File offset of a column of a row (rows counted from 1)."""
        base, sizes, width = self.layout[table]
        return base + (row - 1) * width + sum(sizes[:column])

    def cell(self, table, row, column):
        size = self.layout[table][1][column]
        at = self.row_offset(table, row, column)
        return int.from_bytes(self.data[at:at + size], 'little')

    def string(self, index):
        start, _ = self.streams['#Strings']
        end = self.data.index(b'\0', start + index)
        return self.data[start + index:end].decode('utf-8', 'replace')

    def blob(self, index):
        start, _ = self.streams['#Blob']
        p = start + index
        n, p = compressed(self.data, p)
        return self.data[p:p + n]


def compressed(b, p):
    x = b[p]
    if x < 0x80:
        return x, p + 1
    if x & 0xC0 == 0x80:
        return (x & 0x3F) << 8 | b[p + 1], p + 2
    return (x & 0x1F) << 24 | b[p + 1] << 16 | b[p + 2] << 8 | b[p + 3], p + 4


def skip_type(b, p):
    t = b[p]
    p += 1
    if t in (0x0F, 0x10, 0x1D, 0x45, 0x41):
        return skip_type(b, p)
    if t in (0x11, 0x12, 0x13, 0x1E):
        return compressed(b, p)[1]
    if t in (0x1F, 0x20):
        return skip_type(b, compressed(b, p)[1])
    if t == 0x14:
        p = skip_type(b, p)
        _, p = compressed(b, p)
        for _part in range(2):
            n, p = compressed(b, p)
            for _ in range(n):
                _, p = compressed(b, p)
        return p
    if t == 0x15:
        _, p = compressed(b, p + 1)
        n, p = compressed(b, p)
        for _ in range(n):
            p = skip_type(b, p)
        return p
    if t == 0x1B:
        cc = b[p]
        p += 1
        if cc & 0x10:
            _, p = compressed(b, p)
        n, p = compressed(b, p)
        for _ in range(n + 1):
            p = skip_type(b, p)
        return p
    return p


def parameter_count(sig):
    p = 1
    if sig[0] & 0x10:
        _, p = compressed(sig, p)
    return compressed(sig, p)[0]


def locals_of(sig):
    """[pinned flag] of each local of a local-variable signature."""
    if not sig or sig[0] & 0xF != 7:
        return None
    n, p = compressed(sig, 1)
    result = []
    for _ in range(n):
        pinned = False
        while sig[p] in (0x1F, 0x20, 0x45):
            if sig[p] == 0x45:
                pinned = True
                p += 1
            else:
                _, p = compressed(sig, p + 1)
        p = skip_type(sig, p)
        result.append(pinned)
    return result


class Method:
    pass


def methods_of(a):
    """The MethodDef rows in order: name, parameter count, Param rows by sequence, locals."""
    result = []
    n = a.rows.get(6, 0)
    params = a.rows.get(8, 0)
    for r in range(1, n + 1):
        m = Method()
        m.name = a.string(a.cell(6, r, 3))
        m.count = parameter_count(a.blob(a.cell(6, r, 4)))
        first = a.cell(6, r, 5)
        end = a.cell(6, r + 1, 5) if r < n else params + 1
        m.rows = {}
        for p in range(first, min(end, params + 1)):
            seq = a.cell(8, p, 1)
            m.rows.setdefault(seq, (a.cell(8, p, 0), a.string(a.cell(8, p, 2))))
        m.locals = None
        rva = a.cell(6, r, 0)
        if rva != 0 and a.cell(6, r, 1) & 3 == 0:
            at = a.offset(rva)
            if a.data[at] & 3 == 3:
                token, = struct.unpack_from('<I', a.data, at + 8)
                if token & 0xFFFFFF:
                    m.locals = locals_of(a.blob(a.cell(0x11, token & 0xFFFFFF, 0)))
        result.append(m)
    return result


def param_row(a, name):
    for p in range(1, a.rows.get(8, 0) + 1):
        if a.string(a.cell(8, p, 2)) == name:
            return p
    raise ValueError('no Param row ' + name)


def patch(path):
    """Swaps the sequences of alpha and beta, moves gamma's row off its parameter and takes
    epsilon's name away."""
    data = bytearray(open(path, 'rb').read())
    a = Assembly(bytes(data))

    def put(table, row, column, value):
        at = a.row_offset(table, row, column)
        size = a.layout[table][1][column]
        data[at:at + size] = value.to_bytes(size, 'little')

    put(8, param_row(a, 'alpha'), 1, 2)
    put(8, param_row(a, 'beta'), 1, 1)
    put(8, param_row(a, 'gamma'), 1, 3)
    put(8, param_row(a, 'epsilon'), 2, 0)
    open(path, 'wb').write(data)


# ---------------------------------------------------------------------------------------------
# The listing's facts.

def split_params(text):
    """The parameter texts of a parenthesised list, split at the top-level ", "."""
    parts, depth, cur = [], 0, ''
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
        if depth == 0 and text.startswith(', ', i):
            parts.append(cur)
            cur = ''
            i += 2
            continue
        cur += ch
        i += 1
    if cur or parts:
        parts.append(cur)
    return parts


def listing_methods(text):
    """Per .method line: (text before the name's "(", the parameter texts, the locals)."""
    result = []
    current = None
    in_locals = False
    for line in text.splitlines():
        m = re.match(r'^\s*\.method (.*\))( [a-z ]+)?$', line)
        if m:
            # The parameter list is the parenthesis that closes the line (before the
            # implementation words), matched back to its opening one.
            text = m.group(1)
            depth, i = 0, len(text) - 1
            while i >= 0:
                depth += {')': 1, '(': -1}.get(text[i], 0)
                if depth == 0:
                    break
                i -= 1
            head, _, name = text[:i].rpartition(' ')
            current = {'head': head, 'name': name, 'params': split_params(text[i + 1:-1]), 'locals': None}
            result.append(current)
            in_locals = False
            continue
        if re.match(r'^\s*\.(get|set|addon|removeon|fire|custom|class|property|event) ', line):
            # An accessor's body (printed again under its property or event) or the next
            # class: what follows belongs to no .method line.
            current = None
            in_locals = False
            continue
        if current is None:
            continue
        m = re.match(r'^\s*\.locals \((.*)$', line)
        if m:
            current['locals'] = []
            in_locals = True
            line = m.group(1)
        if in_locals:
            lm = re.match(r'^\s*(.*?)( pinned)? V(\d+)([,)])$', line)
            if not lm:
                current['locals'].append(('?', False, -1))
                in_locals = False
                continue
            current['locals'].append((lm.group(1), bool(lm.group(2)), int(lm.group(3))))
            if lm.group(4) == ')':
                in_locals = False
    return result


FLAG_WORDS = ((0x1, '[in] '), (0x2, '[out] '), (0x10, '[optional '), (0x2000, '[hasfieldmarshal] '))


def check(tag, ours, theirs, failures):
    if ours != theirs:
        failures.append('%s: zup %r, expected %r' % (tag, ours, theirs))


def check_listing(zup, path, failures):
    a = Assembly(open(path, 'rb').read())
    methods = methods_of(a)
    listing = run([zup, '-C', path]).stdout
    listed = listing_methods(listing)
    tag = os.path.basename(path)
    check(tag + ' method count', len(listed), len(methods), failures)
    names = {name for m in methods for _, name in m.rows.values() if name}
    for m, z in zip(methods, listed):
        mtag = '%s %s' % (tag, m.name)
        check(mtag + ' name', z['name'].split('::')[-1], m.name, failures)
        check(mtag + ' parameter count', len(z['params']), m.count, failures)
        for seq, text in enumerate(z['params'], 1):
            flags, name = m.rows.get(seq, (0, ''))
            words = ''.join(w for bit, w in FLAG_WORDS if flags & bit)
            if name or words:
                # The name follows the type and the attribute words; a default value follows it.
                want = ' ' + words + name
                got = text.split(' = ')[0]
                check('%s parameter %d' % (mtag, seq), got.endswith(want), True, failures)
            else:
                # No row (or no name): the text is the type alone and names no other parameter.
                borrowed = [n for n in names if text.endswith(' ' + n)]
                check('%s parameter %d has no name' % (mtag, seq), borrowed, [], failures)
        ret_flags = m.rows.get(0, (0, ''))[0]
        ret_words = ''.join(w for bit, w in FLAG_WORDS if ret_flags & bit).strip()
        head_words = re.findall(r'\[[a-z]+\]', re.sub(r'pinvokeimpl\([^)]*\)', '', z['head']))
        check(mtag + ' return attributes', ' '.join(head_words), ret_words, failures)
        if m.locals is None:
            check(mtag + ' locals', z['locals'], None, failures)
        else:
            got = [(pinned, index) for _, pinned, index in (z['locals'] or [])]
            check(mtag + ' locals', got, [(p, i) for i, p in enumerate(m.locals)], failures)
    return a, listing, methods


def main():
    args = pt.arguments()
    pt.require('mcs', 'monodis')
    failures = []
    with pt.scratch() as tmp:
        for name, text in (('reflib.cs', REFLIB), ('app.cs', APP)):
            open(os.path.join(tmp, name), 'w').write(text)
        for cmd in (['mcs', '-nologo', '-target:library', '-out:reflib.dll', 'reflib.cs'],
                    ['mcs', '-nologo', '-unsafe', '-r:reflib.dll', '-out:app.exe', 'app.cs']):
            r = run(cmd, cwd=tmp)
            if r.returncode != 0:
                print('mcs failed:', r.stdout, r.stderr)
                return 1
        shutil.copy(os.path.join(tmp, 'app.exe'), os.path.join(tmp, 'patched.exe'))
        patch(os.path.join(tmp, 'patched.exe'))

        paths = [os.path.join(tmp, n) for n in ('reflib.dll', 'app.exe', 'patched.exe')]
        for path in paths:
            a, listing, methods = check_listing(args.zup, path, failures)
            tag = os.path.basename(path)

            # The reader's Param rows against monodis.
            mono = re.findall(r'^\d+: 0x([0-9a-f]{4}) (\d+) (\S*)$', run(['monodis', '--param', path]).stdout, re.M)
            ours = [('%04x' % a.cell(8, p, 0), str(a.cell(8, p, 1)), a.string(a.cell(8, p, 2)))
                    for p in range(1, a.rows.get(8, 0) + 1)]
            check(tag + ' Param rows (reader against monodis)', ours, mono, failures)

            # Versions of the assembly and its references, as the rows hold them and as monodis
            # reads them.
            vers = re.findall(r'^  \.ver (\d+):(\d+):(\d+):(\d+)$', listing, re.M)
            rows = [tuple(str(a.cell(0x20, 1, c)) for c in range(1, 5))]
            rows += [tuple(str(a.cell(0x23, r, c)) for c in range(0, 4)) for r in range(1, a.rows.get(0x23, 0) + 1)]
            check(tag + ' .ver lines', vers, rows, failures)
            mono = re.findall(r'^\d+: Version=(\d+)\.(\d+)\.(\d+)\.(\d+)', run(['monodis', '--assemblyref', path]).stdout,
                              re.M)
            check(tag + ' reference versions (monodis)', vers[1:], mono, failures)
            m = re.search(r'^Version:\s+(\d+)\.(\d+)\.(\d+)\.(\d+)', run(['monodis', '--assembly', path]).stdout, re.M)
            check(tag + ' assembly version (monodis)', vers[:1], [m.groups()] if m else [], failures)

        # The cases the patches and the sources were made for, stated outright.
        app = {z['name']: z for z in listing_methods(run([args.zup, '-C', paths[1]]).stdout)}
        patched = {z['name']: z for z in listing_methods(run([args.zup, '-C', paths[2]]).stdout)}
        check('Both', (app['Both']['head'].endswith('bool [hasfieldmarshal]'), app['Both']['params']),
              (True, ['int32 first', 'class System.String second']), failures)
        check('EnumResourceTypes', app['EnumResourceTypes']['params'],
              ['native int module', 'class EnumProc enumFunc', 'native int param'], failures)
        check('Swapped', patched['Swapped']['params'], ['int32 beta', 'int32 alpha'], failures)
        check('Dropped', patched['Dropped']['params'], ['int32', 'int32 delta'], failures)
        check('Blank', patched['Blank']['params'], ['int32', 'int32 zeta'], failures)
        check('Wide', app['Wide']['params'][-1], 'class System.String parameter119', failures)
        check('Pinned locals', [(t, p) for t, p, _ in app['Pinned']['locals']],
              [('int32', False), ('int32&', True), ('char*', False), ('class System.String', True)], failures)
        check('reflib version', re.findall(r'\.assembly extern reflib\n\{\n  \.ver (\S+)',
                                           run([args.zup, '-C', paths[1]]).stdout), ['4:2:1:0'], failures)

    # Real assemblies of the mono packages the project installs: return-value rows (P/Invoke
    # marshalling) and methods without a row for some parameter occur in the first of them.
    real = [p for p in REAL_ASSEMBLIES if os.path.exists(p)]
    for path in real:
        check_listing(args.zup, path, failures)

    return pt.finish([line[:300] for line in failures], prefix='MISMATCH ', limit=40,
                     passed='dotnet listing peer check: %d assemblies agree' % (len(paths) + len(real)))


if __name__ == '__main__':
    sys.exit(main())
