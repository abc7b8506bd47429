#!/usr/bin/env python3
"""A .NET image whose metadata signature is broken is a failure, not a success.

mono's mozroots.exe (or another assembly of /usr/lib/mono) with its metadata root's "BSJB"
signature patched at test time: monodis refuses it with a non-zero status; zup ends the default
dump, -C and -Tall with "FATAL: corrupted input file, cannot continue" and status 1, and the
files named after it are not dumped.
"""
import glob
import os
import struct
import sys

import peer_tools as pt

CANDIDATES = ["/usr/lib/mono/4.5/mozroots.exe"] + sorted(glob.glob("/usr/lib/mono/4.5/*.exe"))
FATAL = "FATAL: corrupted input file, cannot continue\n"


def metadata_root(b):
    """The file offset of the metadata root: the CLI header (data directory 14) gives its RVA."""
    pe = struct.unpack_from("<I", b, 0x3C)[0]
    if b[pe:pe + 4] != b"PE\0\0":
        return None
    nsect = struct.unpack_from("<H", b, pe + 6)[0]
    optsize = struct.unpack_from("<H", b, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", b, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    cli_rva = struct.unpack_from("<I", b, dirs + 14 * 8)[0]
    sections = []
    for i in range(nsect):
        s = opt + optsize + 40 * i
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", b, s + 8)
        sections.append((va, max(vsize, rawsize), raw))

    def offset(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return rva - va + raw
        return None

    cli = offset(cli_rva)
    if cli is None:
        return None
    return offset(struct.unpack_from("<I", b, cli + 8)[0])


def main():
    args = pt.arguments()
    monodis = pt.require("monodis")
    zup = os.path.abspath(args.zup)
    source = next((c for c in CANDIDATES if os.path.exists(c)), None)
    if source is None:
        print("no mono assembly installed: skipped")
        return pt.SKIP
    problems = []
    with pt.scratch(prefix="zup-dotnet-") as tmp:
        b = bytearray(open(source, "rb").read())
        root = metadata_root(b)
        if root is None or b[root:root + 4] != b"BSJB":
            print("%s: no metadata root found: skipped" % source)
            return pt.SKIP
        b[root:root + 4] = b"XSJB"
        broken = os.path.join(tmp, "broken.exe")
        open(broken, "wb").write(bytes(b))
        peer = pt.capture([monodis, broken], env=pt.C_LOCALE)
        if peer.returncode == 0:
            problems.append("monodis accepts the broken image")
        for opts in ([], ["-C"], ["-Tall"]):
            r = pt.capture([zup] + opts + [broken, source], cwd=tmp, env=pt.C_UTC)
            label = " ".join(opts) or "dump"
            if r.returncode != 1 or not r.stdout.endswith(FATAL):
                problems.append("%s: exit %d, output ends %r" % (label, r.returncode, r.stdout[-120:]))
            if source in r.stdout:
                problems.append("%s: the file after the corrupt one was dumped" % label)
        # the intact assembly still ends with status 0
        r = pt.capture([zup, "-C", source], cwd=tmp, env=pt.C_UTC)
        if r.returncode != 0 or FATAL in r.stdout:
            problems.append("intact %s: exit %d" % (source, r.returncode))
    return pt.finish(problems, passed="a broken metadata signature ends with status 1, as monodis refuses it")


if __name__ == "__main__":
    sys.exit(main())
