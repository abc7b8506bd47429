#!/usr/bin/env python3
"""Peer check of the DWARF printer on libraries built now from the small multi-file C and C++
sources in tests/fixtures/dwarf/multi by gcc and clang: DWARF 4 and 5, -O0 and -O2, split DWARF
(the skeleton side) and type units. Facts taken from `zup -dD` and from llvm-dwarfdump
(--debug-info --debug-types --debug-line --show-form) and compared: the units of each section,
the DIE offsets and tags, the file names of DW_AT_decl_file and DW_AT_call_file and the values of
DW_AT_decl_line and DW_AT_call_line (implicit constants among them), the file name,
address and line of every line row, the entry count, address ranges and operations of every location list,
the ranges of every DW_AT_ranges, and DW_AT_dwo_name of skeleton units. Also relocatable objects of
clang for RISC-V, eBPF, MSP430, Hexagon and Lanai, whose debug sections need their relocations. The same facts are
compared on the committed DWARF fixtures that the expected command-line outputs show."""
import collections
import concurrent.futures
import os
import re
import sys

import dwarf_facts as D
import peer_tools as pt

C_SOURCES = ["rect.c", "sum.c"]
CXX_SOURCES = ["shapes.cpp", "fill.cpp"]


def builds():
    out = []
    for cc in ("gcc", "clang"):
        cxx = "g++" if cc == "gcc" else "clang++"
        for v in ("4", "5"):
            for o in ("0", "2"):
                out.append(("c-%s-dw%s-O%s" % (cc, v, o), cc, C_SOURCES, ["-gdwarf-" + v, "-O" + o]))
            out.append(("cxx-%s-dw%s-O2" % (cc, v), cxx, CXX_SOURCES, ["-gdwarf-" + v, "-O2"]))
        out.append(("c-%s-split5" % cc, cc, C_SOURCES, ["-gdwarf-5", "-O2", "-gsplit-dwarf"]))
        out.append(("cxx-%s-types5" % cc, cxx, CXX_SOURCES, ["-gdwarf-5", "-O0", "-fdebug-types-section"]))
    out.append(("c-gcc-split4", "gcc", C_SOURCES, ["-gdwarf-4", "-O2", "-gsplit-dwarf"]))
    out.append(("cxx-gcc-types4", "g++", CXX_SOURCES, ["-gdwarf-4", "-O0", "-fdebug-types-section"]))
    # RISC-V objects: line advances, list lengths and high_pc are differences of two labels, each
    # left to the linker as a pair of relocations (R_RISCV_ADD*/SUB*, SET6/SUB6).
    for v in ("4", "5"):
        for o in ("0", "2"):
            out.append(("c-clang-riscv64-dw%s-O%s" % (v, o), "clang", ["rect.c"],
                        ["--target=riscv64-linux-gnu", "-c", "-gdwarf-" + v, "-O" + o]))
    # Objects of machines whose debug sections hold their own absolute relocation types: eBPF
    # (R_BPF_64_ABS32/ABS64, REL, both byte orders), MSP430 (2-byte addresses), Hexagon, Lanai.
    for target in ("bpfel", "bpfeb", "msp430", "hexagon-linux-musl", "lanai"):
        for v in ("4", "5"):
            out.append(("c-clang-%s-dw%s-O2" % (target.split("-")[0], v), "clang", ["rect.c"],
                        ["--target=" + target, "-c", "-gdwarf-" + v, "-O2"]))
    return out


# The committed fixtures whose expected outputs record these facts, and the file the peer reads
# when the DWARF lives in another file.
FIXTURES = {"gcc-dw4.exe": None, "gcc-dw5.exe": None, "clang-dw5.exe": None, "gcc-dw4.o": None, "gcc-dw5.o": None,
            "clang-dw4.o": None, "gcc-types.exe": None, "gcc-gz.exe": None, "gcc-zdebug.exe": None,
            "macho-x86_64.o": None, "macho-arm64.o": None, "mingw.exe": None, "dwz-one.exe": None,
            "obj-i386-linux-gnu.o": None, "obj-armv7-linux-gnueabihf.o": None, "obj-aarch64-linux-gnu.o": None,
            "obj-powerpc-linux-gnu.o": None, "obj-powerpc64-linux-gnu.o": None, "obj-mips64el-linux-gnuabi64.o": None,
            "obj-riscv64-linux-gnu.o": None,
            "stripped.exe": "stripped.debug", "mingw-stripped.exe": "mingw-stripped.debug",
            "macho-exe": "macho-exe.dSYM/Contents/Resources/DWARF/macho-exe"}


def base(name):
    return name.replace("\\", "/").rsplit("/", 1)[-1]


def ops(text):
    """The operation names of a location description, nested ones (DW_OP_entry_value) in place."""
    return tuple(re.findall(r"DW_OP_\w+", text))


