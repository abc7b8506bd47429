#!/usr/bin/env python3
"""Cross-checks the OMF listings against an independent walk of the record layouts.

No common tool reads OMF, so the reference here is a small reader written from the record
format itself: for every record, its position, type and length field; for LNAMES, EXTDEF and
PUBDEF records, the names, public offsets and the numbers they get; for SEGDEF records, the
segment length. The zup listing must show the same facts, in the same order.
"""
import re
import struct
import sys
from pathlib import Path

import peer_tools as pt

ROW = re.compile(r"^([0-9A-F]{8}) (.{10}) ?\s*(\d+) (.*)$")
ROW51 = re.compile(r"^([0-9A-F]{8}) (\S+|   [0-9A-F]{2}) +(\d+) (.*)$")
MS_CASES = ["nasm16.obj", "nasm16-g.obj", "nasm32.obj", "nasm32-g.obj", "hand.obj", "library.lib", "pharlap.obj"]
C51_CASES = ["c51.obj", "c51.lib", "c51-no-deplst.obj", "sdcc-counter.omf"]
C166_CASES = ["c166.obj"]


def walk(data, library_skip=True, modend=(0x8A, 0x8B)):
    """(position, type, length, body) of each record the way a linker reads them."""
    pos = 0
    out = []
    while pos + 3 <= len(data):
        t = data[pos]
        length = struct.unpack_from("<H", data, pos + 1)[0]
        if length == 0 or pos + 3 + length > len(data):
            break
        body = data[pos + 3:pos + 2 + length]
        nxt = pos + 3 + length
        if t != 0xAA:
            out.append((pos, t, length, body))
        if t == 0xF1:
            break
        if t in modend:
            while nxt < len(data) and data[nxt] == 0:
                nxt += 1
        pos = nxt
    return out


def names(body):
    i = 0
    res = []
    while i < len(body):
        n = body[i]
        res.append(body[i + 1:i + 1 + n].decode("latin-1"))
        i += 1 + n
    return res


def index(body, i):
    b = body[i]
    if b < 0x80:
        return b, i + 1
    return ((b & 0x7F) << 8) | body[i + 1], i + 2


def zup_rows(zup, path, row=ROW):
    out = pt.run([zup, "-h", str(path)])
    rows = []
    for line in out.splitlines():
        m = row.match(line)
        if m:
            rows.append([int(m.group(1), 16), m.group(2).strip(), int(m.group(3)), [m.group(4)]])
        elif rows and line.startswith("\t\t\t"):
            rows[-1][3].append(line.strip())
    return rows


def check_ms(zup, path, failures):
    data = path.read_bytes()
    recs = walk(data)
    rows = zup_rows(zup, path)
    if [(r[0], r[2]) for r in rows] != [(p, ln) for p, _, ln, _ in recs]:
        failures.append(f"{path.name}: record positions/lengths differ")
        return
    lnames = [""]
    extnames = [""]
    for (pos, t, _, body), row in zip(recs, rows):
        text = row[3]
        if t == 0x80:
            lnames, extnames = [""], [""]
        if t == 0x96:
            want = names(body)
            got = [re.sub(r"^\s*\d+\. ", "", s, count=1) for s in text]
            nums = [int(re.match(r"^\s*(\d+)\.", s).group(1)) for s in text]
            if got != want or nums != list(range(len(lnames), len(lnames) + len(want))):
                failures.append(f"{path.name}@{pos:X}: LNAMES {got} {nums} != {want}")
            lnames += want
        elif t == 0x8C:
            i = 0
            want = []
            while i < len(body):
                n = body[i]
                want.append(body[i + 1:i + 1 + n].decode("latin-1"))
                i += 1 + n
                _, i = index(body, i)
            got = [re.sub(r"^(type [0-9A-F]{4}: )?\d+\. ", "", s) for s in text]
            if got != want:
                failures.append(f"{path.name}@{pos:X}: EXTDEF {got} != {want}")
        elif t in (0x90, 0x91):
            is32 = t & 1
            _, i = index(body, 0)
            seg, i = index(body, i)
            if seg == 0:
                i += 2
            want = []
            while i < len(body):
                n = body[i]
                nm = body[i + 1:i + 1 + n].decode("latin-1")
                i += 1 + n
                off = struct.unpack_from("<I" if is32 else "<H", body, i)[0]
                i += 4 if is32 else 2
                _, i = index(body, i)
                want.append(f"{off:08X}: {nm}")
            got = [re.sub(r" type \d+$", "", s) for s in text[1:]]
            if got != want:
                failures.append(f"{path.name}@{pos:X}: PUBDEF {got} != {want}")
        elif t in (0x98, 0x99):
            acbp = body[0]
            i = 1 + (3 if (acbp >> 5) == 0 else 0)
            length = struct.unpack_from("<I" if t & 1 else "<H", body, i)[0]
            if length == 0 and acbp & 2:
                length = 0xFFFFFFFF if t & 1 else 0x10000
            m = re.search(r"len=([0-9A-F]{8})", text[0])
            if not m or int(m.group(1), 16) != length:
                failures.append(f"{path.name}@{pos:X}: SEGDEF length {text[0]} != {length:08X}")


def check_rows_only(zup, path, failures, modend):
    data = path.read_bytes()
    recs = walk(data, modend=modend)
    rows = zup_rows(zup, path, ROW51 if modend == (0x04,) else ROW)
    if [(r[0], r[2]) for r in rows] != [(p, ln) for p, _, ln, _ in recs]:
        failures.append(f"{path.name}: record positions/lengths differ: {[(r[0], r[2]) for r in rows]}")


def main():
    a = pt.arguments()
    fx = Path(a.fixtures) / "omf"
    failures = []
    for n in MS_CASES:
        check_ms(a.zup, fx / n, failures)
    for n in C51_CASES:
        check_rows_only(a.zup, fx / n, failures, (0x04,))
    for n in C166_CASES:
        check_rows_only(a.zup, fx / n, failures, (0x8A, 0x8B))
    return pt.finish(failures, f"{len(MS_CASES) + len(C51_CASES) + len(C166_CASES)} files checked, "
                     f"{len(failures)} mismatches", prefix="MISMATCH ")


if __name__ == "__main__":
    sys.exit(main())
