#!/usr/bin/env python3
"""A unit header of .debug_rnglists, .debug_loclists, .debug_line, .debug_str_offsets or
.debug_addr that does not fit its section is reported (section, offset, reason), the section is
withheld from libdwarf and the dump goes on: every DIE llvm-dwarfdump lists is listed, the run
ends with status 1 (the file is damaged) and nothing aborts. A location list that a split unit
names by index and whose entries run past their unit withholds .debug_loclists.dwo alike; an
expression whose length runs past its section is reported for its attribute, never as an
internal error. A location list that a DIE names by offset and that runs past its unit is
reported and not read, the section's other lists are; the headers and lists are checked as
libdwarf sees them, after an object's relocations. Inputs: the committed gcc/clang objects of
fixtures/dwarf/make-damaged-units.py, make-damaged-lists.py and make-split-loclists-hostile.py,
and two real files patched here as the faults were found:
libgcc's crtprec64.o with its range-list unit length raised from 0x13 to 0x1B, and mingw's
libgcc_s_dw2-1.dll with its .debug_rnglists pointer shifted. A location list and a range list
that a DIE names at an offset past the end of its section (gcc -O2 DWARF 4 and 5 programs built
here, two DW_FORM_sec_offset values patched) are each reported once and not read, the other DIEs
and lists are, and the run ends with status 1, as llvm-dwarfdump's. Also: a .gnu_debuglink whose
offset lies past the end of the file reads as no link."""
import os
import re
import shutil
import struct
import subprocess
import sys

import dwarf_facts as D
import peer_tools as pt

CRTPREC64 = "/usr/lib/gcc/x86_64-linux-gnu/12/crtprec64.o"
MINGW_DLLS = ["/usr/lib/gcc/i686-w64-mingw32/12-win32/libgcc_s_dw2-1.dll",
              "/usr/lib/gcc/i686-w64-mingw32/12-posix/libgcc_s_dw2-1.dll"]

# (fixture, section, offset of the unit, reason); llvm-dwarfdump-14 itself crashes on the damaged
# .debug_str_offsets, so its DIEs are taken from a copy with the length put back (0x50).
FIXTURES = [
    ("damaged-rnglists-length.o", ".debug_rnglists", 0, r"has a unit length of 0x81 bytes, but only 0x79 are left"),
    ("damaged-rnglists-version.o", ".debug_rnglists", 0, r"has version 4 \(5 expected\)"),
    ("damaged-rnglists-zeros.o", ".debug_rnglists", 0, r"has a unit length of 0x0, too short for its header"),
    ("damaged-loclists-length.o", ".debug_loclists", 0, r"has a unit length of 0x13b bytes, but only 0x133 are left"),
    ("damaged-loclists-offsets.o", ".debug_loclists", 0, r"has 65536 offset entries, more than its unit length"),
    ("damaged-loclists-offset-entry.o", ".debug_loclists", 0, r"has offset entry 2 of 0xffffffff, past the end of the unit"),
    ("damaged-line-version.o", ".debug_line", 0, r"has version 9 \(2 to 5 expected\)"),
    ("damaged-str-offsets-length.o", ".debug_str_offsets", 0, r"has a unit length of 0x58 bytes, but only 0x50"),
    ("damaged-addr-size.o", ".debug_addr", 0, r"has an address size of 3"),
    ("split-loclists-expr-length.dwo", ".debug_loclists.dwo", 0,
     r"has a location list \(offset entry 0\) that has an entry at list offset 0x5 whose expression of "
     r"0x[0-9a-f]+ bytes runs past the end of the unit"),
    ("damaged-rnglists-relocation.o", ".debug_rnglists", 0, r"has a unit length of 0x0, too short for its header"),
    ("damaged-rnglists-address-size.o", ".debug_rnglists", 0, r"has an address size of 1$"),
]
# Lists a DIE names by offset (no offset table lists them) are checked when the DIE is printed:
# the list is not read, the section's other lists are. The second fixture's section is as gcc
# wrote it until its relocations are applied.
LIST_FIXTURES = [
    ("damaged-loclist-expression.o", ".debug_loclists", 0,
     r"has a location list at offset 0x16 that has an entry at list offset 0x9 whose expression of 0xfffffff bytes "
     r"runs past the end of the unit$"),
    ("damaged-loclist-relocation.o", ".debug_loclists", 0,
     r"has a location list at offset 0x16 that has an entry at list offset 0x9 whose expression of 0xfffffff bytes "
     r"runs past the end of the unit$"),
]


