#!/usr/bin/env python3
"""Peer check of the exit status of -dD dumps that cannot show the file's DWARF whole, on files
made here and now: a gcc -g object and a Debian debug file (when one is installed) cut inside or
before their section tables (readelf says the section headers run past the end of the file), a
unit length made 0x7fffff00 (llvm-dwarfdump reports it) and 64 bytes of 0xFF in the DIEs of
.debug_info (llvm-dwarfdump lists fewer DIEs than the object had), and clang -g objects of 32-bit Mach-O machines (llvm-dwarfdump lists their
compile unit: there is DWARF that zup does not read). Each must end with status 1 and say why;
the undamaged object ends with status 0."""
import glob
import os
import re
import shutil
import struct
import sys

import dwarf_facts as D
import peer_tools as pt

SOURCE = """struct pair { int a, b; };
static struct pair table[4];
int total(int n) { int s = 0; for (int i = 0; i < n && i < 4; i++) s += table[i].a * table[i].b; return s; }
"""


def section(data, wanted):
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    hdr = lambda i: struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
    strings = hdr(shstrndx)[4]
    for i in range(shnum):
        h = hdr(i)
        end = data.index(b"\0", strings + h[0])
        if data[strings + h[0]:end].decode() == wanted:
            return h[4], h[5]
    return None


def zup(args, path):
    p = pt.capture([args.zup, "-dD", path], env=pt.C_LOCALE, merge=True, timeout=120)
    return p.returncode, p.stdout


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    readelf = pt.require("readelf")
    problems, checked = [], 0

    def expect(name, path, status, said, peer_said=None):
        nonlocal checked
        checked += 1
        rc, out = zup(args, path)
        if rc != status:
            problems.append("%s: status %d, expected %d" % (name, rc, status))
        if said is not None and not re.search(said, out, re.M):
            problems.append("%s: %r not said" % (name, said))
        if callable(peer_said):
            if not peer_said(path):
                problems.append("%s: the peer does not find the damage" % name)
        elif peer_said is not None:
            text = pt.capture(peer_said[0] + [path], env=pt.C_LOCALE, merge=True).stdout
            if not re.search(peer_said[1], text, re.M):
                problems.append("%s: the peer does not say %r" % (name, peer_said[1]))

    with pt.scratch() as tmp:
        src = os.path.join(tmp, "pairs.c")
        open(src, "w").write(SOURCE)
        obj = os.path.join(tmp, "pairs.o")
        if shutil.which("gcc") and pt.capture(["gcc", "-g", "-c", src, "-o", obj]).returncode == 0:
            data = open(obj, "rb").read()
            expect("whole object", obj, 0, None)
            shoff = struct.unpack_from("<Q", data, 0x28)[0]
            cut = os.path.join(tmp, "cut.o")
            open(cut, "wb").write(data[:shoff + 3 * 64 + 32])
            expect("object cut inside its section table", cut, 1, r"its section table cannot be read",
                   ([readelf, "-SW"], r"past end of file for section headers|section headers.*beyond|not that big"))
            info, size = section(data, ".debug_info")
            d = bytearray(data)
            struct.pack_into("<I", d, info, 0x7FFFFF00)
            long_unit = os.path.join(tmp, "long-unit.o")
            open(long_unit, "wb").write(bytes(d))
            expect("unit length 0x7fffff00", long_unit, 1, r"the units from there on are not shown",
                   ([peer, "--debug-info"], r"(?i)warning|error|invalid"))
            d = bytearray(data)
            d[info + size - 65:info + size - 1] = b"\xff" * 64
            ff = os.path.join(tmp, "ff.o")
            open(ff, "wb").write(bytes(d))
            # the peer lists fewer DIEs than the undamaged object has
            tags = lambda path: pt.run([peer, "--debug-info", path], env=pt.C_LOCALE).count("DW_TAG_")
            expect("64 bytes of 0xFF among the DIEs", ff, 1, r"are not shown", lambda path: tags(path) < tags(obj))
        for target in ["i386-apple-macos10.13", "armv7-apple-ios9", "arm64_32-apple-watchos5"]:
            out = os.path.join(tmp, target + ".o")
            if shutil.which("clang") is None or pt.capture(["clang", "-target", target, "-g", "-c", src, "-o",
                                                            out]).returncode != 0:
                print("%s: skipped, clang cannot build it here" % target)
                continue
            expect("Mach-O " + target, out, 1, r"the file's slices are 32-bit",
                   ([peer, "--debug-info"], r"DW_TAG_compile_unit"))
        debug = sorted(glob.glob("/usr/lib/debug/.build-id/*/*.debug"))
        debug = [p for p in debug if os.path.getsize(p) > 200000]
        if debug:
            cut = os.path.join(tmp, "cut.debug")
            open(cut, "wb").write(open(debug[0], "rb").read(100000))
            expect("%s cut to 100000 bytes" % debug[0], cut, 1, r"its section table cannot be read",
                   ([readelf, "-SW"], r"past end of file|not that big|beyond"))
    if checked == 0:
        return pt.SKIP
    return pt.finish(problems, "%d files, %d problems" % (checked, len(problems)))


if __name__ == "__main__":
    sys.exit(main())
