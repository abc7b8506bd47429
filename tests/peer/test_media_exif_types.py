#!/usr/bin/env python3
"""Exif entries of the signed and floating-point types inside JPEG files made at test time
(ImageMagick's convert makes the image, exiftool writes SSHORT, FLOAT and DOUBLE tags, stored in
the entry and apart from it, in both byte orders; the test turns an XPTitle's BYTE type into
SBYTE and an ISO list's SHORT type into SSHORT) against exiftool -v3: the bytes zup shows for each such entry are the value bytes
exiftool reads for it. Exit 0 when the facts agree, 77 when convert or exiftool is missing."""
import os
import re
import sys

import peer_tools as pt

TAGS = [
    '-TimeZoneOffset=-1 2',  # SSHORT, 4 bytes in the entry
    '-ISO=65535 2 65533',  # SHORT, 6 bytes, made SSHORT (-1 2 -3) below
    '-PixelScale=1.5 2 -3',  # DOUBLE, 24 bytes
    '-ProfileToneCurve=1.5',  # FLOAT, 4 bytes in the entry
    '-ProfileHueSatMapData1=0.25 -2 8',  # FLOAT, 12 bytes
    '-XPTitle=abc',  # BYTE, 8 bytes, made SBYTE below
]
WATCHED = {0x882A, 0x8827, 0x830E, 0xC6FC, 0xC6FA, 0x9C9B}


def entry_bytes(out, row, hex_line):
    """{tag: (type, bytes)}: each line matching row (tag in hex, type) starts an entry, the lines
    matching hex_line behind it give its bytes."""
    values = {}
    tag = None
    for line in out.splitlines():
        m = re.search(row, line)
        if m:
            tag = int(m.group(1), 16)
            values[tag] = (m.group(2), b'')
            continue
        m = re.match(hex_line, line)
        if m and tag is not None:
            values[tag] = (values[tag][0], values[tag][1] + bytes.fromhex(m.group(1)))
            continue
        tag = None
    return values


def exiftool_values(path):
    """{tag: (type, value bytes)} from exiftool -v3."""
    out = pt.run(['exiftool', '-v3', path], encoding='latin-1')
    return entry_bytes(out, r'- Tag 0x([0-9a-f]{4}) \(\d+ bytes, (\w+)\[\d+\]', r'^[| ]*[0-9a-f]{4}: ((?:[0-9a-f]{2} )+)')


def zup_values(zup, path):
    """{tag: (type name, bytes shown)} of the entries whose values zup shows as bytes."""
    out = pt.run([zup, '-h', path], encoding='latin-1')
    return entry_bytes(out, r'^  [0-9A-F]{8} ([0-9A-F]{4}) .{27} (\S+) +\d+$', r'^[0-9A-F]{4}: ((?:[0-9A-F]{2} )+)')


def make_signed(path, tag, old, new, big_endian):
    """Turns the type of the entry with the tag from old into new."""
    with open(path, 'rb') as f:
        data = bytearray(f.read())
    order = 'big' if big_endian else 'little'
    entry = tag.to_bytes(2, order) + old.to_bytes(2, order)
    at = data.find(entry)
    if at < 0:
        return False
    data[at + 2:at + 4] = new.to_bytes(2, order)
    with open(path, 'wb') as f:
        f.write(data)
    return True


def main():
    a = pt.arguments()
    convert, exiftool = pt.require('convert', 'exiftool')
    problems = []
    compared = 0
    with pt.scratch(prefix='zup-exif-types-') as tmp:
        for order in ('MM', 'II'):
            path = os.path.join(tmp, 'types-%s.jpg' % order)
            pt.run([convert, '-size', '16x8', 'gradient:red-blue', path], check=True)
            pt.run([exiftool, '-q', '-overwrite_original', '-ExifByteOrder=' + order] + TAGS + [path], check=True)
            for tag, old, new in ((0x9C9B, 1, 6), (0x8827, 3, 8)):
                if not make_signed(path, tag, old, new, order == 'MM'):
                    problems.append('%s: no entry %04X of type %d' % (order, tag, old))
            theirs = exiftool_values(path)
            ours = zup_values(a.zup, path)
            types = {t: theirs[t][0] for t in WATCHED if t in theirs}
            if sorted(types.values()) != sorted(['int16s', 'int16s', 'double', 'float', 'float', 'int8s']):
                problems.append('%s: exiftool shows the types %s' % (order, types))
            for t in sorted(WATCHED):
                if t not in theirs:
                    continue
                compared += 1
                mine = ours.get(t, ('', b''))
                if mine[0] != '?' or mine[1] != theirs[t][1]:
                    problems.append('%s tag %04X (%s): zup %s %s, exiftool %s' %
                                    (order, t, theirs[t][0], mine[0], mine[1].hex(), theirs[t][1].hex()))
    return pt.finish(problems, prefix='MISMATCH ',
                     passed='Exif value types: %d entries show the bytes exiftool reads' % compared)


if __name__ == '__main__':
    sys.exit(main())