def run(cmd):
    p = pt.capture(cmd, env=pt.C_LOCALE, merge=True)
    return p.returncode, p.stdout


def withheld(out, section, unread="section"):
    """The (offset, reason) of the warnings that withhold section (or that leave a list unread)."""
    return re.findall(r"^Warning: DWARF: %s: the unit at offset 0x([0-9a-f]+) (.*); the %s is not read\.$"
                      % (re.escape(section), unread), out, re.M)


def check(zup, peer, path, section, offset, reason, problems, name, peer_path=None, unread="section"):
    rc, out = run([zup, "-dD", path])
    got = withheld(out, section, unread)
    if len(got) != 1 or int(got[0][0], 16) != offset or not re.match(reason, got[0][1]):
        problems.append("%s: withholding warnings %s, expected one at 0x%x matching %r" % (name, got, offset, reason))
    others = [s for s in (".debug_rnglists", ".debug_loclists", ".debug_line", ".debug_str_offsets", ".debug_addr",
                          ".debug_loclists.dwo") if (s != section or unread != "section") and withheld(out, s)]
    if others:
        problems.append("%s: also withheld %s" % (name, others))
    if rc != 1:
        problems.append("%s: exit status %d" % (name, rc))
    if "Fatal error" in out or "cannot proceed" in out:
        problems.append("%s: the dump did not go on" % name)
    p = subprocess.run([peer, "--debug-info", peer_path or path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       encoding="utf-8", errors="replace")
    want = {e.offset for e in D.peer_events(p.stdout) if e.kind == "die"}
    shown = D.zup_die_offsets(out)
    if not want or shown != want:
        problems.append("%s: %d DIEs shown, the peer lists %d; first differences %s"
                        % (name, len(shown), len(want), sorted(shown ^ want)[:3]))


def section_offset(path, name):
    """sh_offset of the section (readelf), or None."""
    for line in pt.run(["readelf", "-S", "-W", path]).splitlines():
        f = line.replace("[ ", "[").split()
        if len(f) > 5 and f[1] == name:
            return int(f[4], 16)
    return None


def pe_section_pointer(data, wanted):
    """The file offset of PointerToRawData of the PE section with the long name wanted."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    symbols, nsyms = struct.unpack_from("<II", data, pe + 12)
    strings = symbols + 18 * nsyms
    for i in range(count):
        h = pe + 24 + optional + 40 * i
        name = data[h:h + 8].rstrip(b"\0")
        if name.startswith(b"/"):
            o = strings + int(name[1:])
            name = data[o:data.index(b"\0", o)]
        if name == wanted:
            return h + 20
    return None


def check_lists_past_end(zup, peer, fx, tmp, problems):
    """The first location list and the second range list a DIE names moved past their sections."""
    src = os.path.join(tmp, "ext.c")
    with open(src, "w") as f:
        f.write("int ext(int x) { return x * 7 % 5; }\n")
    for version in ("4", "5"):
        exe = os.path.join(tmp, "lists%s" % version)
        pt.run(["gcc", "-O2", "-g", "-gdwarf-" + version, os.path.join(fx, "lists.c"), src, "-o", exe])
        data = bytearray(open(exe, "rb").read())
        info = section_offset(exe, ".debug_info")
        text = pt.run(["readelf", "--debug-dump=info", exe], env=pt.C_LOCALE)
        loc = re.search(r"<([0-9a-f]+)>\s+DW_AT_location\s+: (0x[0-9a-f]+) \(location list\)", text)
        ranges = re.findall(r"<([0-9a-f]+)>\s+DW_AT_ranges\s+: (0x[0-9a-f]+|0)\b", text)
        name = "lists past the end, DWARF %s" % version
        if info is None or loc is None or len(ranges) < 2:
            problems.append("%s: gcc wrote no location list and two range lists" % name)
            continue
        for at, value in ((loc.group(1), loc.group(2)), ranges[1]):
            if struct.unpack_from("<I", data, info + int(at, 16))[0] != int(value, 16):
                problems.append("%s: the value at 0x%s is not 4 bytes" % (name, at))
            struct.pack_into("<I", data, info + int(at, 16), 0x100000)
        path = exe + "-damaged"
        open(path, "wb").write(bytes(data))
        rc, out = run([zup, "-dD", path])
        got = re.findall(r"^Warning: DWARF: an? (location|range) list cannot be read: (.+)$", out, re.M)
        if sorted(kind for kind, _ in got) != ["location", "range"]:
            problems.append("%s: warnings %s, expected one for a location and one for a range list" % (name, got))
        p = subprocess.run([peer, "--debug-info", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           encoding="utf-8", errors="replace")
        if rc != 1 or p.returncode != 1 or p.stdout.count("0x00100000") < 2:
            problems.append("%s: exit status %d, the peer's %d" % (name, rc, p.returncode))
        want = {e.offset for e in D.peer_events(p.stdout) if e.kind == "die"}
        if not want or D.zup_die_offsets(out) != want:
            problems.append("%s: the DIEs shown differ from the peer's" % name)


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    pt.require("readelf", "gcc")
    fx = os.path.join(args.fixtures, "dwarf")
    problems = []
    with pt.scratch(prefix="zup-damaged-") as tmp:
        for name, section, offset, reason in FIXTURES:
            path, peer_path = os.path.join(fx, name), None
            if section == ".debug_str_offsets":
                data = bytearray(open(path, "rb").read())
                at = section_offset(path, section)
                struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] - 8)
                peer_path = os.path.join(tmp, "repaired.o")
                open(peer_path, "wb").write(bytes(data))
            check(args.zup, peer, path, section, offset, reason, problems, name, peer_path)
        for name, section, offset, reason in LIST_FIXTURES:
            check(args.zup, peer, os.path.join(fx, name), section, offset, reason, problems, name, unread="list")
        check_lists_past_end(args.zup, peer, fx, tmp, problems)

    # An expression length past the end of .debug_info.dwo: the attribute is named, the rest goes on.
    rc, out = run([args.zup, "-dD", os.path.join(fx, "split-exprloc-length.dwo")])
    if rc != 1 or "internal error" in out or not re.search(
            r"^DWARF: Invalid DW_AT_call_value/DW_FORM_exprloc attribute: DW_DLE_ATTR_OUTSIDE_SECTION", out, re.M):
        problems.append("split-exprloc-length.dwo: rc %d, output %r" % (rc, out[-300:]))

    # A .gnu_debuglink past the end of the file: no link name, the search ends as for none.
    rc, out = run([args.zup, "-dD", os.path.join(fx, "debuglink-past-end.exe")])
    if rc != 0 or "debuglink-past-end.exe: no DWARF file found" not in out or "Looking for GNU DWARF file at \"/" in out.replace(
            "/usr/lib/debug/.build-id/", ""):
        problems.append("debuglink-past-end: rc %d, output %r" % (rc, out[-300:]))

    real = 0
    with pt.scratch(prefix="zup-damaged-") as tmp:
        if os.path.exists(CRTPREC64) and section_offset(CRTPREC64, ".debug_rnglists") == 0x141:
            data = bytearray(open(CRTPREC64, "rb").read())
            if data[0x141] == 0x13:
                data[0x141] = 0x1B
                path = os.path.join(tmp, "crtprec64.o")
                open(path, "wb").write(bytes(data))
                check(args.zup, peer, path, ".debug_rnglists", 0,
                      r"has a unit length of 0x1b bytes, but only 0x13 are left in the section", problems,
                      "crtprec64.o")
                real += 1
        for dll in MINGW_DLLS:
            if not os.path.exists(dll):
                continue
            data = bytearray(open(dll, "rb").read())
            at = pe_section_pointer(data, b".debug_rnglists")
            if at is None:
                continue
            struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] + 0x10)
            path = os.path.join(tmp, "libgcc_s_dw2-1.dll")
            open(path, "wb").write(bytes(data))
            check(args.zup, peer, path, ".debug_rnglists", 0, r"has a unit length of 0x[0-9a-f]+ bytes, but only",
                  problems, "libgcc_s_dw2-1.dll")
            real += 1
            break
    if real == 0:
        print("neither crtprec64.o nor libgcc_s_dw2-1.dll is installed: the real files were not tried")
    return pt.finish(problems, "%d fixtures, %d real files, %d problems" % (len(FIXTURES) + len(LIST_FIXTURES) + 4, real, len(problems)))


if __name__ == "__main__":
    sys.exit(main())
