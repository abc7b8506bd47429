#!/usr/bin/env python3
"""Checks the marker segments zup lists for JPEG files against exiftool -v (each segment up to the
start of scan: marker and payload length, in file order) and the size of the main frame against
ImageMagick's identify. A file that ends with its EOI must leave no bytes at the end. Exit 0
when the facts agree, 77 when exiftool or identify is not installed."""
import os
import re
import sys

import peer_tools as pt

FILES = ['jpeg-plain.jpg', 'jpeg-exif.jpg', 'jpeg-exif-mm.jpg', 'jpeg-trailing.jpg', 'jpeg-photoshop.jpg',
         'jpeg-app-segments.jpg']

NAMES = {0xC4: 'DHT', 0xDA: 'SOS', 0xDB: 'DQT', 0xDD: 'DRI', 0xFE: 'COM'}
NAMES.update({0xC0 + i: 'SOF%d' % i for i in (0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15)})
NAMES.update({0xE0 + i: 'APP%d' % i for i in range(16)})


def zup_facts(zup, path):
    out = pt.run([zup, '-h', path], encoding='latin-1')
    segments, size = [], None
    for m in re.finditer(r'^[0-9A-F]{8} ([0-9A-F]{2}) .{5} ([0-9A-F]{4})(.*)$', out, re.M):
        marker, length = int(m.group(1), 16), int(m.group(2), 16)
        if marker in (0xD8, 0xD9) or 0xD0 <= marker <= 0xD7:
            continue
        if marker == 0xDA:
            segments.append(('SOS', None))
            break
        segments.append((NAMES.get(marker, '%02X' % marker), length - 2))
        f = re.match(r' (\d+)x(\d+)x\d+', m.group(3))
        if marker in (0xC0, 0xC1) and f:
            size = (int(f.group(1)), int(f.group(2)))
    left = re.search(r'There are (\d+) bytes at the end of the file', out)
    return segments, size, int(left.group(1)) if left else 0


def peer_facts(path):
    out = pt.run(['exiftool', '-v', path], encoding='latin-1')
    segments = []
    for m in re.finditer(r'^JPEG (\w+)(?: \((\d+) bytes\))?', out, re.M):
        segments.append((m.group(1), int(m.group(2)) if m.group(2) else None))
        if m.group(1) == 'SOS':
            break
    w, h = pt.run(['identify', '-format', '%w %h\n', path]).split()[:2]
    with open(path, 'rb') as f:
        data = f.read()
    # The bytes behind the last EOI of the file (0 when it ends with one).
    last_eoi = data.rfind(b'\xff\xd9')
    return segments, (int(w), int(h)), len(data) - last_eoi - 2


def main():
    a = pt.arguments()
    pt.require('exiftool', 'identify')
    failures = 0
    for name in FILES:
        path = os.path.join(a.fixtures, 'media', name)
        mine, theirs = zup_facts(a.zup, path), peer_facts(path)
        if mine != theirs:
            failures += 1
            print('%s: facts differ\n  zup:  %s\n  peer: %s' % (name, mine, theirs))
    return pt.finish(failures, '%d files, %d differ' % (len(FILES), failures))


if __name__ == '__main__':
    sys.exit(main())
