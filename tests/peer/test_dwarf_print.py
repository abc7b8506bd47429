#!/usr/bin/env python3
"""Peer check of what the DWARF printer prints inside attribute values and line rows, on files
built now by gcc, clang and the GNU assembler:
- the paths of line rows of builds made with -fdebug-prefix-map=DIR=. (a relative compilation
  directory), against the file names llvm-dwarfdump gives DW_AT_decl_file (no backslash, the
  directory not put twice);
- the DWARF 5 and GNU expression operations of gcc -O2 code (entry values, implicit pointers,
  typed constants, registers and dereferences, conversions, parameter references) and clang's
  DW_OP_addrx, operand for operand against readelf (DW_OP_addrx's address against
  llvm-dwarfdump's .debug_addr);
- .dwo files of gcc and clang read on their own: location-list entries and range lists as
  stored (kinds, indices, offsets) against llvm-dwarfdump, addrx attributes keep their index,
  one warning on a line of its own;
- block-form locations (as the Go linker writes them) print one expression; expression-form
  DW_OP_GNU_implicit_pointer, DW_OP_GNU_convert, DW_OP_GNU_reinterpret and
  DW_OP_GNU_variable_value are decoded with readelf's operands; names, strings and file names
  holding control bytes print in the caret notation readelf gives symbol names, with no control
  byte left in the output."""
import collections
import os
import re
import shutil
import sys

import dwarf_facts as D
import peer_tools as pt

MULTI_C = ["rect.c", "sum.c"]
MULTI_CXX = ["shapes.cpp", "fill.cpp"]
OPS = ["calls.c", "values.c"]

# ---------------------------------------------------------------------------------------------
# Line-row paths


def zup_units(text):
    """Per unit (in order): {DIE offset: decl_file number}, [(file number, row path)]."""
    units = []
    die = None
    for e in D.zup_events(text):
        if e.kind == "unit":
            units.append(({}, []))
            continue
        if e.kind == "die":
            die = e.offset
            continue
        if not units:
            continue
        m = re.match(r"^\s*DW_AT_decl_file\s+\(3A;\w+\) 0x([0-9a-f]+)", e.text)
        if m and die is not None:
            units[-1][0][die] = int(m.group(1), 16)
            continue
        m = re.match(r"^Line info entry #\s*\d+: ea: [0-9A-F]+, fileno: (\d+), lineno: \d+ \((.*):\d+\)$", e.text)
        if m:
            units[-1][1].append((int(m.group(1)), m.group(2)))
    return units


def peer_decl_files(text):
    """{DIE offset: the path llvm-dwarfdump gives its DW_AT_decl_file}."""
    out = {}
    for e in D.peer_events(text, unit=r"\w+ Unit:"):
        if e.kind == "line" and e.offset is not None:
            m = re.match(r'^\s+DW_AT_decl_file\s+\("(.*)"\)$', e.text)
            if m:
                out[e.offset] = m.group(1)
    return out


