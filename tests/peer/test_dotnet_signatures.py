#!/usr/bin/env python3
"""Peer check of parameter types and default values in the -C listing where the type tree meets
enums and function pointers, on assemblies built now with mono's C# compiler, against monodis
and an ECMA-335 reading of the Constant rows.

- Enums: parameters typed System.Enum (a TypeRef, which names no enum; mcs gives it a row number
  past the TypeDef table here), an enum of another assembly (System.DayOfWeek) and one of the module's own, with
  and without defaults.
- Function pointers: the C# compiler here writes none, so a copy of a built library has the
  signature of one method patched in its blob: its first parameter, a KeyValuePair<int, int>
  (6 bytes), becomes a method pointer "unmanaged cdecl void(int32, int32)" (6 bytes too); the
  parameters after it hold a string and an int32 default.
Usage: test_dotnet_signatures.py --zup PATH --fixtures DIR"""
import glob
import os
import re
import struct
import sys

import peer_tools as pt
import test_dotnet_listing as L

ENUMS = r'''
using System;
public enum Local : short { A = 1, B = 2 }
public class Program {
  public static int Settings(string key, System.Enum value) { return key.Length; }
  public static int Day(DayOfWeek day = DayOfWeek.Friday) { return (int)day; }
  public static int Mine(Local l = Local.B) { return (int)l; }
  public static int After(System.Enum e, int x = 7, string s = "seven") { return x; }
  public static int Main() {
    Console.WriteLine("x");
    return Settings("a", Local.A) + Day() + Mine() + After(DayOfWeek.Monday);
  }
  public const Local Fixed = Local.B;
}
'''

POINTERS = r'''
using System.Collections.Generic;
public static class Native {
  public static int Import(KeyValuePair<int, int> fn, string name = "napi", int flags = 3) { return flags; }
  public static int Plain(System.IntPtr fn, string name = "plain") { return 0; }
}
'''

# The first parameter of Import as mcs writes it (GENERICINST VALUETYPE token 2 I4 I4) and what
# the patch makes of it: FNPTR, C calling convention, 2 parameters, VOID (I4, I4).
KEY_VALUE_PAIR = re.compile(rb'\x15\x11.\x02\x08\x08', re.S)
METHOD_POINTER = bytes([0x1B, 0x01, 0x02, 0x01, 0x08, 0x08])

# Debian's libnunit-util2.6.3-cil (brought by mono-devel)
NUNIT_UTIL = '/usr/lib/cli/nunit.util-*/nunit.util.dll'

SIMPLE = {'string': 'class System.String', 'object': 'class System.Object'}


def patch_pointer(src, dst):
    data = bytearray(open(src, 'rb').read())
    a = L.Assembly(bytes(data))
    row = next(r for r in range(1, a.rows[6] + 1) if a.string(a.cell(6, r, 3)) == 'Import')
    start, _ = a.streams['#Blob']
    n, p = L.compressed(data, start + a.cell(6, row, 4))
    m = KEY_VALUE_PAIR.search(bytes(data[p:p + n]))
    if m is None:
        return False
    data[p + m.start():p + m.end()] = METHOD_POINTER
    open(dst, 'wb').write(data)
    return True


def split_top(text):
    """Parts of a list split at the commas outside parentheses and brackets."""
    parts, depth, cur = [], 0, ''
    for ch in text:
        depth += {'(': 1, '<': 1, '[': 1, ')': -1, '>': -1, ']': -1}.get(ch, 0)
        if ch == ',' and depth == 0:
            parts.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return parts


def monodis_type(text):
    """A type as monodis writes it, in the listing's words."""
    text = re.sub(r'\[[^\]\s]*\]', '', text).strip()
    m = re.match(r'^method unmanaged (\w+) (.*?)\s*\*\((.*)\)$', text)
    if m:
        params = ', '.join(monodis_type(p) for p in split_top(m.group(3)))
        return '%s %s(%s)' % (m.group(1), monodis_type(m.group(2)), params)
    if text.startswith('valuetype '):
        return 'value class ' + text[len('valuetype '):]
    return SIMPLE.get(text, text)


def monodis_methods(path):
    """name -> ([(type, name)], {sequence: default text})"""
    out = pt.capture(['monodis', path], env=pt.C_UTC).stdout
    methods, current = {}, None
    for line in out.splitlines():
        m = re.match(r'^\s+(?:default|instance)\s+.*?\s(\S+) \((.*)\)\s+cil managed', line)
        if m:
            params = []
            for p in split_top(m.group(2)):
                p = re.sub(r'^(\[\w+\] )+', '', p)
                kind, _, name = p.rpartition(' ')
                params.append((monodis_type(kind), name.strip("'")))
            current = methods[m.group(1)] = (params, {})
            continue
        m = re.match(r'^\s+\.param \[(\d+)\] = (.*)$', line)
        if m and current is not None:
            current[1][int(m.group(1))] = m.group(2).strip()
    return methods


def param_rows(a, method):
    """Sequence -> Param row of a MethodDef row's parameters."""
    first = a.cell(6, method, 5)
    end = a.cell(6, method + 1, 5) if method < a.rows[6] else a.rows.get(8, 0) + 1
    return {a.cell(8, p, 1): p for p in range(first, min(end, a.rows.get(8, 0) + 1))}


def constant_rows(a):
    """Param row -> (element type, value bytes) of the Constant rows owned by parameters."""
    found = {}
    for r in range(1, a.rows.get(11, 0) + 1):
        parent = a.cell(11, r, 2)
        if parent & 3 == 1:
            found[parent >> 2] = (a.cell(11, r, 0), a.blob(a.cell(11, r, 3)))
    return found


