#!/usr/bin/env python3
"""Peer check of DIE attribute values across the forms compilers write, on builds made now from
tests/fixtures/dwarf/forms-src by gcc and clang: DWARF 2, 3, 4 and 5, 64-bit DWARF, type units
(ref_sig8, DW_AT_signature), split DWARF (.o and .dwo, DWARF 4 and 5), clang's DWARF 5 (strx1,
addrx, implicit_const), objects and linked programs. For every DIE both tools list: the tag, the
name texts, the DIEs that references name (DW_AT_type, DW_AT_specification, ...), the type
signatures, numbers (lines, sizes, offsets, bit fields, bounds), constants (as signed or
unsigned), flags, named constants, low_pc and high_pc (an offset from low_pc added to it), the
file of DW_AT_decl_file and the operations of expressions, from `zup -dD` and from
llvm-dwarfdump."""
import os
import re
import sys

import dwarf_facts as D
import peer_tools as pt

SOURCES = ["main.cpp", "shapes.cpp"]

# (label, compiler, flags, link): each source is compiled with the flags; a linked build is
# checked as a program, else each object (and its .dwo) on its own.
BUILDS = [
    ("gcc-dwarf2", "g++", ["-O0", "-gdwarf-2"], True),
    ("gcc-dwarf3", "g++", ["-O1", "-gdwarf-3"], True),
    ("gcc-dwarf4", "g++", ["-O0", "-gdwarf-4"], True),
    ("gcc-dwarf4-obj", "g++", ["-O2", "-gdwarf-4"], False),
    ("gcc-dwarf5", "g++", ["-O1", "-gdwarf-5"], True),
    ("gcc-dwarf5-obj", "g++", ["-O0", "-gdwarf-5"], False),
    ("gcc-dwarf64-5", "g++", ["-O0", "-gdwarf-5", "-gdwarf64"], True),
    ("gcc-dwarf64-4", "g++", ["-O0", "-gdwarf-4", "-gdwarf64"], False),
    ("gcc-types-4", "g++", ["-O0", "-gdwarf-4", "-fdebug-types-section"], True),
    ("gcc-split-4", "g++", ["-O0", "-gdwarf-4", "-gsplit-dwarf"], False),
    ("gcc-split-5", "g++", ["-O1", "-gdwarf-5", "-gsplit-dwarf"], False),
    ("clang-dwarf4", "clang++", ["-O0", "-gdwarf-4"], True),
    ("clang-dwarf5", "clang++", ["-O0", "-gdwarf-5"], True),
    ("clang-dwarf5-obj", "clang++", ["-O1", "-gdwarf-5"], False),
    ("clang-split-5", "clang++", ["-O0", "-gdwarf-5", "-gsplit-dwarf"], False),
]

REFS = ["type", "specification", "abstract_origin", "object_pointer", "containing_type", "import",
        "call_origin", "sibling_of_none"]
NUMBERS = ["decl_line", "decl_column", "call_line", "call_column", "byte_size", "bit_size", "bit_offset",
           "data_bit_offset", "upper_bound", "count", "alignment"]
FLAGS = ["external", "declaration", "artificial", "prototyped", "explicit", "defaulted_none",
         "main_subprogram", "noreturn", "enum_class", "const_expr"]
NAMED = ["accessibility", "inline", "virtuality", "encoding", "language", "calling_convention"]
EXPRESSIONS = ["location", "frame_base", "vtable_elem_location", "data_member_location"]
OP = re.compile(r"DW_OP_\w+")
CONSTANT_FORMS = ("dat1", "dat2", "dat4", "dat8", "sdat", "udat", "implicit_const")

ZUP_ATTR = re.compile(r"^\s*DW_AT_(\w+)\s+\([0-9A-F]+;(\w+)\) ?(.*)$")
PEER_ATTR = re.compile(r"^\s+DW_AT_(\w+)\s+\((.*)\)$")