def check_paths(zup, peer, tmp, src):
    problems, checked = [], 0
    work = os.path.join(tmp, "paths")
    shutil.copytree(src, work)
    for cc, sources, flags in [("gcc", MULTI_C, ["-gdwarf-4"]), ("gcc", MULTI_C, ["-gdwarf-5"]),
                               ("clang", MULTI_C, ["-gdwarf-4"]), ("clang", MULTI_C, ["-gdwarf-5"]),
                               ("g++", MULTI_CXX, ["-gdwarf-5"]), ("clang++", MULTI_CXX, ["-gdwarf-5"]),
                               ("gcc", MULTI_C, ["-gdwarf-5", "-fdebug-prefix-map=%s=rel/dir" % work])]:
        name = "%s %s" % (cc, " ".join(flags))
        if not any("prefix" in f for f in flags):
            flags = flags + ["-fdebug-prefix-map=%s=." % work]
        out = os.path.join(tmp, "paths-%d.so" % checked)
        r = pt.capture([cc, "-shared", "-fPIC", "-O1", "-g"] + flags + sources + ["-o", out], cwd=work)
        if r.returncode != 0:
            problems.append("%s: build failed: %s" % (name, r.stderr.strip()[:200]))
            continue
        checked += 1
        decl = peer_decl_files(pt.run([peer, "--debug-info", out], env=pt.C_LOCALE))
        rows = compared = 0
        for dies, unit_rows in zup_units(pt.run([zup, "-dD", out], env=pt.C_LOCALE)):
            # The file each number names in this unit, as the peer writes it.
            names = {}
            for off, number in dies.items():
                if off in decl:
                    names.setdefault(number, decl[off])
            for number, path in unit_rows:
                rows += 1
                if "\\" in path:
                    problems.append("%s: row path %r holds a backslash" % (name, path))
                    break
                if number in names:
                    compared += 1
                    if path != names[number]:
                        problems.append("%s: row path %r, peer %r" % (name, path, names[number]))
                        break
        if compared == 0:
            problems.append("%s: no row path compared (%d rows)" % (name, rows))
        else:
            print("paths %s: %d of %d row paths agree" % (name, compared, rows))
    return problems


# ---------------------------------------------------------------------------------------------
# Expression operations

KINDS = r"(?:GNU_)?(?:implicit_pointer|convert|reinterpret|const_type|regval_type|deref_type|xderef_type|" \
        r"parameter_ref|variable_value|addrx|constx|addr_index|const_index)"
ZUP_OP = re.compile(r"\((DW_OP_%s)((?: [^()]*)?)\)" % KINDS)
PEER_OP = re.compile(r"(DW_OP_%s):? ((?:<0x[0-9a-f]+>|<\d+>|\d+ byte block:(?: [0-9a-f]+)*|-?\d+|\([a-z0-9]+\)| )*)"
                     % KINDS)


def zup_operations(text):
    """Counter of (operation, operands), and the addresses DW_OP_addrx resolved {index: address}."""
    ops, addresses = collections.Counter(), {}
    for name, rest in ZUP_OP.findall(text):
        m = re.match(r"^ (\d+) address 0x([0-9a-f]+)$", rest)
        if m:
            addresses[int(m.group(1))] = int(m.group(2), 16)
            rest = " " + m.group(1)
        m = re.match(r"^ (0x[0-9a-f]+) (0x[0-9a-f]+) contents 0x([0-9a-f]*)$", rest)
        if "unknown" in rest:
            fact = ("unknown",)
        elif m:
            fact = (int(m.group(1), 16), int(m.group(2), 16), m.group(3))
        else:
            fact = tuple(int(t, 0) for t in re.findall(r"-?0x[0-9a-f]+|-?\d+", rest))
        ops[(name, fact)] += 1
    return ops, addresses


def peer_operations(text):
    ops = collections.Counter()
    for name, rest in PEER_OP.findall(text):
        rest = re.sub(r"\([a-z0-9]+\)", "", rest)  # register names
        m = re.match(r"^\s*<(0x[0-9a-f]+)>\s+(\d+) byte block:((?: [0-9a-f]+)*)", rest)
        if m:
            fact = (int(m.group(1), 16), int(m.group(2)), "".join("%02x" % int(b, 16) for b in m.group(3).split()))
        else:
            fact = tuple(int(t, 16 if t.startswith("0x") else 10)
                         for t in re.findall(r"0x[0-9a-f]+|-?\d+", rest))
        ops[(name, fact)] += 1
    return ops


