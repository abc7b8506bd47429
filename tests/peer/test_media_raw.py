#!/usr/bin/env python3
"""Checks the camera raw headers zup prints against exiftool -v2: the CIFF offset table (entry
count, and the length of every heap entry) and the MRW sensor size and firmware id.
Exit 0 when the facts agree, 77 when exiftool is not installed."""
import os
import re
import sys

import peer_tools as pt

CIFF = ['ciff-le.crw']  # the other fixtures carry bytes after the table, which exiftool refuses
MRW = ['mrw-known.mrw', 'mrw-other.mrw']


def run(cmd):
    return pt.run(cmd, encoding='latin-1')


def main():
    a = pt.arguments()
    pt.require('exiftool')
    fx = os.path.join(a.fixtures, 'media')
    failures = 0
    for name in CIFF:
        path = os.path.join(fx, name)
        z = run([a.zup, '-h', path])
        rows = z.split('-------- -------- ---- -----------------\n', 1)[-1].split('\n\n')[0].splitlines()
        zup_heap = sorted(int(m.group(1), 16) for m in (re.match(r'^[0-9A-F]{8} ([0-9A-F]{8}) ', r) for r in rows) if m)
        e = run(['exiftool', '-v2', path])
        m = re.search(r'\[CIFF directory with (\d+) entries\]', e)
        peer_count = int(m.group(1)) if m else None
        peer_lengths = [int(x) for x in re.findall(r'^  \|     - Tag 0x[0-9a-f]{4} \((\d+) bytes', e, re.M)]
        ok = peer_count == len(rows) and all(peer_lengths.count(n) >= zup_heap.count(n) for n in set(zup_heap))
        if not ok:
            failures += 1
            print('%s: zup %d rows, heap lengths %s; exiftool %s entries, lengths %s'
                  % (name, len(rows), zup_heap, peer_count, peer_lengths))
    for name in MRW:
        path = os.path.join(fx, name)
        z = run([a.zup, '-h', path])
        m = re.search(r'^ccd size       : (\d+)x(\d+)', z, re.M)
        mine = (int(m.group(1)), int(m.group(2))) if m else None
        e = run(['exiftool', '-v2', path])
        w = re.search(r'SensorWidth = (\d+)', e)
        h = re.search(r'SensorHeight = (\d+)', e)
        theirs = (int(w.group(1)), int(h.group(1))) if w and h else None
        anum = re.search(r'FirmwareID = (\S+)', e)
        zanum = re.search(r'^anum           : (\S+)', z, re.M)
        known = anum is not None and anum.group(1) in ('27660001', '27730001')
        if mine != theirs or (zanum is None) != known or (zanum and zanum.group(1) != anum.group(1)):
            failures += 1
            print('%s: zup ccd %s anum %s; exiftool sensor %s firmware %s'
                  % (name, mine, zanum and zanum.group(1), theirs, anum and anum.group(1)))
    return pt.finish(failures, '%d files, %d differ' % (len(CIFF) + len(MRW), failures))


if __name__ == '__main__':
    sys.exit(main())
