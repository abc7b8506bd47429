#!/usr/bin/env python3
"""Inputs of the DWARF loader built here and now:
- an i386 object (gcc -m32 -g -c) with globals past offset 0 of their sections: its REL
  relocations against named symbols are applied as readelf applies them, so every variable's
  DW_OP_addr agrees with readelf --debug-dump=info;
- zstd-compressed debug sections (objcopy --compress-debug-sections=zstd, ELFCOMPRESS_ZSTD): the
  dump of the copy is the dump of the uncompressed file (llvm-dwarfdump-14 cannot read zstd, so
  the DIE offsets are also checked against readelf on the copy), and the expansion-ratio guard
  (KAG_DWARF_MAX_ZIP_RATIO) holds for zstd as for zlib;
- an archive of two objects: -dD reads single object files, so it ends with
  "unsupported input file type" and a non-zero status (the members, extracted, are read)."""
import os
import re
import shutil
import sys

import dwarf_facts as D
import peer_tools as pt

I386_SOURCE = r"""
int pad[8] = {1, 2, 3};
int global_after_pad = 5;
static int static_after = 7;
char buffer[64];
static const char message[] = "hello";
int (*table[4])(int);
int get(int i) { return pad[i] + global_after_pad + static_after + buffer[i] + message[i] + (table[i] != 0); }
"""

ZUP_ADDR = re.compile(r"^\s*DW_AT_location\s+\(02;\w+\) .*\(DW_OP_addr 0x([0-9a-fA-F]+)\)")
ZUP_NAME = re.compile(r"^\s*DW_AT_name\s+\(03;\w+\) (.*)$")
PEER_DIE = re.compile(r"^ <\d+><([0-9a-f]+)>: Abbrev Number: \d+ \((DW_TAG_\w+)\)")
PEER_NAME = re.compile(r"^\s+<[0-9a-f]+>\s+DW_AT_name\s*: (?:\(indirect (?:line )?string, offset: (?:0x)?[0-9a-f]+\): )?(.*)$")
PEER_ADDR = re.compile(r"^\s+<[0-9a-f]+>\s+DW_AT_location\s*: .*\(DW_OP_addr: ([0-9a-f]+)\)")


def run(cmd, env=None):
    e = dict(pt.C_LOCALE)
    e.update(env or {})
    p = pt.capture(cmd, env=e, merge=True)
    return p.returncode, p.stdout


def peer_variables(text):
    """{name: DW_OP_addr} of readelf's listing."""
    out, name = {}, None
    for line in text.splitlines():
        if PEER_DIE.match(line):
            name = None
            continue
        m = PEER_NAME.match(line)
        if m:
            name = m.group(1).strip()
            continue
        m = PEER_ADDR.match(line)
        if m and name is not None:
            out[name] = int(m.group(1), 16)
    return out


def zup_variables(text):
    out, name = {}, None
    for e in D.zup_events(text):
        if e.kind == "die":
            name = None
        elif e.kind == "line":
            m = ZUP_NAME.match(e.text)
            if m:
                name = m.group(1).strip()
                continue
            m = ZUP_ADDR.match(e.text)
            if m and name is not None:
                out[name] = int(m.group(1), 16)
    return out


def peer_die_offsets(text):
    return {int(m.group(1), 16) for m in map(PEER_DIE.match, text.splitlines()) if m}