def check_operations(zup, peer, readelf, tmp, src):
    problems = []
    seen = collections.Counter()
    for cc, flags in [("gcc", ["-gdwarf-5"]), ("gcc", ["-gdwarf-4"]), ("clang", ["-gdwarf-5"])]:
        before = len(problems)
        name = "%s %s" % (cc, " ".join(flags))
        out = os.path.join(tmp, "ops-%s%s.so" % (cc, flags[0]))
        r = pt.capture([cc, "-shared", "-fPIC", "-O2", "-g"] + flags + [os.path.join(src, s) for s in OPS]
                       + ["-o", out], cwd=tmp)
        if r.returncode != 0:
            problems.append("%s: build failed: %s" % (name, r.stderr.strip()[:200]))
            continue
        mine, addresses = zup_operations(pt.run([zup, "-dD", out], env=pt.C_LOCALE))
        theirs = peer_operations(pt.run([readelf, "--debug-dump=info,loc", out], env=pt.C_LOCALE))
        # readelf gives DW_OP_convert of .debug_loclists the type's offset in the unit where it
        # gives the others the section offset (as zup does): that one is llvm-dwarfdump's.
        del_keys = [k for k in theirs if k[0] == "DW_OP_convert"]
        for k in del_keys:
            del theirs[k]
        for t in re.findall(r"DW_OP_convert \((0x[0-9a-f]+)\)", pt.run([peer, "--debug-info", out], env=pt.C_LOCALE)):
            theirs[("DW_OP_convert", (int(t, 16),))] += 1
        if mine != theirs:
            problems.append("%s: operations only here %s; only in readelf %s" % (
                name, sorted(mine - theirs)[:4], sorted(theirs - mine)[:4]))
        if not mine:
            problems.append("%s: no operation of interest printed" % name)
        if addresses:
            table = re.findall(r"0x([0-9a-f]{16})", pt.run([peer, "--debug-addr", out], env=pt.C_LOCALE))
            for index, address in addresses.items():
                if index >= len(table) or int(table[index], 16) != address:
                    problems.append("%s: DW_OP_addrx %d at 0x%x, peer's .debug_addr %s" % (
                        name, index, address, table[:4]))
        seen.update(n for n, _ in mine)
        if len(problems) == before:
            print("operations %s: %d (%d kinds) agree with readelf, %d addrx addresses" % (
                name, sum(mine.values()), len(set(n for n, _ in mine)), len(addresses)))
    wanted = {"DW_OP_implicit_pointer", "DW_OP_GNU_implicit_pointer", "DW_OP_convert", "DW_OP_GNU_convert",
              "DW_OP_const_type", "DW_OP_GNU_const_type", "DW_OP_regval_type", "DW_OP_deref_type",
              "DW_OP_GNU_parameter_ref", "DW_OP_addrx"}
    if not wanted <= set(seen):
        problems.append("operations never seen: %s" % sorted(wanted - set(seen)))
    return problems


# ---------------------------------------------------------------------------------------------
# Split units read on their own

ZUP_ENTRY = re.compile(r"^\t\t\t#\d+\s*: \[(base_addressx|startx_endx|startx_length|offset_pair) (0x[0-9a-f]+)"
                       r"(?:, (0x[0-9a-f]+))?\]")


def zup_split_facts(text):
    """Per DIE: the location lists and range lists as stored, the addrx indices of attributes and
    operations; the warning lines; attribute lines a message was glued to."""
    f = {"locs": {}, "ranges": {}, "addrx": {}, "ops": collections.Counter(), "warnings": 0, "glued": 0}
    current = None
    die = None
    for e in D.zup_events(text):
        line = e.text
        if e.kind == "die":
            die, current = e.offset, None
            continue
        if e.kind != "line":
            continue
        if line.startswith("Warning: DWARF:"):
            f["warnings"] += 1
            continue
        if re.match(r"^\S.*\S\s+DW_AT_", line) and not line.lstrip().startswith("DW_AT_"):
            f["glued"] += 1
        m = ZUP_ENTRY.match(line)
        if m and current is not None:
            current.append((m.group(1),) + tuple(int(v, 16) for v in m.group(2, 3) if v is not None))
            continue
        m = re.match(r"^\s*(DW_AT_\w+)\s+\([0-9A-F]+;(\w+)\) ?(.*)$", line)
        if m and die is not None:
            name, value = m.group(1), m.group(3)
            current = None
            if "[loclist with" in value:
                current = f["locs"].setdefault((die, name), [])
            elif "[rangelist with" in value:
                current = f["ranges"].setdefault(die, [])
            a = re.match(r"^<\.debug_addr index (\d+)>$", value)
            if a:
                f["addrx"][(die, name)] = int(a.group(1))
            for op, index in re.findall(r"\((DW_OP_(?:GNU_)?addr(?:x|_index)) (\d+)\)", value):
                f["ops"][(op, int(index))] += 1
    return f


