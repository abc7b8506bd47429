#!/usr/bin/env python3
"""Peer check of the exit status of -dD dumps that cannot show the file's DWARF whole, on files
made here and now: a gcc -g object and a Debian debug file (when one is installed) cut inside or
before their section tables (readelf says the section headers run past the end of the file), a
unit length made 0x7fffff00 (llvm-dwarfdump reports it) and 64 bytes of 0xFF in the DIEs of
.debug_info (llvm-dwarfdump lists fewer DIEs than the object had), and clang -g objects of 32-bit Mach-O machines (llvm-dwarfdump lists their
compile unit: there is DWARF that zup does not read). Each must end with status 1 and say why;
the undamaged object ends with status 0."""
import glob
import importlib.util
import os
import re
import shutil
import sys

import dwarf_facts as D
import peer_tools as pt


def fixture_maker(fixtures):
    """The fixture script's damage makers (the check damages its own build the same way)."""
    found = importlib.util.spec_from_file_location("status_fixtures",
                                                   os.path.join(fixtures, "dwarf", "make-status-fixtures.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def zup(args, path):
    p = pt.capture([args.zup, "-dD", path], env=pt.C_LOCALE, merge=True, timeout=120)
    return p.returncode, p.stdout


def main():
    args = pt.arguments()
    peer = D.dwarfdump()
    readelf = pt.require("readelf")
    problems, checked = [], 0

    def expect(name, path, status, said, peer_said=None):
        nonlocal checked
        checked += 1
        rc, out = zup(args, path)
        if rc != status:
            problems.append("%s: status %d, expected %d" % (name, rc, status))
        if said is not None and not re.search(said, out, re.M):
            problems.append("%s: %r not said" % (name, said))
        if callable(peer_said):
            if not peer_said(path):
                problems.append("%s: the peer does not find the damage" % name)
        elif peer_said is not None:
            text = pt.capture(peer_said[0] + [path], env=pt.C_LOCALE, merge=True).stdout
            if not re.search(peer_said[1], text, re.M):
                problems.append("%s: the peer does not say %r" % (name, peer_said[1]))

    maker = fixture_maker(args.fixtures)
    with pt.scratch() as tmp:
        src = os.path.join(tmp, "pairs.c")
        open(src, "w").write(maker.SOURCE)
        obj = os.path.join(tmp, "pairs.o")
        if shutil.which("gcc") and pt.capture(["gcc", "-g", "-c", src, "-o", obj]).returncode == 0:
            expect("whole object", obj, 0, None)
            damaged = {}
            for name, content in maker.damaged_copies(open(obj, "rb").read()).items():
                damaged[name] = os.path.join(tmp, name)
                open(damaged[name], "wb").write(content)
            expect("object cut inside its section table", damaged["status-cut-section-table.o"], 1,
                   r"its section table cannot be read",
                   ([readelf, "-SW"], r"past end of file for section headers|section headers.*beyond|not that big"))
            expect("unit length 0x7fffff00", damaged["status-unit-length.o"], 1, r"the units from there on are not shown",
                   ([peer, "--debug-info"], r"(?i)warning|error|invalid"))
            # the peer lists fewer DIEs than the undamaged object has
            tags = lambda path: pt.run([peer, "--debug-info", path], env=pt.C_LOCALE).count("DW_TAG_")
            expect("64 bytes of 0xFF among the DIEs", damaged["status-ff-dies.o"], 1, r"are not shown",
                   lambda path: tags(path) < tags(obj))
        for target, _ in maker.MACHO_TARGETS:
            out = os.path.join(tmp, target + ".o")
            if shutil.which("clang") is None or pt.capture(["clang", "-target", target, "-g", "-c", src, "-o",
                                                            out]).returncode != 0:
                print("%s: skipped, clang cannot build it here" % target)
                continue
            expect("Mach-O " + target, out, 1, r"the file's slices are 32-bit",
                   ([peer, "--debug-info"], r"DW_TAG_compile_unit"))
        debug = sorted(glob.glob("/usr/lib/debug/.build-id/*/*.debug"))
        debug = [p for p in debug if os.path.getsize(p) > 200000]
        if debug:
            cut = os.path.join(tmp, "cut.debug")
            open(cut, "wb").write(open(debug[0], "rb").read(100000))
            expect("%s cut to 100000 bytes" % debug[0], cut, 1, r"its section table cannot be read",
                   ([readelf, "-SW"], r"past end of file|not that big|beyond"))
    if checked == 0:
        return pt.SKIP
    return pt.finish(problems, "%d files, %d problems" % (checked, len(problems)))


if __name__ == "__main__":
    sys.exit(main())
