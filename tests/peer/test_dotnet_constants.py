#!/usr/bin/env python3
"""Integer constants of an assembly made at test time by mcs (const fields and default parameter
values of every integer width, signed and unsigned, at the edges of their ranges) against
monodis: the value -C prints for each field and parameter is the one monodis's raw hex gives,
read as signed for int8, int16, int32 and int64 and unsigned for the others. Also -TMethodRef,
the name the usage text gives the MemberRef table, lists the rows that -TMemberRef and monodis
--memberref list. Exit 0 when the facts agree, 77 when mcs or monodis is missing."""
import os
import re
import sys

import peer_tools as pt

CSHARP = r'''
public class K {
  public const sbyte SB1 = -2; public const sbyte SB2 = 127; public const sbyte SB3 = -128;
  public const short S1 = -1; public const short S2 = -32768; public const short S3 = 32767;
  public const int I1 = -5; public const int I2 = int.MinValue;
  public const uint U1 = 0x80000000; public const uint U2 = 4294967295; public const uint U3 = 7;
  public const byte B1 = 200; public const ushort US1 = 65535; public const char C1 = 'A';
  public static void M(sbyte pa = -2, short pb = -1, uint pc = 0x80000000, int pd = -3, byte pe = 255,
                       ushort pf = 40000, sbyte pg = 100, short ph = -300) {}
  public static void Main() { System.Console.WriteLine(new System.Object().ToString()); }
}
'''

SIGNED = ('int8', 'int16', 'int32', 'int64')
WIDTH = {'int8': 1, 'int16': 2, 'int32': 4, 'char': 2}


def value_of(type_name, raw_hex):
    """The number monodis's raw hex stands for in a constant of the declared type."""
    base = type_name.replace('unsigned ', '')
    bits = 8 * WIDTH[base]
    v = int(raw_hex, 16) & ((1 << bits) - 1)
    if type_name in SIGNED and v >= 1 << (bits - 1):
        v -= 1 << bits
    return v


def monodis_facts(listing):
    """{name: value} of the integer literal fields and the parameters of M."""
    facts = {}
    for m in re.finditer(r'^\s*\.field .*literal\s+((?:unsigned )?\w+) (\w+) = \w+\(0x([0-9a-f]+)\)$', listing, re.M):
        if m.group(1).replace('unsigned ', '') in WIDTH:
            facts[m.group(2)] = value_of(m.group(1), m.group(3))
    m = re.search(r'\sM \(([^)]*)\)(.*?)\} // end of method K::M$', listing, re.S | re.M)
    if m:
        params = [p.replace('[opt]', '').strip().rsplit(' ', 1) for p in m.group(1).split(',')]
        for d in re.finditer(r'\.param \[(\d+)\] = \w+\(0x([0-9a-f]+)\)', m.group(2)):
            type_name, name = params[int(d.group(1)) - 1]
            facts[name] = value_of(type_name, d.group(2))
    return facts


def zup_facts(listing):
    """{name: value} of the fields and parameters with an integer default in -C."""
    facts = {}
    for m in re.finditer(r'^\s*\.field .* (\w+) = (?:unsigned )?(?:int8|int16|int32|char)\((-?\d+)\)$', listing, re.M):
        facts[m.group(1)] = int(m.group(2))
    for m in re.finditer(r'\[optional (\w+) = (?:unsigned )?(?:int8|int16|int32|char)\((-?\d+)\)', listing):
        facts[m.group(1)] = int(m.group(2))
    return facts


def main():
    a = pt.arguments()
    mcs, monodis = pt.require('mcs', 'monodis')
    problems = []
    with pt.scratch(prefix='zup-dotnet-constants-') as tmp:
        src = os.path.join(tmp, 'k.cs')
        with open(src, 'w') as f:
            f.write(CSHARP)
        exe = os.path.join(tmp, 'k.exe')
        pt.run([mcs, '-out:' + exe, src], check=True)
        theirs = monodis_facts(pt.run([monodis, exe]))
        ours = zup_facts(pt.run([a.zup, '-C', exe]))
        if len(theirs) < 20:
            problems.append('monodis shows only %d integer constants' % len(theirs))
        for name in sorted(theirs):
            if ours.get(name) != theirs[name]:
                problems.append('%s: zup %r, monodis %r' % (name, ours.get(name), theirs[name]))
        extra = sorted(set(ours) - set(theirs))
        if extra:
            problems.append('zup lists constants monodis does not: %s' % extra)

        by_alias = pt.capture([a.zup, '-TMethodRef', exe])
        by_name = pt.capture([a.zup, '-TMemberRef', exe])
        rows = len(re.findall(r'^Row: ', by_name.stdout, re.M))
        mono_rows = len(re.findall(r'^\d+: ', pt.run([monodis, '--memberref', exe]), re.M))
        if by_alias.returncode != 0 or by_alias.stdout != by_name.stdout:
            problems.append('-TMethodRef (status %d) differs from -TMemberRef: %r' %
                            (by_alias.returncode, by_alias.stdout[-200:]))
        if rows == 0 or rows != mono_rows:
            problems.append('-TMemberRef lists %d rows, monodis --memberref %d' % (rows, mono_rows))
    return pt.finish(problems, prefix='MISMATCH ',
                     passed='dotnet constants: %d values and the MemberRef rows agree with monodis' % len(theirs))


if __name__ == '__main__':
    sys.exit(main())