def peer_split_facts(info, rnglists):
    f = {"locs": {}, "ranges": {}, "addrx": {}, "ops": collections.Counter()}
    current = None
    for e in D.peer_events(info, unit=r"\w+ Unit:"):
        if e.kind != "line" or e.offset is None:
            current = None
            continue
        line = e.text
        m = re.match(r"^\s+DW_LLE_(base_addressx|startx_endx|startx_length|offset_pair)\s+\((0x[0-9a-f]+)"
                     r"(?:, (0x[0-9a-f]+))?\)", line)
        if m and current is not None:
            current.append((m.group(1),) + tuple(int(v, 16) for v in m.group(2, 3) if v is not None))
            continue
        m = re.match(r"^\s+(DW_AT_\w+)\s+\((.*)$", line)
        if m:
            name, value = m.groups()
            current = None
            if re.search(r"(^|loclist = )0x[0-9a-f]+: $", value):
                current = f["locs"].setdefault((e.offset, name), [])
            a = re.match(r"^indexed \(([0-9a-f]+)\) address = <unresolved>\)$", value)
            if a:
                f["addrx"][(e.offset, name)] = int(a.group(1), 16)
            r = re.match(r"^indexed \((0x[0-9a-f]+)\) rangelist = ", value)
            if r and name == "DW_AT_ranges":
                f["ranges"][e.offset] = int(r.group(1), 16)
            for op, index in re.findall(r"(DW_OP_(?:GNU_)?addr(?:x|_index)) (0x[0-9a-f]+)", value):
                f["ops"][(op, int(index, 16))] += 1
    # The range lists by index: the offsets table, then the entries from each list's offset.
    offsets, entries = [], {}
    for line in rnglists.splitlines():
        m = re.match(r"^(0x[0-9a-f]+) => (0x[0-9a-f]+)$", line.strip())
        if m:
            offsets.append(int(m.group(2), 16))
            continue
        m = re.match(r"^(0x[0-9a-f]+): \[DW_RLE_(\w+)\s*\]:?\s*(.*)$", line)
        if m:
            values = tuple(int(v, 16) for v in re.findall(r"0x[0-9a-f]+", m.group(3).split("=>")[0]))
            entries[int(m.group(1), 16)] = (m.group(2),) + values
    for die, index in list(f["ranges"].items()):
        out, at = [], offsets[index] if index < len(offsets) else None
        while at in entries and entries[at][0] != "end_of_list":
            out.append(entries[at])
            # each entry's length: the next offset that holds an entry
            at = min((o for o in entries if o > at), default=None)
        f["ranges"][die] = out
    return f


