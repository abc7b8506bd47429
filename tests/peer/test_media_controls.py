#!/usr/bin/env python3
"""Media files that carry control bytes, made at test time: a JPEG whose Exif Make, Model and
Copyright hold ESC, BEL and a C1 control (written by exiftool), a WAVE file whose LIST/INFO title
and samples hold ESC (written by ffmpeg), and a small RIFF file whose software text, a chunk
identifier and data hold them. Whatever the file holds, the output has no C0 control other than
tab and line feed, no DEL and no UTF-8 C1 control; each text reads as itself in caret notation
(the values exiftool reads back), and each hex dump's text column is xxd's.
Exit 0 when the facts agree, 77 when exiftool, ffmpeg or xxd is missing."""
import os
import re
import shutil
import struct
import sys

import control_facts as cf
import peer_tools as pt

ESC = b'\x1b'
TAGS = {
    'Make': b'M' + ESC + b']0;title\x07',
    'Model': b'a' + ESC + b'[2Jb',
    'Copyright': b'c\xc2\x9b1m \xe6\x97\xa5\xe6\x9c\xac',  # a UTF-8 C1 control, then CJK text
}


def zup_output(zup, path):
    return pt.run([zup, path], encoding=None)


def hex_dumps(text):
    """The text columns of every hex dump in text, one string per dump (in order)."""
    dumps, cur = [], None
    for line in text.split(b'\n'):
        m = re.match(rb'^[0-9A-F]{4}:(?: [0-9A-F]{2}){1,16} +"(.*)"$', line)
        if m:
            if cur is None:
                cur = b''
                dumps.append(cur)
            dumps[-1] = dumps[-1] + m.group(1)
        else:
            cur = None
    return dumps


def xxd_column(path, offset, length):
    # "OOOOOOOO: " and eight groups of four digits in 40 columns, a blank, then the text
    out = pt.run(['xxd', '-s', str(offset), '-l', str(length), '-c', '16', path], encoding=None)
    return b''.join(line[51:] for line in out.splitlines())


def riff_chunks(data, pos, end, found):
    """(identifier, data offset, size) of every chunk, LIST chunks entered."""
    while pos + 8 <= end:
        cid, size = data[pos:pos + 4], struct.unpack_from('<I', data, pos + 4)[0]
        found.append((cid, pos + 8, size))
        if cid == b'LIST':
            riff_chunks(data, pos + 12, pos + 8 + size, found)
        pos += 8 + size + (size & 1)
    return found


def check_riff_dumps(path, out, problems):
    data = open(path, 'rb').read()
    chunks = riff_chunks(data, 12, len(data), [])
    dumped = [c for c in chunks if c[0] not in (b'LIST', b'fmt ', b'ISFT', b'IDIT')]
    dumps = hex_dumps(out)
    if len(dumps) != len(dumped):
        problems.append('%s: %d hex dumps, %d chunks to dump' % (path, len(dumps), len(dumped)))
        return
    for (cid, off, size), column in zip(dumped, dumps):
        theirs = xxd_column(path, off, size)
        if column != theirs:
            problems.append('%s: chunk %r: text column %r, xxd %r' % (path, cid, column, theirs))


def check_jpeg(zup, tmp, fixtures, problems):
    path = os.path.join(tmp, 'controls.jpg')
    shutil.copy(os.path.join(fixtures, 'media', 'jpeg-plain.jpg'), path)
    args = ['exiftool', '-q', '-overwrite_original']
    args += [b'-%s=%s' % (k.encode(), v) for k, v in TAGS.items()]
    pt.run(args + [path], encoding=None, check=True)
    out = zup_output(zup, path)
    p = cf.describe_unsafe('controls.jpg', out)
    if p:
        problems.append(p)
    for tag in TAGS:
        value = pt.run(['exiftool', '-b', '-' + tag, path], encoding=None)
        if value != TAGS[tag]:
            problems.append('exiftool reads %s as %r, written %r' % (tag, value, TAGS[tag]))
        shown = ('"%s"' % cf.caret(value)).encode()
        if shown not in out:
            problems.append('controls.jpg: %s %s not in the output' % (tag, shown))


def check_wave(zup, tmp, problems):
    path = os.path.join(tmp, 'controls.wav')
    title = b'T' + ESC + b'[31mred\x07'
    # u8 samples of -0.789 are the byte 0x1B
    pt.run(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'aevalsrc=-0.789:d=0.01:s=8000', '-c:a', 'pcm_u8',
            '-metadata', b'title=' + title, path], encoding=None, check=True)
    if pt.run(['exiftool', '-b', '-Title', path], encoding=None) != title:
        problems.append('exiftool does not read the title ffmpeg wrote')
    out = zup_output(zup, path)
    p = cf.describe_unsafe('controls.wav', out)
    if p:
        problems.append(p)
    check_riff_dumps(path, out, problems)


def check_built_riff(zup, tmp, problems):
    def chunk(cid, body):
        return cid + struct.pack('<I', len(body)) + body + b'\0' * (len(body) & 1)

    software = b'soft' + ESC + b'[2Jware\x07'
    fmt = struct.pack('<HHIIHH', 1, 1, 8000, 8000, 1, 8)
    body = chunk(b'fmt ', fmt) + chunk(b'LIST', b'INFO' + chunk(b'ISFT', software + b'\0'))
    body += chunk(ESC + b'[2J', b'hidden' + ESC + b'[0m\x9b\xc2\x9b') + chunk(b'data', ESC * 20)
    path = os.path.join(tmp, 'built.wav')
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WAVE' + body)
    out = zup_output(zup, path)
    p = cf.describe_unsafe('built.wav', out)
    if p:
        problems.append(p)
    theirs = pt.run(['exiftool', '-b', '-Software', path], encoding=None)
    if theirs != software:
        problems.append('exiftool reads the software text as %r, written %r' % (theirs, software))
    line = b'SOFTWARE: ' + cf.caret(theirs).encode()
    if line not in out:
        problems.append('built.wav: %r not in the output' % line)
    if not re.search(rb'\n[0-9A-F]{8} \^\[\[2J  [0-9A-F]{8} ', b'\n' + out):
        problems.append('built.wav: the chunk identifier ^[[2J is not shown escaped')
    check_riff_dumps(path, out, problems)


def main():
    a = pt.arguments()
    pt.require('exiftool', 'ffmpeg', 'xxd')
    problems = []
    with pt.scratch(prefix='zup-media-controls-') as tmp:
        check_jpeg(a.zup, tmp, a.fixtures, problems)
        check_wave(a.zup, tmp, problems)
        check_built_riff(a.zup, tmp, problems)
    return pt.finish(problems, '%d problems in 3 files' % len(problems))


if __name__ == '__main__':
    sys.exit(main())
