#!/usr/bin/env python3
"""0xFF fill bytes before JPEG markers: JPEG files made at test time by ImageMagick's convert and
ffmpeg, into which the test inserts one, two or three fill bytes before every marker from the
first segment behind SOI to the start of scan and before the final EOI. zup lists the same
segments as exiftool -v (marker and payload length up to the start of scan) and as for the file
without fill, each at the last 0xFF before its marker byte, the frame size identify reads, and
the EOI that ends the file. Exit 0 when the facts agree, 77 when a tool is missing."""
import os
import re
import sys

import peer_tools as pt
import test_media_jpeg_segments as seg


def insert_fill(data):
    """The file with fill bytes before its markers, and the offsets the markers then have."""
    out = bytearray(data[:2])
    offsets = []
    i, k = 2, 0
    while True:
        if data[i] != 0xFF:
            raise ValueError('no marker at %d' % i)
        k = k % 3 + 1
        out += b'\xff' * k
        offsets.append(len(out))
        if data[i + 1] == 0xDA:
            break
        length = int.from_bytes(data[i + 2:i + 4], 'big')
        out += data[i:i + 2 + length]
        i += 2 + length
    if not data.endswith(b'\xff\xd9'):
        raise ValueError('the file does not end with EOI')
    out += data[i:-2]
    out += b'\xff\xff'
    offsets.append(len(out))
    out += b'\xff\xd9'
    return bytes(out), offsets


def listed_offsets(zup, path):
    """The offsets of the rows behind SOI up to the start of scan, and of the last EOI."""
    out = pt.run([zup, '-h', path], encoding='latin-1')
    rows = re.findall(r'^([0-9A-F]{8}) ([0-9A-F]{2}) ', out, re.M)
    offsets = []
    for offset, marker in rows[1:]:
        offsets.append(int(offset, 16))
        if marker == 'DA':
            break
    eoi = [int(o, 16) for o, m in rows if m == 'D9']
    return offsets + eoi[-1:]


def main():
    a = pt.arguments()
    convert, ffmpeg = pt.require('convert', 'ffmpeg')
    pt.require('exiftool', 'identify')
    problems = []
    with pt.scratch(prefix='zup-jpeg-fill-') as tmp:
        made = []
        path = os.path.join(tmp, 'im.jpg')
        pt.run([convert, '-size', '24x16', 'gradient:red-blue', '-comment', 'fill test', path], check=True)
        made.append(path)
        path = os.path.join(tmp, 'ff.jpg')
        pt.run([ffmpeg, '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=s=32x16', '-frames:v', '1',
                '-fflags', '+bitexact', '-flags', '+bitexact', path], check=True)
        made.append(path)
        for plain in made:
            with open(plain, 'rb') as f:
                filled, expected = insert_fill(f.read())
            path = plain[:-4] + '-fill.jpg'
            with open(path, 'wb') as f:
                f.write(filled)
            name = os.path.basename(path)
            mine, theirs = seg.zup_facts(a.zup, path), seg.peer_facts(path)
            if mine != theirs:
                problems.append('%s: zup %s, peer %s' % (name, mine, theirs))
            if mine[0] != seg.zup_facts(a.zup, plain)[0]:
                problems.append('%s: segments differ from the file without fill' % name)
            offsets = listed_offsets(a.zup, path)
            if offsets != expected:
                problems.append('%s: rows at %s, markers at %s' % (name, offsets, expected))
    return pt.finish(problems, prefix='MISMATCH ', passed='JPEG fill bytes: %d files agree' % len(made))


if __name__ == '__main__':
    sys.exit(main())
