#!/usr/bin/env python3
"""Chained fixups of arm64 and x86_64 Mach-O files that lld 16 links at test time (-fixup_chains):
a dylib and programs importing from it by name, weakly, through dynamic lookup (and their own
weak definitions through the weak lookup) and with addends small enough for the pointer, 32 bits
wide and 64 bits wide (the three import formats), over a few data pages; and an arm64 C++ dylib
whose type-information rebases carry a high byte. zup's import and fixup lines are compared, fact for fact, with llvm-objdump-16
--chained-fixups (header, segment starts, imports) and --dyld-info (every fixup: address, pointer
word, bind or rebase, target, addend, library, symbol), and its import names with llvm-nm-16 -m.
Copies of one program whose fixup header has a damaged imports count, segment count or page count
are malformed to llvm-objdump-16; zup must name the damaged field and end with status 1."""
import os
import re
import struct
import sys

import peer_tools as pt

LIB = r"""
int printf(const char *, ...);
int lib_fn(int x) { return x + 1; }
int lib_other(int x) { return printf("%d", x) * 3; }
int lib_arr[2048] = {1};
int lib_weak_var = 7;
static int own[8];
int *lib_ptrs[] = { &own[0], &own[3], &lib_arr[5] };
int (*lib_fnp)(int) = lib_fn;
"""

PROG = r"""
typedef int (*fp)(int);
extern int lib_fn(int);
extern int lib_other(int);
extern int lib_arr[2048];
extern int lib_weak_var __attribute__((weak_import));
extern int missing_fn(int) __attribute__((weak_import));
extern int dyn_sym;
int printf(const char *, ...);
static int local[64];
static int local_fn(int x) { return x - 1; }
fp fns[] = { lib_fn, lib_other, local_fn, missing_fn };
int *ptrs[] = { &lib_arr[0], &lib_arr[3], &lib_weak_var, &local[0], &local[9], &dyn_sym };
char *off = (char *)lib_arr + ADDEND;
__attribute__((weak)) int weak_def = 1;
__attribute__((weak)) int weak_fn(int x) { return x; }
void *weak_refs[] = { &weak_def, weak_fn };
fp big[6000];
void *more[] = {
#define R10 &local[1], &lib_arr[2], lib_fn, &local[2], &lib_arr[7], local_fn, &local[5], lib_other, &local[63], &lib_arr[63],
#define R100 R10 R10 R10 R10 R10 R10 R10 R10 R10 R10
R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100 R100
};
int main(int c, char **v) { big[c] = local_fn; return lib_fn(c) + printf("%d", *ptrs[c]) + (missing_fn ? missing_fn(c) : 0); }
"""

# C++ with run-time type information: on arm64 the type-name pointers of type_info objects that
# are not unique (templates, types of no linkage) carry the top bit, which lld writes as the
# rebase's high8.
RTTI = r"""
struct Base { virtual ~Base() {} virtual int f() { return 1; } };
struct Derived : Base { int f() override { return 2; } };
template <class T> struct Box : Base { T v; int f() override { return (int)sizeof(T); } };
namespace { struct Hidden : Base { int f() override { return 3; } }; }
Base *make(int k) {
  if (k == 0) return new Derived;
  if (k == 1) return new Box<int>;
  if (k == 2) return new Box<double>;
  return new Hidden;
}
int probe(Base *b) { return dynamic_cast<Derived *>(b) != 0; }
"""

# the addend of `off`: inline in the pointer (imports without addends), in a 32-bit import addend
# (lld takes that format for addends of up to 22 bits), in a 64-bit one
ADDENDS = {"inline": ("8", 1), "addend32": ("0x1234", 2), "addend64": ("0x123456789aLL", 3)}


def signed_ordinal(v):
    """zup prints the low 8 bits of a lib ordinal; the special ordinals are small negatives."""
    return v - 256 if v >= 0xF0 else v


def zup_facts(text):
    imports, fixups = [], []
    for m in re.finditer(r"^  import: ordinal=(\d+) format=(\d+) lib_ordinal=(\d+) weak=(\d+)"
                         r"(?: addend=(\S+))? (.*)$", text, re.M):
        fmt = int(m.group(2))
        addend = 0
        if m.group(5) is not None:
            addend = int(m.group(5), 16 if fmt == 3 else 10)
        imports.append({"index": int(m.group(1)), "format": fmt, "lib": signed_ordinal(int(m.group(3))),
                        "weak": int(m.group(4)), "addend": addend, "name": m.group(6)})
    for m in re.finditer(r"^  fixup: addr=([0-9A-F]+) value=([0-9A-F]{16}) delta=([0-9A-F]+) "
                         r"format=(\S+)\((\d+)\)(.*)$", text, re.M):
        f = {"addr": int(m.group(1), 16), "value": int(m.group(2), 16), "delta": int(m.group(3), 16),
             "format": int(m.group(5))}
        rest = m.group(6)
        b = re.match(r"^ bind: ordinal=(\d+)(?: symbol=(\S*))?$", rest)
        t = re.match(r"^ target=([0-9A-F]+)$", rest)
        if b:
            f.update(kind="bind", ordinal=int(b.group(1)), symbol=b.group(2))
        elif t:
            f.update(kind="rebase", target=int(t.group(1), 16))
        else:
            f.update(kind="?" + rest)
        fixups.append(f)
    return imports, fixups


