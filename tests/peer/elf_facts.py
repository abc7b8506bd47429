"""Facts of ELF files as zup and readelf/llvm-readobj print them, and the inputs, for the ELF
peer checks."""
import glob
import os
import re

from peer_tools import run

TOOLCHAIN_GLOBS = ("*.o", "*.so", "*.exe")
# Files of the fixture folders that no toolchain made: the hostile checks read them.
NOT_TOOLCHAIN = ("hostile-", "borland", "mips-debug")
# The C libraries of other machines (Debian's libc6-*-cross packages).
CROSS_LIBCS = ["/usr/mips64el-linux-gnuabi64/lib/libc.so.6", "/usr/powerpc64-linux-gnu/lib/libc.so.6",
               "/usr/aarch64-linux-gnu/lib/libc.so.6", "/usr/riscv64-linux-gnu/lib/libc.so.6",
               "/usr/sparc64-linux-gnu/lib/libc.so.6"]


def fixture_files(fixtures, dirs=("elf", "elf-machines"), globs=TOOLCHAIN_GLOBS, exclude=NOT_TOOLCHAIN):
    """The fixtures of the given folders that match the globs, sorted."""
    out = []
    for d in dirs:
        for g in globs:
            out += [p for p in glob.glob(os.path.join(fixtures, d, g)) if not os.path.basename(p).startswith(exclude)]
    return sorted(out)


def toolchain_fixtures(fixtures):
    return fixture_files(fixtures, ("elf",), exclude=())


def inputs(fixtures, extra=()):
    """The toolchain-made fixtures of both ELF folders, then the files of extra that are installed."""
    return fixture_files(fixtures) + [p for p in extra if os.path.exists(p)]


def report(path, errors, limit):
    """Prints the first limit errors of a file; returns how many were printed."""
    for e in errors[:limit]:
        print(f"{path}: {e}")
    return len(errors[:limit])


def h(s):
    return int(s, 16)


# ---------------------------------------------------------------------------------------------
# zup

def zup_blocks(zup, path):
    """The dump split into (title, lines) blocks at the block headings."""
    text = run([zup, path])
    lines = text.split("\n")
    return lines


def zup_segments(lines):
    segs, on = [], False
    pat = re.compile(r"^\s*(\d+)\s+\S+ ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]{8}) ... ([0-9A-F]+)$")
    cont = re.compile(r"^\s+([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]{8}) ... ([0-9A-F]+)$")
    for ln in lines:
        if ln == "PROGRAM HEADER TABLE":
            on = True
            continue
        if on and ln == "SECTION HEADER TABLE" or (on and ln.startswith("Dynamic information")):
            break
        if not on:
            continue
        m = pat.match(ln) or cont.match(ln)
        if m:
            g = m.groups()[-7:]
            segs.append(tuple(h(x) for x in g))
    return segs


def zup_sections(lines):
    secs, on, pending = [], False, None
    full = re.compile(r"^\s*(\d+) (.{14}) (.{9}) [A-Z.*]{12} ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)")
    head = re.compile(r"^\s*(\d+) (\S*)\s+(\S+)\s*$")
    tail = re.compile(r"^\s{28}[A-Z.*]{12} ([0-9A-F]+) ([0-9A-F]+) ([0-9A-F]+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)")
    for ln in lines:
        if ln == "SECTION HEADER TABLE":
            on = True
            continue
        if not on:
            continue
        if ln.startswith("W-writable"):
            break
        m = full.match(ln)
        if m:
            g = m.groups()
            secs.append((g[1].strip(), h(g[3]), h(g[4]), h(g[5]), int(g[6]), int(g[7]), int(g[8]), int(g[9])))
            continue
        m = tail.match(ln)
        if m and pending:
            g = m.groups()
            secs.append((pending, h(g[0]), h(g[1]), h(g[2]), int(g[3]), int(g[4]), int(g[5]), int(g[6])))
            pending = None
            continue
        m = head.match(ln)
        if m:
            pending = m.group(2)
    return secs