def check_split(zup, peer, tmp, src):
    problems = []
    for cc, flags, sources in [("gcc", ["-gdwarf-5"], MULTI_C + ["fill.cpp"]), ("gcc", ["-gdwarf-4"], MULTI_C),
                               ("clang", ["-gdwarf-5"], MULTI_C + ["fill.cpp"])]:
        for s in sources:
            name = "%s %s %s" % (cc, " ".join(flags), s)
            compiler = cc if s.endswith(".c") else {"gcc": "g++", "clang": "clang++"}[cc]
            obj = os.path.join(tmp, "split-%s%s-%s.o" % (cc, flags[0], s.split(".")[0]))
            r = pt.capture([compiler, "-O2", "-g", "-gsplit-dwarf", "-c"] + flags + [os.path.join(src, s), "-o", obj],
                           cwd=tmp)
            dwo = obj[:-2] + ".dwo"
            if r.returncode != 0 or not os.path.exists(dwo):
                problems.append("%s: build failed: %s" % (name, r.stderr.strip()[:200]))
                continue
            z = zup_split_facts(pt.run([zup, "-dD", dwo], env=pt.C_LOCALE))
            p = peer_split_facts(pt.run([peer, "--debug-info", dwo], env=pt.C_LOCALE),
                                 pt.run([peer, "--debug-rnglists", "-v", dwo], env=pt.C_LOCALE))
            here = []
            for key in ("locs", "ranges", "addrx", "ops"):
                if z[key] != p[key]:
                    diff = sorted(set(map(repr, z[key].items())) ^ set(map(repr, p[key].items())))
                    here.append("%s differ: %s" % (key, diff[:3]))
            if z["warnings"] != 1:
                here.append("%d warnings, one expected" % z["warnings"])
            if z["glued"]:
                here.append("%d attribute lines with a message in front" % z["glued"])
            if not z["locs"] or not z["addrx"]:
                here.append("no location list or addrx attribute printed")
            problems += ["%s: %s" % (name, h) for h in here]
            if not here:
                print("split %s: %d location lists, %d range lists, %d addrx attributes agree" % (
                    name, len(z["locs"]), len(z["ranges"]), len(z["addrx"])))
    return problems


# ---------------------------------------------------------------------------------------------
# Block forms and text with control bytes


def caret(text):
    """Text in the caret notation readelf gives symbol names: ^X for a C0 control, ^? for DEL,
    M- before the low bits of a C1 control."""
    out = []
    for ch in text:
        c = ord(ch)
        if 0x80 <= c <= 0x9f:
            out.append("M-")
            c -= 0x80
        out.append("^" + chr(c + 0x40) if c < 0x20 else "^?" if c == 0x7f else chr(c))
    return "".join(out)


