#!/usr/bin/env python3
"""Reads the EPOC fixtures with a small reader of its own, written from the file layouts (no
common tool reads these formats), and compares the facts with what zup prints: E32 header
fields, exports and the code and data bytes of compressed images (which must equal those of
the plain image built from the same body), ROM exports, old SIS languages and names, and the
SIS 9 field tree down to the inflated controller's children. Exit 0 when all agree."""
import os
import re
import struct
import sys
import zlib

import peer_tools as pt

LANGS = {1: "English", 2: "French"}


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def run(zup, path):
    return pt.run([zup, path], cwd=os.path.dirname(path))


def field_value(text, label):
    m = re.search(r"^" + re.escape(label) + r"\s*: ([0-9A-Fa-f]+)", text, re.M)
    return int(m.group(1), 16) if m else None


def hex_block(text, title):
    """The bytes of a hex dump that follows a title line."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line.startswith(title):
            out = bytearray()
            for l in lines[i + 1:]:
                m = re.match(r"^[0-9A-F]{4}:((?: [0-9A-F]{2})+) ", l)
                if not m:
                    break
                out += bytes(int(x, 16) for x in m.group(1).split())
            return bytes(out)
    return None


class Checker:
    def __init__(self):
        self.failures = []
        self.checked = 0

    def eq(self, what, got, want):
        self.checked += 1
        if got != want:
            self.failures.append("%s: zup %r, layout %r" % (what, got, want))


E32_FIELDS = [("Uid1", 0), ("Uid2", 4), ("Uid3", 8), ("CodeSize", 48), ("DataSize", 52), ("EntryPoint", 72),
              ("ExportDirOffset", 88), ("TextSize", 96), ("CodeOffset", 100), ("DataOffset", 104),
              ("ImportOffset", 108), ("CodeRelocOffset", 112), ("DataRelocOffset", 116)]


def check_e32(c, zup, fx):
    plain = open(os.path.join(fx, "e32-plain.dll"), "rb").read()
    code_off, code_size = u32(plain, 100), u32(plain, 48)
    data_off, data_size = u32(plain, 104), u32(plain, 52)
    for name in ("e32-plain.dll", "e32-deflate.dll", "e32-bytepair.dll", "e32-plain-pe.exe", "e32-old.dll"):
        b = open(os.path.join(fx, name), "rb").read()
        out = run(zup, os.path.join(fx, name))
        for label, off in E32_FIELDS:
            c.eq("%s %s" % (name, label), field_value(out, label), u32(b, off))
        exports = re.search(r"Exports table, (\d+) entries\n((?:\t[0-9A-F]{8}\n)*)", out)
        want = [u32(plain if "deflate" in name or "bytepair" in name else b, u32(b, 88) + 4 * i)
                for i in range(u32(b, 92))]
        c.eq("%s exports" % name, [int(x, 16) for x in exports.group(2).split()] if exports else None, want)
        if name in ("e32-deflate.dll", "e32-bytepair.dll"):
            c.eq("%s code bytes" % name, hex_block(out, "CODE SEGMENT"), plain[code_off:code_off + code_size])
            c.eq("%s data bytes" % name, hex_block(out, "DATA SEGMENT"), plain[data_off:data_off + data_size])
            c.eq("%s uncompressed size" % name, field_value(out, "UncompressedSiz"), len(plain) - code_off)


def check_rom(c, zup, fx):
    for name, hsize in (("rom-eka1.bin", 100), ("rom-eka2.bin", 120)):
        b = open(os.path.join(fx, name), "rb").read()
        out = run(zup, os.path.join(fx, name))
        pos = (u32(b, 64) + hsize - u32(b, 20)) & 0xFFFFFFFF
        want = [u32(b, pos + 4 * i) if pos + 4 * i + 4 <= len(b) else 0 for i in range(u32(b, 60))]
        got = [int(m, 16) for m in re.findall(r"^\t +\d+: ([0-9A-F]{8})$", out, re.M)]
        c.eq("%s exports" % name, got, want)
        c.eq("%s entry point" % name, field_value(out, "EntryPoint"), u32(b, 16))


def check_old_sis(c, zup, fx):
    for name in ("sis-old-v200.sis", "sis-old-v68.sis"):
        b = open(os.path.join(fx, name), "rb").read()
        out = run(zup, os.path.join(fx, name))
        nlang = struct.unpack_from("<H", b, 18)[0]
        langs = [LANGS.get(struct.unpack_from("<H", b, u32(b, 48) + 2 * i)[0], "?") for i in range(nlang)]
        m = re.search(r"^Languages\s*: (.*)$", out, re.M)
        c.eq("%s languages" % name, m.group(1).split(" ") if m else None, langs)
        unicode = struct.unpack_from("<H", b, 36)[0] & 1
        comp = u32(b, 64)
        names = []
        for i in range(nlang):
            length, ptr = u32(b, comp + 4 * i), u32(b, comp + 4 * nlang + 4 * i)
            raw = b[ptr:ptr + length]
            names.append(raw.decode("utf-16-le") if unicode else raw.decode("latin-1"))
        got = re.search(r"Component name\(s\) :\n((?:\t\t.*\n)*)", out)
        c.eq("%s component names" % name, [l[2:] for l in got.group(1).splitlines()] if got else None, names)


TYPE_NAMES = {12: "Contents", 13: "Controller", 14: "Info", 15: "SupportedLanguages", 16: "SupportedOptions",
              17: "Prerequisites", 19: "Properties", 21: "Signatures", 23: "Logo", 28: "InstallBlock",
              30: "Data", 34: "ControllerChecksum", 35: "DataChecksum", 40: "DataIndex", 3: "Compressed"}


def sis_children(b, start, end):
    """(type, length, data offset) of the fields from start to end."""
    out = []
    p = start
    while p + 8 <= end:
        p = (p + 3) & ~3
        t, l = struct.unpack_from("<II", b, p)
        if t == 0:
            break
        out.append((t, l, p + 8))
        p += 8 + l
    return out


def check_sis9(c, zup, fx):
    b = open(os.path.join(fx, "sis9.sis"), "rb").read()
    out = run(zup, os.path.join(fx, "sis9.sis"))
    t, l, d = sis_children(b, 16, len(b))[0]
    want = [(TYPE_NAMES[t], l)] + [(TYPE_NAMES[ct], cl) for ct, cl, _ in sis_children(b, d, d + l)]
    got = [(m.group(1), int(m.group(2), 16)) for m in re.finditer(r"^ ?([A-Za-z]+) +([0-9A-F]{8}) ", out, re.M)]
    c.eq("sis9 top fields", got[:len(want)], want)
    # the compressed controller, inflated here with zlib, and its direct children
    for ct, cl, cd in sis_children(b, d, d + l):
        if ct == 3:
            alg, size = struct.unpack_from("<IQ", b, cd)
            inner = zlib.decompress(b[cd + 12:cd + cl])
            c.eq("sis9 inflated size", len(inner), size)
            t2, l2, d2 = sis_children(inner, 0, len(inner))[0]
            kids = [(TYPE_NAMES.get(k, "?"), kl) for k, kl, _ in sis_children(inner, d2, d2 + l2)]
            got = [(m.group(1), int(m.group(2), 16)) for m in re.finditer(r"^   ([A-Za-z]+) +([0-9A-F]{8}) ", out, re.M)]
            c.eq("sis9 controller children", got[:len(kids)], kids)
            break


def main():
    args = pt.arguments()
    fx = os.path.join(os.path.abspath(args.fixtures), "epoc")
    zup = os.path.abspath(args.zup)
    c = Checker()
    check_e32(c, zup, fx)
    check_rom(c, zup, fx)
    check_old_sis(c, zup, fx)
    check_sis9(c, zup, fx)
    return pt.finish(c.failures, "%d facts checked, %d mismatches" % (c.checked, len(c.failures)), prefix="MISMATCH ")


if __name__ == "__main__":
    sys.exit(main())