def zup_symbols(lines):
    """{table title: [(value, size, bind, type, shndx text, name)]}"""
    tables, cur = {}, None
    head = re.compile(r"^\s*(\d+) ([0-9A-F]+) ([0-9A-F]+) (.{6}) (.{7}) (.*)$")
    for ln in lines:
        m = re.match(r"^========= SYMBOLS TABLE (.*) ===========$", ln)
        if m:
            cur = tables.setdefault(m.group(1), [])
            continue
        if cur is None:
            continue
        m = head.match(ln)
        if not m:
            if ln and not ln.startswith("-") and not ln.startswith(" #"):
                cur = None
            continue
        g = m.groups()
        rest = g[5]
        if rest.startswith("       "):
            rest = rest[8:]
        else:
            rest = rest.lstrip()
            other, _, rest = rest.partition(" ")
            if re.match(r"^[0-9A-F]{8}$|^MIPS16$|^MICROMIPS$|^PLT$|^PIC$|^OPTIONAL$", rest.split(" ")[0]):
                _, _, rest = rest.partition(" ")
        rest = rest.lstrip()
        sec, _, name = rest.partition(" ")
        cur.append((h(g[1]), h(g[2]), g[3].strip(), g[4].strip(), sec, name))
    return tables


def zup_relocations(lines):
    """{section name or [DT_x]: [(offset, type, symbol index, symbol name, addend or None)]}"""
    tables, cur = {}, None
    rela = re.compile(r"^\s+\d+: ([0-9A-F]+) -> \(([0-9A-F]+) .{21}\) \[\s*(\d+)\]\+([0-9A-F]+)(?: \((.*)\+[0-9A-F]+\))?$")
    rel = re.compile(r"^\s+\d+: ([0-9A-F]+) -> \(([0-9A-F]+) .{21}\) \[\s*(\d+)\](?: \((.*)\))?$")
    for ln in lines:
        m = re.match(r"^RELOCATION SECTION \(\d+->\d+\) (\S*)", ln) or re.match(r"^RELOCATION SECTION (\[\w+\])", ln)
        if m:
            cur = tables.setdefault(m.group(1), [])
            continue
        if cur is None:
            continue
        m = rela.match(ln)
        if m:
            g = m.groups()
            cur.append((h(g[0]), h(g[1]), int(g[2]), g[4] or "", h(g[3])))
            continue
        m = rel.match(ln)
        if m:
            g = m.groups()
            cur.append((h(g[0]), h(g[1]), int(g[2]), g[3] or "", None))
            continue
        if not ln.startswith(" "):
            cur = None
    return tables


def zup_dynamic(lines):
    out, on = [], False
    for ln in lines:
        if ln.startswith("Dynamic information"):
            on = True
            continue
        if not on:
            continue
        m = re.match(r"^(\S+).* = (.*)$", ln)
        if m:
            out.append((m.group(1), m.group(2)))
            if m.group(1) == "DT_NULL":
                break
    return out


def zup_versym(lines):
    out, on = {}, False
    for ln in lines:
        if ln.startswith("=============== VERSYM"):
            on = True
            continue
        if on:
            m = re.match(r"^\[\s*(\d+)\] ([0-9A-F]{4}) (.*?)(@@?)(.*)$", ln)
            if not m:
                break
            out[int(m.group(1))] = (h(m.group(2)), m.group(5))
    return out


# ---------------------------------------------------------------------------------------------
# readelf / llvm-readobj

def readelf_segments(path):
    segs = []
    flagbits = {"R": 4, "W": 2, "E": 1}
    for ln in run(["readelf", "-lW", path]).split("\n"):
        m = re.match(r"^\s+\S+\s+0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) 0x([0-9a-f]+) (.{3}) (?:0x)?([0-9a-f]+)", ln)
        if m:
            g = m.groups()
            fl = sum(flagbits.get(c, 0) for c in g[5])
            segs.append((h(g[0]), h(g[1]), h(g[2]), h(g[3]), h(g[4]), fl, h(g[6])))
    return segs