def new_facts():
    return {"units": collections.Counter(), "dies": {}, "files": {}, "rows": [], "locs": {}, "ranges": {},
            "dwo": []}


FILE_ATTRIBUTES = ("DW_AT_decl_file", "DW_AT_call_file")
LINE_ATTRIBUTES = ("DW_AT_decl_line", "DW_AT_call_line")
DWO_ATTRIBUTES = ("DW_AT_dwo_name", "DW_AT_GNU_dwo_name")


def note_attribute(f, die, name, value, side):
    """Files the fact of one attribute of a DIE; side is the Texts of the printer that wrote it.
    Answers the list that the lines after the attribute add to (ranges, a location list), or None."""
    if name in FILE_ATTRIBUTES:
        f["files"][(die, name)] = side.file_name(value)
    elif name in LINE_ATTRIBUTES:
        f["files"][(die, name)] = side.line(value)
    elif name == "DW_AT_ranges":
        return f["ranges"].setdefault(die, [])
    elif name in DWO_ATTRIBUTES:
        f["dwo"].append(side.dwo_name(value))
    elif side.is_loclist(value):
        return f["locs"].setdefault((die, name), [])
    return None


# How one printer writes the values note_attribute files.
Texts = collections.namedtuple("Texts", "file_name line dwo_name is_loclist")


def matched_base(pattern, value, otherwise):
    m = re.match(pattern, value)
    return base(m.group(1)) if m else otherwise


ZUP_TEXTS = Texts(file_name=lambda v: matched_base(r"^0x[0-9a-f]+ ?(.*)$", v, "?"),
                  line=lambda v: v,
                  dwo_name=lambda v: v,
                  is_loclist=lambda v: v.startswith("[loclist with "))
PEER_TEXTS = Texts(file_name=lambda v: matched_base(r'^"(.*)"\)$', v, ""),
                   line=lambda v: v.rstrip(")"),
                   dwo_name=lambda v: re.sub(r'^"(.*)"\)$', r"\1", v),
                   is_loclist=lambda v: re.search(r"(^|loclist = )0x[0-9a-f]+: $", v) is not None)


def zup_facts(text):
    f = new_facts()
    section = ".debug_info"
    die = None
    last_attr = None
    for e in D.zup_events(text):
        if e.kind == "section":
            section = e.text
            continue
        if e.kind == "unit":
            f["units"][section] += 1
            continue
        if e.kind == "die":
            die = (section, e.offset)
            f["dies"][die] = e.text
            last_attr = None
            continue
        line = e.text
        m = re.match(r"^\t\t\t#(\d+)\s*: \[0x([0-9a-f]+) -> 0x([0-9a-f]+)\](.*)$", line)
        if m and last_attr is not None:
            last_attr.append((int(m.group(2), 16), int(m.group(3), 16)) + ops(m.group(4)))
            continue
        m = re.match(r"^(?:DWARF: .*?)?\s*(DW_AT_\w+)\s+\([0-9A-F]+;\w+\) ?(.*)$", line)
        if m and die is not None:
            last_attr = note_attribute(f, die, m.group(1), m.group(2), ZUP_TEXTS)
            continue
        m = re.match(r"^Line info entry #\s*\d+: ea: ([0-9A-F]+), fileno: \d+, lineno: (\d+) \((.*):\d+\)$", line)
        if m:
            f["rows"].append((int(m.group(1), 16), int(m.group(2)), base(m.group(3))))
    return f


def peer_facts(text):
    f = new_facts()
    section = None
    die = None
    attr = None
    files = {}
    pending_file = None
    for e in D.peer_events(text, unit=r"(Compile|Type|Skeleton|Partial) Unit:"):
        if e.kind == "section":
            section = e.text
            die = attr = None
            continue
        line = e.text
        if section in (".debug_info", ".debug_types"):
            if e.kind == "unit":
                f["units"][section] += 1
                continue
            if e.kind == "die":
                die = (section, e.offset)
                f["dies"][die] = e.text
                attr = None
                continue
            if e.kind == "null":
                die = attr = None
                continue
            m = re.match(r"^\s+(DW_AT_\w+) \[(DW_FORM_\w+)\]\s+\((.*)$", line)
            if m and die is not None:
                attr = note_attribute(f, die, m.group(1), m.group(3), PEER_TEXTS)
                continue
            m = re.match(r"^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\)(.*)$", line)
            if m and attr is not None:
                # An operation the peer cannot decode ends its list there.
                cut = "<decoding error>" in m.group(3)
                attr.append((int(m.group(1), 16), int(m.group(2), 16)) + ops(m.group(3)) + (("...",) if cut else ()))
                continue
        elif section == ".debug_line":
            if line.startswith("debug_line["):
                files = {}
                continue
            m = re.match(r"^file_names\[\s*(\d+)\]:", line)
            if m:
                pending_file = int(m.group(1))
                continue
            m = re.match(r'^\s+name: "(.*)"$', line)
            if m and pending_file is not None:
                files[pending_file] = base(m.group(1))
                pending_file = None
                continue
            m = re.match(r"^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+(\d+)\s", line)
            if m:
                f["rows"].append((int(m.group(1), 16), int(m.group(2)), files.get(int(m.group(3)), "")))
    return f


