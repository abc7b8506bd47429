#!/usr/bin/env python3
"""Mach header, load commands, segments and sections of the Mach-O test files, as zup and
llvm-objdump --macho --private-headers see them, compared value for value; and the slices
zup -x writes from a fat file against llvm-lipo -thin."""
import os
import re
import sys

import peer_tools as pt

FILES = ["obj-x86_64.o", "obj-arm64.o", "obj-arm64e.o", "obj-i386.o", "obj-armv7.o", "obj-arm64_32.o",
         "exe-x86_64", "exe-arm64", "lib1-x86_64.dylib", "lib1-arm64.dylib", "bundle-x86_64.bundle",
         "bundle-arm64.bundle", "thread-x86_64", "thin-ppc-be.o"]
FAT = ["fat-exe", "fat-obj3"]

# Keys whose first value token is compared; zup's spelled-out names map onto the peer's.
KEYS = {"cmd", "cmdsize", "segname", "vmaddr", "vmsize", "fileoff", "filesize", "maxprot", "initprot",
        "nsects", "sectname", "addr", "size", "offset", "align", "reloff", "nreloc", "symoff", "nsyms",
        "stroff", "strsize", "ilocalsym", "nlocalsym", "iextdefsym", "nextdefsym", "iundefsym", "nundefsym",
        "tocoff", "ntoc", "modtaboff", "nmodtab", "extrefsymoff", "nextrefsyms", "indirectsymoff",
        "nindirectsyms", "extreloff", "nextrel", "locreloff", "nlocrel", "name", "uuid", "dataoff",
        "datasize", "entryoff", "stacksize", "ntools", "rebase_off", "rebase_size", "bind_off", "bind_size",
        "weak_bind_off", "weak_bind_size", "lazy_bind_off", "lazy_bind_size", "export_off", "export_size",
        "cryptoff", "cryptsize", "cryptid"}
RENAME = {"data offset": "dataoff", "data size": "datasize", "rebase info offset": "rebase_off",
          "rebase info size": "rebase_size", "binding info offset": "bind_off", "binding info size": "bind_size",
          "weak binding info offset": "weak_bind_off", "weak binding info size": "weak_bind_size",
          "lazy binding info offset": "lazy_bind_off", "lazy binding info size": "lazy_bind_size",
          "export info offset": "export_off", "export info size": "export_size", "crypt offset": "cryptoff",
          "crypt size": "cryptsize", "encryption": "cryptid"}
# Kinds zup lists as unknown commands, by the peer's name.
UNKNOWN_KINDS = {"LC_LINKER_OPTION": 45, "LC_LINKER_OPTIMIZATION_HINT": 46, "LC_NOTE": 49, "LC_PREPAGE": 10}
LINE = re.compile(r"^\s*([a-z_]+(?: [a-z]+){0,3}) (\S+)")


def norm(key, value):
    value = value.strip("{}")
    m = re.match(r"^(\d+)\(0x[0-9A-Fa-f]+\)$", value)
    if m:
        value = m.group(1)
    if key == "uuid":
        value = value.upper()
    if key == "cmd":
        m = re.match(r"^0x[0-9A-F]{8}\((\d+)\)$", value)
        if m:
            value = m.group(1)
        elif value in UNKNOWN_KINDS:
            value = str(UNKNOWN_KINDS[value])
    return value


def blocks(text):
    """{load command index: {key: [values]}} and the header words."""
    out, cur, header = {}, None, None
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("      magic"):
            header = lines[i + 1]
            continue
        m = re.match(r"^Load command (\d+)$", line)
        if m:
            cur = out.setdefault(int(m.group(1)), {})
            continue
        if cur is None or line.startswith("Section"):
            continue
        m = LINE.match(line)
        if not m:
            continue
        key = RENAME.get(m.group(1), m.group(1))
        if key not in KEYS:
            continue
        cur.setdefault(key, []).append(norm(key, m.group(2)))
    return header, out


def run(cmd):
    return pt.run(cmd, merge=True)