def readelf_sections(path):
    secs = []
    pat = re.compile(r"^\s+\[\s*(\d+)\] (\S*)\s+(\S+)\s+([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) (.{3}) \s*(\d+)\s+(\d+)\s+(\d+)$")
    for ln in run(["readelf", "-SW", path]).split("\n"):
        ln2 = re.sub(r"^(\s+\[\s*0\])\s+NULL", r"\1  NULL", ln)
        m = pat.match(ln2)
        if m:
            g = m.groups()
            secs.append((g[1], h(g[3]), h(g[4]), h(g[5]), int(g[8]), int(g[9]), int(g[10]), h(g[6])))
    # Section 0 has no name in readelf's listing either.
    return secs


def readelf_symbols(path):
    tables, cur = {}, None
    for ln in run(["readelf", "-sW", path]).split("\n"):
        m = re.match(r"^Symbol table '(.*)' contains", ln)
        if m:
            cur = tables.setdefault(m.group(1), [])
            continue
        m = re.match(r"^\s+(\d+): ([0-9a-f]+)\s+(\S+) (\S+)\s+(\S+)\s+(\S+)\s+(\S+) ?(.*)$", ln)
        if m and cur is not None:
            g = m.groups()
            size = int(g[2], 16) if g[2].startswith("0x") else int(g[2])
            rest = re.sub(r"^\[<localentry>: \d+\]\s+", "", g[6] + " " + g[7])
            ndx, _, name = rest.partition(" ")
            cur.append((h(g[1]), size, g[4], g[3], ndx, name.strip()))
    return tables


def readelf_relocations(path, is64, machine):
    tables, cur = {}, None
    for ln in run(["readelf", "-rW", path]).split("\n"):
        m = re.match(r"^Relocation section '(.*)' at offset", ln)
        if m:
            cur = tables.setdefault(m.group(1), [])
            continue
        m = re.match(r"^([0-9a-f]{8,16})\s+([0-9a-f]{8,16}) (\S+)\s*(.*)$", ln)
        if m and cur is not None:
            off, info, rest = h(m.group(1)), h(m.group(2)), m.group(4)
            # readelf shows a 64-bit MIPS r_info as symbol, ssym, type3, type2, type.
            typ = (info & 0xFF) if (not is64 or "MIPS" in machine) else (info & 0xFFFFFFFF)
            symidx = (info >> 32) if is64 else (info >> 8)
            addend = None
            name = ""
            mm = re.match(r"^([0-9a-f]+) (\S*?)(?:@\S*)? ([+-]) ([0-9a-f]+)$", rest)
            if mm:
                name = mm.group(2)
                addend = h(mm.group(4)) * (-1 if mm.group(3) == "-" else 1)
            else:
                mm = re.match(r"^([0-9a-f]+) (\S*?)(?:@\S*)?$", rest)
                if mm:
                    name = mm.group(2)
                else:
                    mm = re.match(r"^([+-]?)\s*([0-9a-f]+)$", rest)
                    if mm:
                        addend = h(mm.group(2)) * (-1 if mm.group(1) == "-" else 1)
            cur.append((off, typ, symidx, name, addend))
    return tables


def readelf_dynamic(path):
    out = []
    for ln in run(["readelf", "-dW", path]).split("\n"):
        m = re.match(r"^\s*0x([0-9a-f]+) \((\S+)\)\s+(.*)$", ln)
        if m:
            out.append((h(m.group(1)), m.group(2), m.group(3)))
    return out


def readelf_versym(path):
    out, on = {}, False
    for ln in run(["readelf", "-VW", path]).split("\n"):
        if ln.startswith("Version symbols section"):
            on = True
            continue
        if on:
            if not ln.strip():
                if out:
                    break
                continue
            m = re.match(r"^\s+([0-9a-f]+):(.*)$", ln)
            if not m:
                continue
            base = h(m.group(1))
            for k, (v, hid, name) in enumerate(re.findall(r"\s+([0-9a-f]+)(h?)\s*\(([^)]*)\)", m.group(2))):
                out[base + k] = (h(v) | (0x8000 if hid else 0), name)
    return out


def header_facts(path):
    text = run(["readelf", "-hW", path])
    cls = 64 if "ELF64" in text else 32
    m = re.search(r"Machine:\s+(.*)", text)
    return cls, m.group(1).strip() if m else ""