def peer_chained(text):
    """Header, segment starts and imports of llvm-objdump --chained-fixups."""
    facts = {"segments": [], "imports": []}
    m = re.search(r"imports_format = (\d+)", text)
    facts["imports_format"] = int(m.group(1)) if m else None
    m = re.search(r"imports_count  = (\d+)", text)
    facts["imports_count"] = int(m.group(1)) if m else None
    for block in re.split(r"\n(?=chained starts in segment|dyld chained import)", text):
        s = re.match(r"chained starts in segment (\d+) \((\S+)\)", block)
        if s:
            facts["segments"].append({
                "name": s.group(2),
                "page_size": int(re.search(r"page_size = 0x([0-9a-fA-F]+)", block).group(1), 16),
                "format": int(re.search(r"pointer_format = (\d+)", block).group(1)),
                "offset": int(re.search(r"segment_offset = 0x([0-9a-fA-F]+)", block).group(1), 16),
                "starts": [int(x) for x in re.findall(r"page_start\[\d+\] = (\d+)", block)]})
        i = re.match(r"dyld chained import(?: addend| addend64)?\[(\d+)\]", block)
        if i:
            lib = re.search(r"lib_ordinal = (-?\d+) \((.*)\)", block)
            addend = re.search(r"addend\s+= (\d+)", block)
            facts["imports"].append({
                "index": int(i.group(1)), "lib": int(lib.group(1)), "lib_name": lib.group(2),
                "weak": int(re.search(r"weak_import = (\d+)", block).group(1)),
                "name": re.search(r"name_offset = \d+ \((.*)\)", block).group(1),
                "addend": int(addend.group(1)) if addend else 0})
    return facts


def peer_fixups(text):
    """The fixup rows of llvm-objdump --dyld-info."""
    rows = []
    for m in re.finditer(r"^(\S+)\s+(\S+)\s+0x([0-9A-F]+)\s+0x([0-9A-F]{16}) (bind|rebase)\s+(.*)$", text, re.M):
        r = {"addr": int(m.group(3), 16), "value": int(m.group(4), 16), "kind": m.group(5)}
        rest = m.group(6).split()
        if r["kind"] == "rebase":
            r["target"] = int(rest[0], 16)
        else:
            r.update(addend=int(rest[0], 16), dylib=rest[1], symbol=rest[2], weak="(weak" in rest[3:])
        rows.append(r)
    return rows


def nm_imports(text):
    """name -> (weak, library) of the undefined symbols llvm-nm -m lists, and of the weak
    definitions (bound through the weak lookup: no weak import, library "weak")."""
    out = {}
    for m in re.finditer(r"^\s+\(undefined\) (weak )?external (\S+) \((?:from (\S+)|(dynamically looked up))\)",
                         text, re.M):
        out[m.group(2)] = (1 if m.group(1) else 0, m.group(3) or "flat-namespace")
    for m in re.finditer(r"^[0-9a-f]+ \(\S+\) weak external (\S+)$", text, re.M):
        out[m.group(1)] = (0, "weak")
    return out


def text_base(text):
    """The __TEXT segment's address, from llvm-objdump --private-headers."""
    m = re.search(r"segname __TEXT\n\s+vmaddr 0x([0-9a-f]+)", text)
    return int(m.group(1), 16) if m else 0