def compare(z, p):
    problems = []
    if z["units"] != p["units"]:
        problems.append("units %s, peer %s" % (dict(z["units"]), dict(p["units"])))
    if z["dies"] != p["dies"]:
        diff = sorted(set(z["dies"].items()) ^ set(p["dies"].items()))
        problems.append("DIEs differ (%d, peer %d): %s" % (len(z["dies"]), len(p["dies"]), diff[:6]))
    for key in sorted(set(z["files"]) | set(p["files"])):
        if z["files"].get(key) != p["files"].get(key):
            problems.append("%s of DIE %s: %r, peer %r" % (key[1], key[0], z["files"].get(key), p["files"].get(key)))
    if sorted(z["rows"]) != sorted(p["rows"]):
        a, b = collections.Counter(z["rows"]), collections.Counter(p["rows"])
        problems.append("line rows: %d, peer %d; only here %s; only in peer %s" % (
            len(z["rows"]), len(p["rows"]), sorted(a - b)[:3], sorted(b - a)[:3]))
    def same_entry(a, b):
        if b and b[-1] == "...":
            return a[:len(b) - 1] == b[:-1]
        return a == b

    def same_list(a, b):
        return a is not None and b is not None and len(a) == len(b) and all(map(same_entry, a, b))

    for key in sorted(set(z["locs"]) | set(p["locs"])):
        if not same_list(z["locs"].get(key), p["locs"].get(key)):
            problems.append("%s of DIE %s: %s, peer %s" % (key[1], key[0], z["locs"].get(key), p["locs"].get(key)))
    for key in sorted(set(z["ranges"]) | set(p["ranges"])):
        if z["ranges"].get(key) != p["ranges"].get(key):
            problems.append("DW_AT_ranges of DIE %s: %s, peer %s" % (key, z["ranges"].get(key), p["ranges"].get(key)))
    if z["dwo"] != p["dwo"]:
        problems.append("dwo names %s, peer %s" % (z["dwo"], p["dwo"]))
    return problems


def main():
    args = pt.arguments()
    pt.require("gcc", "g++", "clang", "clang++")
    peer = D.dwarfdump()
    src = os.path.join(os.path.abspath(args.fixtures), "dwarf", "multi")
    failures = 0
    with pt.scratch() as tmp:
        def build(b):
            name, cc, sources, flags = b
            out = os.path.join(tmp, name + (".o" if "-c" in flags else ".so"))
            link = [] if "-c" in flags else ["-shared"]
            r = pt.capture([cc] + link + ["-fPIC", "-g"] + flags + [os.path.join(src, s) for s in sources]
                           + ["-o", out], cwd=tmp)
            return name, out, r.returncode, r.stderr

        def check(b):
            name, out, rc, err = build(b)
            if rc != 0:
                return name, ["build failed: %s" % err.strip()[:200]], None
            z = zup_facts(pt.run([args.zup, "-dD", out], env=pt.C_LOCALE))
            p = peer_facts(pt.run([peer, "--debug-info", "--debug-types", "--debug-line", "--show-form", out],
                                 env=pt.C_LOCALE))
            problems = compare(z, p)
            if not z["dies"]:
                problems.append("no DIEs printed")
            return name, problems, z

        def check_fixture(name):
            path = os.path.join(os.path.abspath(args.fixtures), "dwarf", name)
            z = zup_facts(pt.run([args.zup, "-dD", path], env=pt.C_LOCALE))
            peer_path = os.path.join(os.path.dirname(path), FIXTURES[name] or name)
            p = peer_facts(pt.run([peer, "--debug-info", "--debug-types", "--debug-line", "--show-form", peer_path],
                                 env=pt.C_LOCALE))
            return name, compare(z, p), z

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(check, builds())) + list(pool.map(check_fixture, sorted(FIXTURES)))
    for name, problems, z in results:
        if problems:
            failures += 1
            print("%s:\n  %s" % (name, "\n  ".join(problems[:10])))
        else:
            print("%s: %s units, %d DIEs, %d file and line attributes, %d line rows, %d location lists, %d range lists agree" % (
                name, sum(z["units"].values()), len(z["dies"]), len(z["files"]), len(z["rows"]), len(z["locs"]),
                len(z["ranges"])))
    return pt.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
