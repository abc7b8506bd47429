#!/usr/bin/env python3
"""Reads the NE and LX/LE fixtures of the win16 family with a small reader of its own, written
from the file layouts (no common tool reads these formats), and compares the facts with what zup
prints: segments, names, entry points and relocations of NE modules; objects, page entries, names,
entry points, fixup records and imported names of linear modules. Exit 0 when all agree."""
import os
import re
import struct
import sys

import peer_tools as pt

NE_FILES = ['ne-dll.dll', 'ne-os2.exe', 'ne-bare.exe', 'ne-borland.exe', 'ne-codeview.exe',
            'ne-no-nonresident.exe']
LX_FILES = ['lx-dll.dll', 'lx-bare.exe', 'le-vxd.vxd', 'le-dos.exe']


def u8(b, o):
    return b[o]


def u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def names_at(b, o, end=None, top_bit=False):
    """(ordinal, name) pairs until an empty name (or the end offset)."""
    out = []
    while end is None or o < end:
        n = b[o] & (0x7F if top_bit else 0xFF)
        if n == 0:
            break
        out.append((u16(b, o + 1 + n), b[o + 1:o + 1 + n].decode('latin-1')))
        o += 3 + n
    return out


def ne_file_facts(b):
    ne = 0 if b[:2] == b'NE' else u32(b, 60)
    h = b[ne:ne + 64]
    facts = {'crc': u32(h, 8), 'entry': (u16(h, 22), u16(h, 20)), 'stack': (u16(h, 26), u16(h, 24))}
    shift = u16(h, 50)
    segs, relocs = [], []
    for i in range(u16(h, 28)):
        sector, length, flags, alloc = struct.unpack_from('<HHHH', b, ne + u16(h, 34) + 8 * i)
        flen = 0x10000 if length == 0 and sector else length
        segs.append((i + 1, 'DATA' if flags & 1 else 'CODE', alloc or 0x10000, sector, flen))
        if flags & 0x100:
            at = (sector << shift) + flen
            count = u16(b, at)
            relocs.append((i + 1, count, [u16(b, at + 2 + 8 * k + 2) for k in range(count)]))
    facts['segments'] = segs
    facts['relocations'] = relocs
    facts['resident'] = names_at(b, ne + u16(h, 38)) if u16(h, 38) != u16(h, 40) else []
    mods = []
    for j in range(u16(h, 30)):
        off = u16(b, ne + u16(h, 40) + 2 * j)
        at = ne + u16(h, 42) + off
        mods.append(b[at + 1:at + 1 + b[at]].decode('latin-1'))
    facts['modules'] = mods
    entries, o, number = [], ne + u16(h, 4), 1
    while b[o]:
        count, ind = b[o], b[o + 1]
        o += 2
        if ind == 0:
            number += count
            continue
        for _ in range(count):
            if ind == 0xFF:
                entries.append((number, b[o + 3], u16(b, o + 4)))
                o += 6
            else:
                entries.append((number, ind, u16(b, o + 1)))
                o += 3
            number += 1
    facts['entries'] = entries
    facts['nonresident'] = names_at(b, u32(h, 44)) if u16(h, 32) != 0 else []
    return facts


def ne_zup_facts(out):
    facts = {}
    m = re.search(r'^File Load CRC +0([0-9A-F]{8})h', out, re.M)
    facts['crc'] = int(m.group(1), 16)
    m = re.search(r'^Program Entry Point +\(CS:IP\) +([0-9A-F]+):([0-9A-F]+)', out, re.M)
    facts['entry'] = (int(m.group(1), 16), int(m.group(2), 16))
    m = re.search(r'^Initial Stack Pointer \(SS:SP\) +([0-9A-F]+):([0-9A-F]+)', out, re.M)
    facts['stack'] = (int(m.group(1), 16), int(m.group(2), 16))
    segs = re.findall(r'Segment Number: ([0-9A-F]+)h\n +Segment Type: +(\w+) +Alloc Size : ([0-9A-F]+)h\n'
                      r' +Sector Offset: +([0-9A-F]+)h +File length: ([0-9A-F]+)h', out)
    facts['segments'] = [(int(n, 16), t, int(a, 16), int(s, 16), int(l, 16)) for n, t, a, s, l in segs]
    relocs = []
    for seg, count, body in re.findall(r'Segment +(\d+) has (\d+) relocation items:\n\tOffset Address Type Target\n'
                                       r'((?:\t [0-9A-F]{4} .*\n)*)', out):
        relocs.append((int(seg), int(count), [int(x, 16) for x in re.findall(r'^\t ([0-9A-F]{4}) ', body, re.M)]))
    facts['relocations'] = relocs

    def section(title):
        m = re.search(r'^' + title + r', offset: [0-9A-F]+\n((?:\t.*\n)*)', out, re.M)
        return m.group(1) if m else ''

    facts['resident'] = [(int(o), n) for o, n in re.findall(r'^\tEntry: +(\d+)\. (.*)$', section('Resident Names Table'), re.M)]
    facts['modules'] = re.findall(r'^\t +\d+\. (.*)$', section('Module References Table'), re.M)
    facts['entries'] = [(int(n), int(s, 16), int(o, 16)) for n, s, o in
                        re.findall(r'^\tEntry +(\d+): ([0-9A-F]+):([0-9A-F]+)', out, re.M)]
    facts['nonresident'] = [(int(o), n) for o, n in re.findall(r'^\tEntry: +(\d+)\. (.*)$', section('Non Resident Names Table'), re.M)]
    return facts