def compare(label, zup_text, chained, dyld, nm, headers, want_format, errors):
    def check(what, a, b):
        if a != b:
            errors.append("%s %s:\n  zup  %s\n  peer %s" % (label, what, a, b))

    imports, fixups = zup_facts(zup_text)
    if not fixups:
        errors.append("%s: zup lists no fixups" % label)
        return 0
    pc, pf = peer_chained(chained), peer_fixups(dyld)
    if want_format is not None:
        check("imports format (lld's choice)", pc["imports_format"], want_format)
    check("import count", len(imports), pc["imports_count"])
    check("import formats", sorted({i["format"] for i in imports}) or [pc["imports_format"]], [pc["imports_format"]])
    check("import indexes", [i["index"] for i in imports], list(range(len(imports))))
    libs = {}
    for z, p in zip(imports, pc["imports"]):
        libs[p["lib"]] = p["lib_name"]
        check("import %d lib ordinal" % z["index"], z["lib"], p["lib"])
        check("import %d addend" % z["index"], z["addend"], p["addend"])
        # llvm-objdump 16 misreads the names and weak flags of 64-bit-addend imports: those come from nm
        if pc["imports_format"] != 3:
            check("import %d name" % z["index"], z["name"], p["name"])
            check("import %d weak" % z["index"], z["weak"], p["weak"])
    for z in imports:
        want = nm.get(z["name"])
        if want is None:
            errors.append("%s import %d: %s is no undefined symbol of llvm-nm" % (label, z["index"], z["name"]))
        else:
            check("import %d weak (nm)" % z["index"], z["weak"], want[0])
            check("import %d library (nm)" % z["index"], libs.get(z["lib"]), want[1])

    za, pa = [f["addr"] for f in fixups], [r["addr"] for r in pf]
    if za != pa:
        at = next((i for i, (a, b) in enumerate(zip(za, pa)) if a != b), min(len(za), len(pa)))
        errors.append("%s fixup addresses: zup has %d, peer %d, first difference at #%d: zup %s, peer %s"
                      % (label, len(za), len(pa), at, ["0x%X" % a for a in za[at:at + 3]],
                         ["0x%X" % a for a in pa[at:at + 3]]))
    for z, p in zip(fixups, pf):
        at = "fixup 0x%X" % z["addr"]
        check(at + " pointer", z["value"], p["value"])
        check(at + " kind", z["kind"], p["kind"])
        if z["kind"] != p["kind"]:
            continue
        if z["kind"] == "rebase":
            check(at + " target", z["target"], p["target"])
            continue
        if z["ordinal"] >= len(imports):
            errors.append("%s %s: bind ordinal %d past the imports" % (label, at, z["ordinal"]))
            continue
        imp = imports[z["ordinal"]]
        check(at + " symbol", z["symbol"], imp["name"])
        inline = (z["value"] >> 24) & 0xFF if z["format"] in (2, 6) else 0
        check(at + " addend", imp["addend"] + inline, p["addend"])
        check(at + " library", libs.get(imp["lib"]), p["dylib"])
        if pc["imports_format"] != 3:
            check(at + " peer symbol", z["symbol"], p["symbol"])
            check(at + " weak", imp["weak"], 1 if p["weak"] else 0)

    # the segment starts: pointer format of every fixup, and the first fixup of every page
    base = text_base(headers)
    covered = 0
    for s in pc["segments"]:
        begin = base + s["offset"]
        end = begin + s["page_size"] * len(s["starts"])
        inside = [z for z in fixups if begin <= z["addr"] < end]
        covered += len(inside)
        check("%s pointer formats" % s["name"], sorted({z["format"] for z in inside}), [s["format"]])
        firsts = []
        for j in range(len(s["starts"])):
            page = [z["addr"] - begin - j * s["page_size"] for z in inside
                    if 0 <= z["addr"] - begin - j * s["page_size"] < s["page_size"]]
            firsts.append(min(page) if page else 0xFFFF)
        check("%s page starts" % s["name"], firsts, s["starts"])
    check("fixups inside the segment starts", covered, len(fixups))
    return len(fixups)


LC_DYLD_CHAINED_FIXUPS = 0x80000034

# field patched in the fixup blob (offset from a function of the blob, width, value), the words
# of zup's warning that must name it
DAMAGES = {
    "imports count": (lambda blob: 16, "<I", 0x10000, "imports table"),
    "segment count": (lambda blob: struct.unpack_from("<I", blob, 4)[0], "<I", 0x1000, "segment count"),
    "page count": (lambda blob: starts_of_first_segment(blob) + 20, "<H", 0x100, "page count"),
}


def starts_of_first_segment(blob):
    starts = struct.unpack_from("<I", blob, 4)[0]
    for i in range(struct.unpack_from("<I", blob, starts)[0]):
        off = struct.unpack_from("<I", blob, starts + 4 + 4 * i)[0]
        if off:
            return starts + off
    raise ValueError("no segment has chained starts")


def fixup_blob_offset(data):
    """The file offset of a 64-bit little-endian image's LC_DYLD_CHAINED_FIXUPS data."""
    ncmds = struct.unpack_from("<I", data, 16)[0]
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd == LC_DYLD_CHAINED_FIXUPS:
            return struct.unpack_from("<I", data, at + 8)[0]
        at += size
    raise ValueError("no LC_DYLD_CHAINED_FIXUPS")