def zup_value(name, form, value):
    """The fact of one zup attribute line, or None for an attribute not compared."""
    if name in ("name", "linkage_name", "producer", "comp_dir"):
        return ("text", value)
    if name in REFS or name == "signature":
        m = re.match(r"^<(\d+) \(CU", value)
        if m:
            return ("ref", int(m.group(1)))
        m = re.match(r"^((?:0x[0-9A-F]{2}, ){7}0x[0-9A-F]{2})$", value)
        if m:
            return ("sig", int.from_bytes(bytes(int(b, 16) for b in m.group(1).split(", ")), "little"))
        return None
    if name in NUMBERS or name == "const_value" or (name == "data_member_location" and form in CONSTANT_FORMS):
        m = re.match(r"^(0x[0-9a-f]+|\d+)(?:\(as signed = (-?\d+)\))?$", value)
        if not m:
            return None
        u = int(m.group(1), 0)
        # a sdata value prints its 64 bits: the signed reading is the other one
        s = int(m.group(2)) if m.group(2) else (u - (1 << 64) if u >= 1 << 63 else u)
        return ("number", (u, s))
    if name in FLAGS:
        return ("flag", value.startswith("yes"))
    if name in NAMED:
        return ("named", value)
    if name == "low_pc":
        m = re.match(r"^0x([0-9a-f]+)$", value)
        return ("addr", int(m.group(1), 16)) if m else None
    if name == "high_pc":
        m = re.match(r"^<offset-from-lowpc>(\d+)$", value)
        if m:
            return ("offset", int(m.group(1)))
        m = re.match(r"^0x([0-9a-f]+)$", value)
        return ("addr", int(m.group(1), 16)) if m else None
    if name in ("decl_file", "call_file"):
        m = re.match(r"^0x[0-9a-f]+ (.*)$", value)
        return ("file", os.path.basename(m.group(1))) if m else None
    if name in EXPRESSIONS and form in ("expl", "blk1", "blk2", "blk4", "blck"):
        return ("ops", OP.findall(value))
    return None


def peer_value(name, value):
    if name in ("name", "linkage_name", "producer", "comp_dir"):
        m = re.match(r'^"(.*)"$', value)
        return ("text", m.group(1)) if m else None
    if name in REFS or name == "signature":
        m = re.match(r"^0x([0-9a-f]{16})$", value)
        if m:
            return ("sig", int(m.group(1), 16))
        m = re.match(r"^0x([0-9a-f]+)(?: \".*\")?$", value)
        return ("ref", int(m.group(1), 16)) if m else None
    if name in NUMBERS or name == "const_value" or name == "data_member_location":
        m = re.match(r"^(0x[0-9a-f]+|-?\d+)$", value)
        if m:
            return ("number", int(m.group(1), 0))
        ops = OP.findall(value)
        return ("ops", ops) if ops else None
    if name in FLAGS:
        # DW_FORM_flag prints its byte
        return ("flag", value == "true" or (value.startswith("0x") and int(value, 16) != 0))
    if name in NAMED:
        return ("named", value)
    if name in ("low_pc", "high_pc"):
        m = re.match(r"^0x([0-9a-f]+)$", value)
        return ("addr", int(m.group(1), 16)) if m else None
    if name in ("decl_file", "call_file"):
        m = re.match(r'^"(.*)"$', value)
        return ("file", os.path.basename(m.group(1).replace("\\", "/"))) if m else None
    if name in EXPRESSIONS:
        # a location list goes on below the line
        ops = OP.findall(value)
        return ("ops", ops) if ops else None
    return None


def collect(events, parse_line):
    """{(section, DIE offset): {"tag": tag, attribute: fact}}."""
    dies, section = {}, ".debug_info"
    for e in events:
        if e.kind == "section":
            section = e.text
        elif e.kind == "die":
            dies[(section, e.offset)] = {"tag": e.text}
        elif e.kind == "line" and e.offset is not None:
            fact = parse_line(e.text)
            if fact is not None:
                dies[(section, e.offset)][fact[0]] = fact[1]
    return dies


def zup_line(text):
    m = ZUP_ATTR.match(text)
    if not m:
        return None
    fact = zup_value(m.group(1), m.group(2), m.group(3))
    return None if fact is None else (m.group(1), fact)


def peer_line(text):
    m = PEER_ATTR.match(text)
    if not m:
        return None
    fact = peer_value(m.group(1), m.group(2))
    return None if fact is None else (m.group(1), fact)