def main():
    args = pt.arguments()
    pt.require("gcc", "readelf", "objcopy", "ar")
    problems = []
    with pt.scratch(prefix="zup-dwarf-inputs-") as tmp:
        src = os.path.join(tmp, "vars.c")
        with open(src, "w") as f:
            f.write(I386_SOURCE)

        # i386: REL relocations against named symbols
        obj = os.path.join(tmp, "vars32.o")
        p = pt.capture(["gcc", "-m32", "-g", "-O1", "-c", src, "-o", obj])
        if p.returncode != 0:
            problems.append("gcc -m32 -c failed: %s" % p.stderr[-300:])
        else:
            rc, out = run([args.zup, "-dD", obj])
            want = peer_variables(pt.run(["readelf", "--debug-dump=info", obj], env=pt.C_LOCALE))
            got = zup_variables(out)
            if rc != 0 or got != want or not any(v != 0 for v in want.values()):
                problems.append("i386 object: rc %d, DW_OP_addr zup %s, readelf %s" % (rc, got, want))

        # zstd: the copy dumps as the original does
        for name, cmd in (("object", ["gcc", "-g", "-O2", "-gdwarf-5", "-c", src, "-o"]),
                          ("program", ["gcc", "-g", "-O1", "-gdwarf-4", "-Dget=main", src, "-o"])):
            plain = os.path.join(tmp, name + ".plain")
            packed = os.path.join(tmp, name + ".zstd")
            pt.capture(cmd + [plain], check=True)
            pt.capture(["objcopy", "--compress-debug-sections=zstd", plain, packed], check=True)
            if " C " not in pt.run(["readelf", "-S", "-W", packed]).replace("AC ", " C "):
                problems.append("zstd %s: objcopy made no compressed section" % name)
                continue
            rc1, out1 = run([args.zup, "-dD", plain])
            rc2, out2 = run([args.zup, "-dD", packed])
            body1 = out1.split("\n", 1)[1]
            body2 = out2.split("\n", 1)[1]
            if rc1 != 0 or rc2 != 0 or body1 != body2:
                problems.append("zstd %s: rc %d/%d, dumps differ" % (name, rc1, rc2))
            shown = D.zup_die_offsets(out2)
            want = peer_die_offsets(pt.run(["readelf", "--debug-dump=info", packed], env=pt.C_LOCALE))
            if not want or shown != want:
                problems.append("zstd %s: %d DIEs, readelf %d" % (name, len(shown), len(want)))

        # zstd and the expansion-ratio guard: .debug_str grown by a MiB of zeros packs far
        # below a hundredth of its size
        plain = os.path.join(tmp, "object.plain")
        strs = os.path.join(tmp, "str.bin")
        pt.capture(["objcopy", "--dump-section", ".debug_str=" + strs, plain], check=True)
        with open(strs, "ab") as f:
            f.write(b"\0" * (1 << 20))
        grown = os.path.join(tmp, "grown.o")
        pt.capture(["objcopy", "--update-section", ".debug_str=" + strs, plain, grown], check=True)
        bomb = os.path.join(tmp, "grown.zstd")
        pt.capture(["objcopy", "--compress-debug-sections=zstd", grown, bomb], check=True)
        _, out = run([args.zup, "-dD", bomb])
        if not re.search(r"Section \.debug_str at offset 0x[0-9A-F]+ is not loaded: unpacking it to \d+ bytes exceeds "
                         r"the accepted ratio of 100 \(KAG_DWARF_MAX_ZIP_RATIO\)", out):
            problems.append("zstd ratio guard: no refusal")
        rc, out = run([args.zup, "-dD", bomb], env={"KAG_DWARF_MAX_ZIP_RATIO": "100000"})
        rc0, ref = run([args.zup, "-dD", grown])
        if rc != 0 or "is not loaded" in out or out.split("\n", 1)[1] != ref.split("\n", 1)[1]:
            problems.append("zstd ratio 100000: rc %d, dump differs from the uncompressed one" % rc)

        # an archive: not read by -dD, and said so with a non-zero status
        lib = os.path.join(tmp, "libvars.a")
        pt.capture(["ar", "rcs", lib, os.path.join(tmp, "object.plain"), os.path.join(tmp, "vars32.o")], check=True)
        rc, out = run([args.zup, "-dD", lib])
        if rc == 0 or "DWARF: %s: unsupported input file type" % lib not in out:
            problems.append("archive: rc %d, %r" % (rc, out[-200:]))
    return pt.finish(problems, "%d problems" % len(problems))


if __name__ == "__main__":
    sys.exit(main())