def check_block_forms_and_escapes(zup, peer, readelf, tmp, fixtures):
    problems = []
    obj = os.path.join(tmp, "block-forms-escapes.o")
    r = pt.capture(["as", os.path.join(fixtures, "dwarf", "block-forms-escapes.s"), "-o", obj])
    if r.returncode != 0:
        return ["assembling failed: %s" % r.stderr.strip()[:200]]
    raw = pt.capture([zup, "-dD", obj], env=pt.C_LOCALE, encoding=None).stdout
    controls = sorted(set(b for b in raw if (b < 0x20 and b not in (9, 10)) or b == 0x7f))
    if controls:
        problems.append("control bytes in the output: %s" % controls)
    text = raw.decode("utf-8", "replace")
    # Locations: each one expression with the peer's operations, no list.
    mine = {}
    for m in re.finditer(r"DW_AT_(location|frame_base)\s+\(\w+;(blk1|expl)\) (.*)", text):
        mine.setdefault(m.group(1), []).append(tuple(re.findall(r"DW_OP_\w+", m.group(3))))
        if "[loclist" in m.group(3) or "->" in m.group(3):
            problems.append("a block form printed as a list: %s" % m.group(0))
    # The operations as readelf decodes them (llvm-dwarfdump-14 cannot decode the GNU ones).
    elf_info = pt.run([readelf, "--debug-dump=info", obj], env=pt.C_LOCALE)
    theirs = {}
    for m in re.finditer(r"DW_AT_(location|frame_base)\s*: \d+ byte block:[ 0-9a-f]*\t\((DW_OP.*)\)$", elf_info, re.M):
        theirs.setdefault(m.group(1), []).append(tuple(re.findall(r"DW_OP_\w+", m.group(2))))
    if sorted(mine.get("location", [])) != sorted(theirs.get("location", [])) or \
            mine.get("frame_base") != theirs.get("frame_base"):
        problems.append("locations %s, readelf %s" % (mine, theirs))
    if zup_operations(text)[0] != peer_operations(elf_info):
        problems.append("operands %s, readelf %s" % (zup_operations(text)[0], peer_operations(elf_info)))
    if "Warning" in text:
        problems.append("a warning: %s" % re.search(r"Warning.*", text).group(0))
    # Names and strings as readelf escapes them.
    # (readelf prints the bytes of DWARF strings as they are: the check writes them in caret notation.)
    elf_names = [caret(n) for n in re.findall(r"DW_AT_(?:name|producer)\s*: (?:\(indirect string, offset: (?:0x)?[0-9a-f]+\): )?(.*)",
                                              pt.run([readelf, "--debug-dump=info", obj], env=pt.C_LOCALE))]
    my_names = re.findall(r"DW_AT_(?:name|producer)\s+\(\w+;\w+\) (.*)", text)
    if elf_names != my_names or not any("^[" in n for n in my_names):
        problems.append("names %s, readelf %s" % (my_names, elf_names))
    # The line-table file name, under the relative compilation directory.
    files = set(re.findall(r"\((.*):\d+\)$", text, re.M))
    if files != {"./dir/a^[[2Jb.go"}:
        problems.append("row files %s" % files)
    if not problems:
        print("block forms: %d locations and frame bases as one expression; %d names escaped as readelf does" % (
            sum(map(len, mine.values())), len(my_names)))
    # A C file name with control bytes, from a #line directive.
    c = os.path.join(tmp, "odd-name.c")
    with open(c, "w") as out:
        out.write('#line 1 "odd\\033[1mname\\a.c"\nint odd_value(int x) { return x * 3; }\n')
    r = pt.capture(["gcc", "-g", "-O0", "-c", c, "-o", c + ".o"], cwd=tmp)
    if r.returncode == 0:
        raw = pt.capture([zup, "-dD", c + ".o"], env=pt.C_LOCALE, encoding=None).stdout
        text = raw.decode("utf-8", "replace")
        if any((b < 0x20 and b not in (9, 10)) or b == 0x7f for b in raw):
            problems.append("#line file name: control bytes in the output")
        elf = caret(pt.run([readelf, "--debug-dump=line", c + ".o"], env=pt.C_LOCALE))
        if "odd^[[1mname^G.c" not in elf or not re.search(r"DW_AT_decl_file\s+\(3A;\w+\) 0x0+1 (?:\S*/)?odd\^\[\[1mname\^G\.c$",
                                                          text, re.M) \
                or not re.search(r"\(/\S*odd\^\[\[1mname\^G\.c:1\)$|\(odd\^\[\[1mname\^G\.c:1\)$", text, re.M):
            problems.append("#line file name not printed escaped as readelf does")
        else:
            print("#line file name: escaped in DW_AT_decl_file and the line rows as readelf escapes it")
    return problems


def main():
    args = pt.arguments()
    peer, readelf = pt.require("llvm-dwarfdump", "readelf")
    pt.require("gcc", "g++", "clang", "clang++", "as")
    zup = os.path.abspath(args.zup)
    fixtures = os.path.abspath(args.fixtures)
    problems = []
    with pt.scratch() as tmp:
        problems += check_paths(zup, peer, tmp, os.path.join(fixtures, "dwarf", "multi"))
        problems += check_operations(zup, peer, readelf, tmp, os.path.join(fixtures, "dwarf", "ops"))
        problems += check_split(zup, peer, tmp, os.path.join(fixtures, "dwarf", "multi"))
        problems += check_block_forms_and_escapes(zup, peer, readelf, tmp, fixtures)
    return pt.finish(problems)


if __name__ == "__main__":
    sys.exit(main())
