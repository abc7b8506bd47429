#!/usr/bin/env python3
"""Checks the image file directories that zup lists for JPEG (Exif) and TIFF files against
exiftool -v2: per directory, its entry count and the tag and element count of every entry.
Directories are compared as a set (the two tools list them in different orders). Only files
made by the image tools: the hand-built edge cases hold entries exiftool deliberately skips.
Exit 0 when the facts agree, 77 when exiftool is not installed."""
import os
import re
import sys

import peer_tools as pt

JPEG_FILES = ['jpeg-exif.jpg', 'jpeg-exif-mm.jpg']
TIFF_FILES = ['tiff-le.tif', 'tiff-be.tif', 'tiff-2pages.tif']



def zup_dirs(zup, path, jpeg):
    out = pt.run([zup, '-h', path], encoding='latin-1')
    dirs = []
    cur = None
    for line in out.splitlines():
        if jpeg:
            m = re.match(r'^   OFFSET  TAG   NAME \(total +(\d+) items\)', line)
            if m:
                cur = [int(m.group(1)), []]
                dirs.append(cur)
                continue
            m = re.match(r'^  [0-9A-F]{8} ([0-9A-F]{4}) .{27} \S+ +(\d+)', line)
            if m and cur is not None:
                cur[1].append((int(m.group(1), 16), int(m.group(2))))
        else:
            m = re.match(r'^IFD [0-9A-F]{8} \((\d+) entries\)', line)
            if m:
                cur = [int(m.group(1)), []]
                dirs.append(cur)
                continue
            m = re.match(r'^(.{17}) (.{6}) +(\d+) [0-9A-F]{8}:', line)
            if m and cur is not None:
                cur[1].append((m.group(1).strip(), int(m.group(3))))
    return dirs


def exiftool_dirs(path):
    out = pt.run(['exiftool', '-v2', path], encoding='latin-1')
    dirs = []
    stack = []
    for line in out.splitlines():
        depth = len(re.match(r'^((?:  \| )*|(?:\| )*)', line.lstrip(' ')).group(0))
        m = re.search(r'\+ \[(\w+) directory with (\d+) entries\]', line)
        if m:
            if m.group(1) in ('JFIF', 'MakerNotes', 'BinaryData'):
                continue
            d = [int(m.group(2)), []]
            dirs.append(d)
            level = line.count('|')
            while stack and stack[-1][0] >= level:
                stack.pop()
            stack.append((level, d))
            continue
        m = re.search(r'- Tag 0x([0-9a-f]{4}) \((\d+) bytes, \w+\[(\d+)\]', line)
        if m and stack:
            level = line.count('|')
            while stack and stack[-1][0] >= level:
                stack.pop()
            if stack:
                stack[-1][1][1].append((int(m.group(1), 16), int(m.group(3))))
    return dirs


def main():
    a = pt.arguments()
    pt.require('exiftool')
    fx = os.path.join(a.fixtures, 'media')
    failures = 0
    for name in JPEG_FILES:
        path = os.path.join(fx, name)
        mine = sorted((n, tuple(e)) for n, e in zup_dirs(a.zup, path, True))
        theirs = sorted((n, tuple(e)) for n, e in exiftool_dirs(path))
        if mine != theirs:
            failures += 1
            print('%s: directories differ\n  zup:      %s\n  exiftool: %s' % (name, mine, theirs))
    # TIFF: zup names tags from its own table; compare entry counts and element counts per tag
    for name in TIFF_FILES:
        path = os.path.join(fx, name)
        mine = sorted((n, tuple(c for _, c in e)) for n, e in zup_dirs(a.zup, path, False))
        theirs = sorted((n, tuple(c for _, c in e)) for n, e in exiftool_dirs(path))
        if mine != theirs:
            failures += 1
            print('%s: directories differ\n  zup:      %s\n  exiftool: %s' % (name, mine, theirs))
    return pt.finish(failures, '%d files, %d differ' % (len(JPEG_FILES) + len(TIFF_FILES), failures))


if __name__ == '__main__':
    sys.exit(main())