def agree(name, z, p, zup_die, peer_die):
    """Whether zup's fact z and the peer's p say the same."""
    if z[0] == "number" and p[0] == "number":
        u, s = z[1]
        return p[1] in (u, s)
    if name == "high_pc" and z[0] == "offset" and p[0] == "addr":
        if "low_pc" not in peer_die:
            # a split unit's indexed low_pc the peer cannot resolve: it shows the offset
            return z[1] == p[1]
        low = zup_die.get("low_pc")
        return low is not None and low[0] == "addr" and low[1] + z[1] == p[1]
    return z == p


# The forms the builds must show between them (zup's short names), so that the check covers them.
REQUIRED_FORMS = {"addr", "addrx", "blk1", "dat1", "dat2", "dat4", "dat8", "expl", "flag", "flap", "implicit_const",
                  "line_strp", "ref4", "ref8", "rsi8", "sdat", "soff", "strn", "strp", "strx", "strx1"}


def compare(label, zup_text, peer_text, forms):
    forms.update(m.group(2) for m in map(ZUP_ATTR.match, zup_text.splitlines()) if m)
    zup = collect(D.zup_events(zup_text), zup_line)
    peer = collect(D.peer_events(peer_text), peer_line)
    problems, dies, facts = [], 0, 0
    for key, p in peer.items():
        z = zup.get(key)
        if z is None:
            problems.append("%s: DIE at %s 0x%x not listed by zup" % (label, key[0], key[1]))
            continue
        dies += 1
        if z["tag"] != p["tag"]:
            problems.append("%s: 0x%x tag %s, peer %s" % (label, key[1], z["tag"], p["tag"]))
        for name, pf in p.items():
            if name == "tag" or name == "sibling":
                continue
            zf = z.get(name)
            if zf is None:
                problems.append("%s: 0x%x %s: zup shows no value, peer %r" % (label, key[1], name, pf))
                continue
            facts += 1
            if not agree(name, zf, pf, z, p):
                problems.append("%s: 0x%x %s: zup %r, peer %r" % (label, key[1], name, zf, pf))
    return problems, dies, facts


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    src = os.path.join(args.fixtures, "dwarf", "forms-src")
    problems, inputs, dies, facts, forms = [], 0, 0, 0, set()
    with pt.scratch(*[os.path.join(src, f) for f in SOURCES + ["shapes.hpp"]], prefix="zup-forms-") as tmp:
        for label, cc, flags, link in BUILDS:
            if pt.find(cc) is None:
                print("%s not found: the build %s is not checked" % (cc, label))
                continue
            work = os.path.join(tmp, label)
            os.makedirs(work)
            objects = []
            for s in SOURCES:
                obj = os.path.join(work, s.replace(".cpp", ".o"))
                r = pt.capture([cc] + flags + ["-c", os.path.join(tmp, s), "-o", obj], cwd=work)
                if r.returncode != 0:
                    problems.append("%s: %s does not compile: %s" % (label, s, r.stderr.strip()[:200]))
                    break
                objects.append(obj)
            else:
                checked = []
                if link:
                    exe = os.path.join(work, "prog")
                    r = pt.capture([cc] + objects + ["-o", exe], cwd=work)
                    if r.returncode != 0:
                        problems.append("%s: does not link: %s" % (label, r.stderr.strip()[:200]))
                        continue
                    checked.append(exe)
                else:
                    checked += objects
                    checked += [o[:-2] + ".dwo" for o in objects if os.path.exists(o[:-2] + ".dwo")]
                for path in checked:
                    z = pt.capture([args.zup, "-dD", path], cwd=work)
                    if z.returncode != 0:
                        problems.append("%s: zup -dD %s exits %d" % (label, os.path.basename(path), z.returncode))
                        continue
                    p = pt.capture([peer, "--debug-info", "--debug-types", path], cwd=work)
                    got, n, f = compare("%s %s" % (label, os.path.basename(path)), z.stdout, p.stdout, forms)
                    problems += got
                    inputs += 1
                    dies += n
                    facts += f
    if inputs:
        problems += ["no build shows the form %s" % f for f in sorted(REQUIRED_FORMS - forms)]
    return pt.finish(problems, "%d inputs, %d DIEs, %d attribute values compared" % (inputs, dies, facts),
                     limit=40, passed="the attribute values agree with llvm-dwarfdump")


if __name__ == "__main__":
    sys.exit(main())
