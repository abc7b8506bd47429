#!/usr/bin/env python3
"""Names that hold control bytes cannot drive the terminal. Objects assembled at test time carry
symbol and section names with ESC sequences, BEL, DEL, tab, line feed, C1 controls (as UTF-8 and
as raw bytes) and CJK text: an ELF object from the GNU assembler, a COFF object from the mingw
assembler, a DLL that the mingw linker exports them from, an import library from llvm-dlltool
and a Mach-O object from llvm-mc. The whole output of zup for each holds no C0 control but tab
and line feed, no DEL, no C1 control, and is valid UTF-8; each name is visible in caret notation (the CJK one as it is); and the ELF
names whose controls are all C0 read as readelf -sW / -SW writes them."""
import os
import re
import sys

import peer_tools as pt

# raw name, its escaped form
SYMBOLS = [
    (b"a\x1b[2Jb", b"a^[[2Jb"),
    (b"bel\x07del\x7f", b"bel^Gdel^?"),
    (b"tab\there", b"tab^Ihere"),
    (b"c1\xc2\x9butf8", b"c1M-^[utf8"),
    (b"c1raw\x9bx", b"c1rawM-^[x"),
    (b"cjk\xe4\xb8\xad\xe6\x96\x87", b"cjk\xe4\xb8\xad\xe6\x96\x87"),
    (b"osc\x1b]0;title\x07end", b"osc^[]0;title^Gend"),
]
# raw section names (ELF: the assembler's escapes), escaped forms
ELF_SECTIONS = [(b"sec\\033[31mred", b"sec^[[31mred"), (b"nl\\012tab\\there\\007", b"nl^Jtab^Ihere^G")]
COFF_SECTIONS = [(b"s\x1bx", b"s^[x"), (b"long\x1b[31mname\x07", b"long^[[31mname^G")]

BAD = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")


def source(sections, symbols, prefix=b""):
    src = b""
    for raw, _ in sections:
        src += b'.section "' + raw + b'"\n.byte 1\n'
    src += b".text\n"
    for raw, _ in symbols:
        src += b'.globl "' + prefix + raw + b'"\n"' + prefix + raw + b'":\n nop\n'
    return src


def check_output(what, out, names, problems):
    m = BAD.search(out)
    if m:
        problems.append("%s: control byte %r at offset %d" % (what, m.group(0), m.start()))
    try:
        out.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append("%s: not UTF-8 at offset %d" % (what, e.start))
    for n in names:
        if n not in out:
            problems.append("%s: %r not shown" % (what, n))


def zup_output(zup, path, *opts):
    p = pt.capture([zup] + list(opts) + [path], encoding=None)
    return p.stdout + p.stderr


def readelf_names(readelf, path, opt, pattern):
    """The names readelf lists, as its bytes."""
    out = pt.run([readelf, opt, path], encoding=None)
    return [m.group(1) for m in re.finditer(pattern, out, re.M)]


def main():
    a = pt.arguments()
    gas = pt.require("as")
    readelf = pt.require("readelf")
    problems = []
    with pt.scratch(prefix="escape-") as tmp:
        # ELF, GNU assembler
        s = os.path.join(tmp, "names.s")
        with open(s, "wb") as f:
            f.write(source(ELF_SECTIONS, SYMBOLS))
        o = os.path.join(tmp, "names.o")
        pt.capture([gas, "--64", "-o", o, s], check=True)
        out = zup_output(a.zup, o)
        check_output("ELF", out, [e for _, e in SYMBOLS + ELF_SECTIONS], problems)
        # readelf writes C0 controls as ^X too: the names that hold no other control agree
        rsyms = readelf_names(readelf, o, "-sW", rb"^\s*\d+: \S+\s+\d+ \S+\s+\S+\s+\S+\s+\S+ (.+)$")
        rsecs = readelf_names(readelf, o, "-SW", rb"^\s*\[\s*\d+\] (\S+)")
        zsyms = re.findall(rb"^\s*\d+ [0-9A-F]{16} [0-9A-F]{16} \S+ \S+ .{8}\s+\d+ (.+)$", out, re.M)
        zsecs = re.findall(rb"^\s?\d+ (\S+)\s+(?:PROGBITS|\n)", out, re.M)
        for raw, shown in SYMBOLS:
            if re.search(rb"[\x7f-\xff]", raw):
                continue
            if shown not in rsyms or shown not in zsyms:
                problems.append("ELF symbol %r: readelf %s, zup %s" % (shown, shown in rsyms, shown in zsyms))
        for _, shown in ELF_SECTIONS:
            if shown not in rsecs or shown not in zsecs:
                problems.append("ELF section %r: readelf %s, zup %s" % (shown, shown in rsecs, shown in zsecs))

        # COFF object and a DLL exporting the names, mingw assembler and linker
        mingw_as = pt.find("x86_64-w64-mingw32-as")
        mingw_ld = pt.find("x86_64-w64-mingw32-ld")
        if mingw_as is not None:
            s = os.path.join(tmp, "names-coff.s")
            with open(s, "wb") as f:
                f.write(source(COFF_SECTIONS, SYMBOLS))
            obj = os.path.join(tmp, "names.obj")
            pt.capture([mingw_as, "-o", obj, s], check=True)
            check_output("COFF", zup_output(a.zup, obj), [e for _, e in SYMBOLS + COFF_SECTIONS], problems)
            if mingw_ld is not None:
                dll = os.path.join(tmp, "names.dll")
                pt.capture([mingw_ld, "-shared", "--export-all-symbols", "-o", dll, obj], check=True)
                check_output("PE", zup_output(a.zup, dll), [e for _, e in SYMBOLS], problems)
        else:
            print("x86_64-w64-mingw32-as not installed: COFF and PE cases skipped")

        # an import library, llvm-dlltool: the members are named after the DLL
        dlltool = pt.find("llvm-dlltool")
        if dlltool is not None:
            d = os.path.join(tmp, "names.def")
            with open(d, "wb") as f:
                f.write(b'LIBRARY "od\x1bd.dll"\nEXPORTS\n  "e\x1b[1mx"\n  "bell\x07y" @5\n')
            lib = os.path.join(tmp, "names.lib")
            pt.capture([dlltool, "-m", "i386:x86-64", "-d", d, "-l", lib], check=True)
            check_output("import library", zup_output(a.zup, lib), [b"od^[d.dll"], problems)
        else:
            print("llvm-dlltool not installed: import library case skipped")

        # Mach-O object, llvm-mc
        mc = pt.find("llvm-mc")
        if mc is not None:
            s = os.path.join(tmp, "names-macho.s")
            with open(s, "wb") as f:
                f.write(b'.section __DATA,s\x1b[1mx\n.byte 1\n' + source([], SYMBOLS, b"_"))
            mo = os.path.join(tmp, "names-macho.o")
            pt.capture([mc, "-triple", "x86_64-apple-macos11", "-filetype=obj", "-o", mo, s], check=True)
            check_output("Mach-O", zup_output(a.zup, mo), [b"s^[[1mx"] + [b"_" + e for _, e in SYMBOLS], problems)
        else:
            print("llvm-mc not installed: Mach-O case skipped")
    return pt.finish(problems, passed="names with control bytes are escaped in ELF, COFF, PE, import library and Mach-O output")


if __name__ == "__main__":
    sys.exit(main())