def check_damaged(zup, objdump, path, errors):
    """Damaged copies of path: the peer calls each malformed, zup names the field and fails."""
    data = open(path, "rb").read()
    base = fixup_blob_offset(data)
    for what, (where, fmt, value, words) in DAMAGES.items():
        bad = bytearray(data)
        struct.pack_into(fmt, bad, base + where(data[base:]), value)
        damaged = path + "-bad-" + what.replace(" ", "-")
        with open(damaged, "wb") as f:
            f.write(bad)
        peer = pt.capture([objdump, "--macho", "--chained-fixups", damaged], merge=True)
        if "malformed" not in peer.stdout:
            errors.append("%s: llvm-objdump-16 does not call it malformed" % what)
        mine = pt.capture([zup, damaged], env=pt.C_LOCALE)
        warned = [l for l in mine.stdout.splitlines()
                  if l.startswith("Warning: LC_DYLD_CHAINED_FIXUPS:") and words in l]
        if not warned or mine.returncode != 1:
            errors.append("%s: zup status %d, warning %r" % (what, mine.returncode, warned))
    return len(DAMAGES)


def main():
    args = pt.arguments()
    tbd = os.path.abspath(os.path.join(args.fixtures, "macho", "libSystem.tbd"))
    zup = os.path.abspath(args.zup)
    clang, ld, objdump, nm = pt.require("clang", "ld64.lld-16", "llvm-objdump-16", "llvm-nm-16")
    errors, files, count, with_high = [], 0, 0, 0
    with pt.scratch(prefix="zup-chained-") as tmp:
        with open(os.path.join(tmp, "lib.c"), "w") as f:
            f.write(LIB)
        with open(os.path.join(tmp, "prog.c"), "w") as f:
            f.write(PROG)
        for arch in ("arm64", "x86_64"):
            target = ["-target", arch + "-apple-macos11", "-O1", "-g0", "-w"]
            link = [ld, "-arch", arch, "-platform_version", "macos", "11.0", "11.0", "-fixup_chains"]
            lib = "libcf-%s.dylib" % arch
            steps = [[clang] + target + ["-c", "lib.c", "-o", "lib-%s.o" % arch],
                     link + ["-dylib", "-install_name", "/usr/lib/libcf.dylib", "-o", lib, "lib-%s.o" % arch, tbd]]
            outputs = [(lib, None)]
            for kind, (addend, fmt) in ADDENDS.items():
                obj, exe = "prog-%s-%s.o" % (arch, kind), "prog-%s-%s" % (arch, kind)
                steps.append([clang] + target + ["-DADDEND=" + addend, "-c", "prog.c", "-o", obj])
                steps.append(link + ["-undefined", "dynamic_lookup", "-o", exe, obj, lib, tbd])
                outputs.append((exe, fmt))
            for cmd in steps:
                p = pt.capture(cmd, cwd=tmp, merge=True)
                if p.returncode != 0:
                    print("building the inputs failed: %s\n%s" % (" ".join(cmd), p.stdout))
                    return 1
            if arch == "arm64":
                with open(os.path.join(tmp, "rtti.cpp"), "w") as f:
                    f.write(RTTI)
                steps = [[clang, "-x", "c++"] + target + ["-c", "rtti.cpp", "-o", "rtti.o"],
                         link + ["-dylib", "-install_name", "/usr/lib/librtti.dylib", "-undefined", "dynamic_lookup",
                                 "-o", "librtti.dylib", "rtti.o", tbd]]
                outputs.append(("librtti.dylib", None))
                for cmd in steps:
                    p = pt.capture(cmd, cwd=tmp, merge=True)
                    if p.returncode != 0:
                        print("building the inputs failed: %s\n%s" % (" ".join(cmd), p.stdout))
                        return 1
            for name, fmt in outputs:
                path = os.path.join(tmp, name)
                text = pt.run([zup, path], env=pt.C_LOCALE)
                count += compare(name, text, pt.run([objdump, "--macho", "--chained-fixups", path]),
                                 pt.run([objdump, "--macho", "--dyld-info", path]),
                                 nm_imports(pt.run([nm, "-m", path])),
                                 pt.run([objdump, "--macho", "--private-headers", path]), fmt, errors)
                high = [f for f in zup_facts(text)[1] if f["kind"] == "rebase" and f["target"] >> 56]
                if name == "librtti.dylib":
                    if not high:
                        errors.append("librtti.dylib: no rebase with a high byte (lld sets it on type names)")
                    with_high += len(high)
                files += 1
        damaged = check_damaged(zup, objdump, os.path.join(tmp, "prog-x86_64-%s" % next(iter(ADDENDS))), errors)
    return pt.finish(errors, "%d files, %d fixups compared (%d rebases with a high byte), %d damaged headers, "
                     "%d differences" % (files, count, with_high, damaged, len(errors)),
                     limit=40)


if __name__ == "__main__":
    sys.exit(main())