def slice_text(text, index):
    """The part of a fat dump that belongs to slice index."""
    parts = re.split(r"\n============== MACHO OBJECT AT ", text)
    return parts[index + 1] if index + 1 < len(parts) else ""


def compare(label, zup_text, peer_text, errors):
    zh, zb = blocks(zup_text)
    ph, pb = blocks(peer_text)
    if not pb:
        errors.append("%s: the peer printed no load commands" % label)
        return
    if zh is None or ph is None:
        errors.append("%s: a Mach header is missing" % label)
        return
    # zup's columns are fixed from the end of the type name on (a subtype name may hold a blank;
    # an eight-character type name pushes the columns one place on); the peer's are
    # blank-separated with a capabilities column. Subtype names are spelled differently; only
    # ALL is compared.
    m = re.match(r"^(.{11}) *\S+", zh)
    e = m.end() if m else 19
    zrest = zh[e + 22:].split()
    zfacts = [zh[0:11].strip(), zh[11:e].strip(), zh[e:e + 11].strip(), zh[e + 11:e + 22].strip()] + zrest[:2]
    zflags = sorted(zrest[2:])
    p = ph.split()
    pfacts = [p[0], p[1], p[2], p[4], p[5], p[6]]
    pflags = sorted(p[7:])
    if zh[11:12] != " ":
        errors.append("%s: the type column touches the magic: %r" % (label, zh[:20]))
    if zfacts[2] != "ALL" or pfacts[2] != "ALL":
        zfacts[2] = pfacts[2] = "-"
    if zfacts != pfacts:
        errors.append("%s: header %s != %s" % (label, zfacts, pfacts))
    if zflags != pflags:
        errors.append("%s: header flags %s != %s" % (label, zflags, pflags))
    if sorted(zb) != sorted(pb):
        errors.append("%s: load commands %s != %s" % (label, sorted(zb), sorted(pb)))
    for n in sorted(pb):
        z, p = zb.get(n, {}), pb[n]
        for key in sorted(set(z) & set(p)):
            if z[key] != p[key]:
                errors.append("%s: load command %d %s: zup %s, peer %s" % (label, n, key, z[key], p[key]))
        for key in ("cmd", "cmdsize"):
            if key not in z or key not in p:
                errors.append("%s: load command %d lacks %s" % (label, n, key))


def main():
    args = pt.arguments()
    fx = os.path.abspath(os.path.join(args.fixtures, "macho"))
    args.zup = os.path.abspath(args.zup)
    objdump, lipo = pt.require("llvm-objdump", "llvm-lipo")
    probe = run([args.zup, os.path.join(fx, FILES[0])])
    if "driver not built yet" in probe:
        print("skipped: the command-line driver is not built yet")
        return pt.SKIP
    errors = []
    for name in FILES:
        path = os.path.join(fx, name)
        compare(name, run([args.zup, path]), run([objdump, "--macho", "--private-headers", path]), errors)
    for name in FAT:
        path = os.path.join(fx, name)
        zup_text = run([args.zup, path])
        peer = run([objdump, "--macho", "--private-headers", "--universal-headers", path])
        archs = re.findall(r"^architecture (\S+)", peer, re.M)
        for i, arch in enumerate(archs):
            one = run([objdump, "--macho", "--private-headers", "--arch=" + arch, path])
            compare("%s[%s]" % (name, arch), slice_text(zup_text, i), one, errors)
        with pt.scratch() as tmp:
            pt.capture([args.zup, "-x", path], cwd=tmp)
            for i, arch in enumerate(archs):
                want = os.path.join(tmp, "want-%d" % i)
                pt.capture([lipo, path, "-thin", arch, "-output", want], check=True)
                got = os.path.join(tmp, "file_%d" % i)
                if not os.path.exists(got) or open(got, "rb").read() != open(want, "rb").read():
                    errors.append("%s: slice %d (%s) differs from llvm-lipo -thin" % (name, i, arch))
    return pt.finish(errors, "%d files compared, %d differences" % (len(FILES) + len(FAT), len(errors)))


if __name__ == "__main__":
    sys.exit(main())