def lx_file_facts(b):
    lx = 0 if b[:2] in (b'LX', b'LE') else u32(b, 60)
    h = b[lx:lx + 196]
    is_lx = h[:2] == b'LX'
    facts = {}
    objects, pages = [], []
    shift, psize, data = u32(h, 44), u32(h, 40), u32(h, 128)
    for i in range(u32(h, 68)):
        vsize, base, flags, index, count, _ = struct.unpack_from('<6I', b, lx + u32(h, 64) + 24 * i)
        objects.append((i + 1, vsize, base, flags, index, count))
        for p in range(index, index + count):
            if is_lx:
                off, size, pflags = struct.unpack_from('<IHH', b, lx + u32(h, 72) + 8 * (p - 1))
                pages.append((p, size, data + (off << shift), pflags))
            else:
                high, low, pflags = struct.unpack_from('<HBB', b, lx + u32(h, 72) + 4 * (p - 1))
                pages.append((p, high, low, (high + low - 1) * psize + data))
    facts['objects'] = objects
    facts['pages'] = pages
    facts['resident'] = names_at(b, lx + u32(h, 88), lx + u32(h, 92), True)
    nonres = u32(h, 136)
    facts['nonresident'] = names_at(b, nonres, nonres + u32(h, 140), True) if nonres < len(b) else []
    entries, o, ordinal = [], lx + u32(h, 92), 1
    while b[o]:
        count, kind = b[o], b[o + 1] & 0x7F
        o += 2
        if kind == 0:
            ordinal += count
            continue
        obj = u16(b, o)
        o += 2
        size = {1: 3, 2: 5, 3: 5, 4: 7}[kind]
        for _ in range(count):
            if kind in (1, 2):
                entries.append((ordinal, obj, u16(b, o + 1)))
            elif kind == 3:
                entries.append((ordinal, obj, u32(b, o + 1)))
            o += size
            ordinal += 1
    facts['entries'] = entries
    # Fixup records: where each one starts and its two leading bytes.
    records = []
    for _, _, _, _, index, count in objects:
        for p in range(index, index + count):
            if is_lx:
                if u16(b, lx + u32(h, 72) + 8 * (p - 1) + 6) == 2:
                    continue
                page = p
            else:
                e = lx + u32(h, 72) + 4 * (p - 1)
                if 0x80 <= b[e + 3] <= 0xBF:
                    continue
                page = u16(b, e) + b[e + 2]
            fp = lx + u32(h, 104) + 4 * (page - 1)
            start, end = lx + u32(h, 108) + u32(b, fp), lx + u32(h, 108) + u32(b, fp + 4)
            o = start
            while o < end:
                src, flags = b[o], b[o + 1]
                records.append((o, src, flags))
                o += 2
                o += 1 if src & 0x20 else 2
                kind = flags & 3
                o += 2 if flags & 0x40 else 1
                if kind == 0 and (src & 0xF) != 2:
                    o += 4 if flags & 0x10 else 2
                elif kind == 1:
                    o += 1 if flags & 0x80 else 4 if flags & 0x10 else 2
                elif kind == 2:
                    o += 4 if flags & 0x10 else 2
                if kind and flags & 0x4:
                    o += 4 if flags & 0x20 else 2
                if src & 0x20:
                    # a source list: its count sits right after the two leading bytes
                    o += 2 * b[records[-1][0] + 2]
    facts['fixups'] = records
    mods, o = [], lx + u32(h, 112)
    for _ in range(u32(h, 116)):
        n = b[o] & 0x7F
        mods.append(b[o + 1:o + 1 + n].decode('latin-1'))
        o += 1 + n
    facts['modules'] = mods
    procs, o, end = [], lx + u32(h, 120), lx + u32(h, 104) + u32(h, 48)
    while o < end and b[o] & 0x7F:
        n = b[o] & 0x7F
        procs.append(b[o + 1:o + 1 + n].decode('latin-1'))
        o += 1 + n
    facts['procedures'] = procs
    return facts