def constant_text(kind, value):
    """The listing's text of a Constant: a string shows its type alone."""
    ints = {0x04: ('int8', '<b'), 0x06: ('int16', '<h'), 0x08: ('int32', '<i'), 0x0A: ('int64', '<q')}
    if kind == 0x0E:
        return 'class System.String()'
    name, fmt = ints[kind]
    return '%s(%d)' % (name, struct.unpack(fmt, value)[0])


def monodis_value(text, kind, value):
    """Whether monodis's .param text is the Constant's value."""
    if kind == 0x0E:
        return text == '"%s"' % value.decode('utf-16-le')
    m = re.match(r'^int\d+\(0x([0-9a-f]+)\)$', text)
    bits = {0x04: 8, 0x06: 16, 0x08: 32, 0x0A: 64}[kind]
    raw = int.from_bytes(value, 'little', signed=False)
    return m is not None and int(m.group(1), 16) == raw & ((1 << bits) - 1)


def check_text(zup, path, failures):
    """The listing, checked for the words of a type tree gone astray and for the members' indent."""
    tag = os.path.basename(path)
    listing = pt.capture([zup, '-C', path], env=pt.C_UTC)
    text = listing.stdout
    for word in ('Row out of bounds', 'UNKNOWN ELEMENT TYPE', 'Out of bounds'):
        L.check('%s: %r in the listing' % (tag, word), word in text, False, failures)
    L.check(tag + ' exit status', listing.returncode, 0, failures)
    # every member stands at the indent of its class (two blanks, four in a nested class)
    for line in text.splitlines():
        m = re.match(r'^(\s*)\.(method|field|property)\b', line)
        if m:
            L.check('%s indent of %r' % (tag, line[:60]), len(m.group(1)) in (2, 4), True, failures)
    return text


def check_assembly(zup, path, failures):
    tag = os.path.basename(path)
    a = L.Assembly(open(path, 'rb').read())
    text = check_text(zup, path, failures)
    mono = monodis_methods(path)
    constants = constant_rows(a)
    rows = L.methods_of(a)
    for n, m in enumerate(rows, 1):
        m.row = n
    listed = {z['name']: z for z in L.listing_methods(text)}
    for m in rows:
        if m.name not in mono or m.name.startswith('.'):
            continue
        z = listed.get(m.name)
        if z is None:
            failures.append('%s %s: not listed' % (tag, m.name))
            continue
        params, defaults = mono[m.name]
        mtag = '%s %s' % (tag, m.name)
        L.check(mtag + ' parameter count', len(z['params']), len(params), failures)
        for seq, (ours, (kind, name)) in enumerate(zip(z['params'], params), 1):
            head, _, default = ours.partition(' = ')
            ptype = re.sub(r' (\[\w+ ?)*' + re.escape(name) + '$', '', head)
            L.check('%s parameter %d type' % (mtag, seq), ptype, kind, failures)
            L.check('%s parameter %d name' % (mtag, seq), head.endswith(' ' + name), True, failures)
            const = constants.get(param_rows(a, m.row).get(seq))
            if const is None:
                L.check('%s parameter %d default' % (mtag, seq), default, '', failures)
                L.check('%s parameter %d monodis default' % (mtag, seq), seq in defaults, False, failures)
                continue
            L.check('%s parameter %d default' % (mtag, seq), default, constant_text(*const), failures)
            L.check('%s parameter %d monodis default %r' % (mtag, seq, defaults.get(seq)),
                    monodis_value(defaults.get(seq, ''), *const), True, failures)
    return listed


def main():
    args = pt.arguments()
    pt.require('mcs', 'monodis')
    failures = []
    with pt.scratch() as tmp:
        for name, source, target in (('enums.exe', ENUMS, 'exe'), ('pointers.dll', POINTERS, 'library')):
            src = os.path.join(tmp, name + '.cs')
            open(src, 'w').write(source)
            r = pt.capture(['mcs', '-nologo', '-target:' + target, '-out:' + name, src], cwd=tmp, env=pt.C_UTC)
            if r.returncode != 0:
                print('mcs failed:', r.stdout, r.stderr)
                return 1
        patched = os.path.join(tmp, 'pointer.dll')
        if not patch_pointer(os.path.join(tmp, 'pointers.dll'), patched):
            print('pointers.dll: the signature of Import is not the one mcs used to write')
            return 1
        enums = check_assembly(args.zup, os.path.join(tmp, 'enums.exe'), failures)
        pointers = check_assembly(args.zup, patched, failures)
        # The cases the sources were made for, stated outright.
        L.check('Settings', enums.get('Settings', {}).get('params'), ['class System.String key', 'class System.Enum value'],
                failures)
        L.check('After', enums.get('After', {}).get('params'),
                ['class System.Enum e', 'int32 [optional x = int32(7)', 'class System.String [optional s = '
                 'class System.String()'], failures)
        L.check('Import', pointers.get('Import', {}).get('params'),
                ['cdecl void(int32, int32) fn', 'class System.String [optional name = class System.String()',
                 'int32 [optional flags = int32(3)'], failures)
    # A real library whose GetSetting(string, System.Enum) read a TypeRef row as a TypeDef row.
    for path in glob.glob(NUNIT_UTIL):
        check_text(args.zup, path, failures)
    return pt.finish(failures, prefix='MISMATCH ', limit=40,
                     passed='dotnet signature peer check: enums and function pointers agree')


if __name__ == '__main__':
    sys.exit(main())