def lx_zup_facts(out, is_lx):
    facts = {}
    objs = re.findall(r'Object Number: ([0-9A-F]+)h\n(?:    Object Name  : .*\n)?    Virtual Size : ([0-9A-F]+)\n'
                      r'    Base Address : ([0-9A-F]+)\n    Attributes   : ([0-9A-F]+) .*\n'
                      r'    Object Page Table Index: (\d+)\n    Number of Pages        : (\d+)', out)
    facts['objects'] = [(int(a, 16), int(b, 16), int(c, 16), int(d, 16), int(e), int(f)) for a, b, c, d, e, f in objs]
    if is_lx:
        facts['pages'] = [(int(p), int(s, 16), int(o, 16), int(a, 16)) for p, s, o, a in
                          re.findall(r'^\t  Page +(\d+) Data Size ([0-9A-F]+) Data Off ([0-9A-F]+) Attr: ([0-9A-F]+)', out, re.M)]
    else:
        facts['pages'] = [(int(p), int(hi, 16), int(lo, 16), int(o, 16)) for p, hi, lo, o in
                          re.findall(r'^\t  Page (\d+)\n\t  Attributes: .*\n\t  High #  : ([0-9A-F]+)\n'
                                     r'\t  Low  #  : ([0-9A-F]+)\n\t  Data Off: ([0-9A-F]+)', out, re.M)]

    def block(title):
        m = re.search(r'^' + title + r'.*\n((?:\t.*\n)*)', out, re.M)
        return m.group(1) if m else ''

    facts['resident'] = [(int(o), n) for o, n in re.findall(r'^\tEntry: +(\d+)\. (.*)$', block('Resident Name Table, Offset'), re.M)]
    facts['nonresident'] = [(int(o), n) for o, n in re.findall(r'^\tEntry: +(\d+)\. (.*)$', block('Non-Resident Name Table, Offset'), re.M)]
    facts['entries'] = [(int(n), int(o), int(v, 16)) for n, o, v in
                        re.findall(r'^\tEntry +(\d+): (\d+):([0-9A-F]+)', out, re.M)]
    facts['fixups'] = [(int(p, 16), int(s, 16), int(t, 16)) for p, s, t in
                       re.findall(r'^\t([0-9A-F]{8}) Source ([0-9A-F]{2}): .*\n\tTarget ([0-9A-F]{2}):', out, re.M)]
    facts['modules'] = re.findall(r'^\t\d+\. [0-9A-F]+h: (.*)$', out, re.M)
    m = re.search(r'Imported Procedure Names Table, offset: [0-9A-F]+\n((?:\t.*\n)*)', out)
    facts['procedures'] = re.findall(r'^\t[0-9A-F]+h: (.*)$', m.group(1) if m else '', re.M)
    return facts


def main():
    args = pt.arguments()
    bad = checked = 0
    for name in NE_FILES + LX_FILES:
        path = os.path.join(args.fixtures, 'win16', name)
        with open(path, 'rb') as f:
            data = f.read()
        out = pt.run([args.zup, path])
        if name in NE_FILES:
            want, got = ne_file_facts(data), ne_zup_facts(out)
        else:
            lx = 0 if data[:2] in (b'LX', b'LE') else u32(data, 60)
            want, got = lx_file_facts(data), lx_zup_facts(out, data[lx:lx + 2] == b'LX')
        for key in want:
            checked += 1
            if got.get(key) != want[key]:
                print('%s: %s: zup %r, layout %r' % (name, key, got.get(key), want[key]))
                bad += 1
    return pt.finish(bad, '%d facts checked, %d mismatches' % (checked, bad))


if __name__ == '__main__':
    sys.exit(main())
