#!/usr/bin/env python3
"""Peer check of how the DWARF printer finds and reads units, on files built now from the small
multi-file C and C++ sources in tests/fixtures/dwarf/multi:
- objects of g++ and clang++ with -fdebug-types-section, DWARF 4 and 5, where every type unit
  sits in a COMDAT section group (and section) of its own;
- DWARF packages that llvm-dwp and GNU dwp make of gcc and clang -gsplit-dwarf builds, whose
  units reach their strings through the package's unit index, and the .dwo files of a g++
  type-unit build, which hold one .debug_types.dwo section per type unit;
- clang -gsplit-dwarf=single objects, which keep the split units (.debug_info.dwo) beside their
  skeletons;
- a clang DWARF 5 type-unit object at -O2 with a thread-local variable, whose unit reads its
  range and location lists through DW_AT_rnglists_base and DW_AT_loclists_base.
Every unit of `zup -dD` and of llvm-dwarfdump --debug-info --debug-types is compared in listing
order: its section, offset, unit DIE tag, type signature and DIE count, and the offset, tag and
DW_AT_name of each of its DIEs; for the DWARF 5 object also the entries of every range and
location list. A package that zup cannot read through its index must end with that said and a
non-zero status (GNU dwp writes no usable index for DWARF 5); a type unit whose header is broken
costs that unit alone, with a warning that names its section and a status of 1."""
import concurrent.futures
import os
import re
import sys

import peer_tools as pt
import test_dwarf_units as U

ZUP_SECTION = "*** Compilation Units: .debug_types ***"
ZUP_UNIT = "Header length  :"
ZUP_SIGNATURE = re.compile(r"^\s*Signature\s+: ((?:0x[0-9A-F]{2}(?:, )?){8})$")
ZUP_DIE = re.compile(r"^\s*(DW_TAG_\S+)\s+<(\d+) \(CU -?\d+@(\d+)\+\d+")
ZUP_NAME = re.compile(r"^\s*DW_AT_name\s+\([0-9A-F]+;\w+\) ?(.*)$")

PEER_SECTION = re.compile(r"^\.debug_(info|types)(?:\.dwo)? contents:")
PEER_OTHER_SECTION = re.compile(r"^\.debug_\w+(?:\.dwo)? contents:")
PEER_UNIT = re.compile(r"^0x([0-9a-f]+): (?:Compile|Type|Skeleton|Partial) Unit:")
PEER_SIGNATURE = re.compile(r"type_signature = 0x([0-9a-f]+)")
PEER_DIE = re.compile(r"^0x([0-9a-f]+): +(DW_TAG_\S+)")
PEER_NAME = re.compile(r'^\s+DW_AT_name\s+\("(.*)"\)$')


def new_unit(section):
    return {"section": section, "offset": None, "tag": None, "signature": None, "dies": []}


def finish(units):
    """The comparable facts of each unit."""
    out = []
    for u in units:
        sig = u["signature"] if u["tag"] == "DW_TAG_type_unit" else None
        out.append((u["section"], u["offset"], u["tag"], sig, len(u["dies"]), tuple(u["dies"])))
    return out


def zup_units(text):
    units, section, unit = [], "info", None
    for line in text.splitlines():
        if line.startswith(ZUP_SECTION):
            section, unit = "types", None
            continue
        if line.startswith(ZUP_UNIT):
            unit = new_unit(section)
            units.append(unit)
            continue
        if unit is None:
            continue
        m = ZUP_SIGNATURE.match(line)
        if m:
            unit["signature"] = int.from_bytes(bytes(int(b, 16) for b in m.group(1).split(", ")), "little")
            continue
        m = ZUP_DIE.match(line)
        if m:
            if unit["tag"] is None:
                unit["tag"], unit["offset"] = m.group(1), int(m.group(3))
            unit["dies"].append([int(m.group(2)), m.group(1), None])
            continue
        m = ZUP_NAME.match(line)
        if m and unit["dies"]:
            unit["dies"][-1][2] = m.group(1)
    for u in units:
        u["dies"] = [tuple(d) for d in u["dies"]]
    return finish(units)


def peer_units(text):
    units, section, unit = [], None, None
    for line in text.splitlines():
        m = PEER_SECTION.match(line)
        if m:
            section, unit = m.group(1), None
            continue
        if PEER_OTHER_SECTION.match(line):
            section, unit = None, None
            continue
        if section is None:
            continue
        m = PEER_UNIT.match(line)
        if m:
            unit = new_unit(section)
            unit["offset"] = int(m.group(1), 16)
            sig = PEER_SIGNATURE.search(line)
            if sig:
                unit["signature"] = int(sig.group(1), 16)
            units.append(unit)
            continue
        if unit is None:
            continue
        m = PEER_DIE.match(line)
        if m:
            if unit["tag"] is None:
                unit["tag"] = m.group(2)
            unit["dies"].append([int(m.group(1), 16), m.group(2), None])
            continue
        m = PEER_NAME.match(line)
        if m and unit["dies"]:
            unit["dies"][-1][2] = m.group(1)
    for u in units:
        u["dies"] = [tuple(d) for d in u["dies"]]
    return finish(units)


def compare_units(z, p):
    problems = []
    if len(z) != len(p):
        problems.append("%d units, peer %d" % (len(z), len(p)))
    for i, (a, b) in enumerate(zip(z, p)):
        if a == b:
            continue
        what = []
        for name, x, y in zip(("section", "offset", "unit tag", "signature", "DIE count"), a, b):
            if x != y:
                what.append("%s %r, peer %r" % (name, x, y))
        if not what:
            diff = [(d, e) for d, e in zip(a[5], b[5]) if d != e]
            what.append("DIEs differ, first %s" % (diff[:3],))
        problems.append("unit %d (%s at 0x%x): %s" % (i, b[0], b[1] or 0, "; ".join(what)))
    return problems


def run_both(args, peer, path):
    zr = pt.capture([args.zup, "-dD", path], env=pt.C_LOCALE, timeout=120)
    pr = pt.capture([peer, "--debug-info", "--debug-types", path], env=pt.C_LOCALE, timeout=120)
    return zr, pr


def check_units(args, peer, name, path):
    zr, pr = run_both(args, peer, path)
    z, p = zup_units(zr.stdout), peer_units(pr.stdout)
    problems = compare_units(z, p)
    if zr.returncode != 0:
        problems.append("zup exit status %d" % zr.returncode)
    if not p:
        problems.append("the peer lists no unit")
    types = sum(1 for u in p if u[2] == "DW_TAG_type_unit")
    return name, problems, "%d units (%d type units), %d DIEs" % (len(z), types, sum(u[4] for u in z))


def check_package(args, peer, name, path):
    """A package zup reads agrees unit by unit; one it cannot read through its index is said so,
    with a non-zero status, and prints no unit."""
    zr, pr = run_both(args, peer, path)
    z = zup_units(zr.stdout)
    if zr.returncode != 0:
        said = "cannot be read through its unit index" in zr.stdout + zr.stderr
        if said and not z:
            return name, [], "not readable through its index: said, status %d" % zr.returncode
        return name, ["status %d, %s, %d units printed" % (zr.returncode, "said" if said else "not said", len(z))], ""
    # GNU dwp leaves out the .debug_info.dwo of clang's DWARF 5 units for some source paths: a
    # package without units, which neither side lists
    if not z and not peer_units(pr.stdout) and "no DWARF file found" in zr.stdout:
        return name, [], "a package without units on both sides"
    return check_units(args, peer, name, path)


def check_lists(args, peer, name, path):
    """The range and location lists of the units agree with the peer's."""
    zr = pt.capture([args.zup, "-dD", path], env=pt.C_LOCALE, timeout=120)
    pr = pt.capture([peer, "--debug-info", "--debug-types", "--debug-line", "--show-form", path], env=pt.C_LOCALE,
                    timeout=120)
    z, p = U.zup_facts(zr.stdout), U.peer_facts(pr.stdout)
    zl = {"units": z["units"], "dies": {}, "files": {}, "rows": [], "locs": z["locs"], "ranges": z["ranges"], "dwo": []}
    pl = {"units": p["units"], "dies": {}, "files": {}, "rows": [], "locs": p["locs"], "ranges": p["ranges"], "dwo": []}
    problems = U.compare(zl, pl)
    if not any(z["ranges"].values()) or not any(z["locs"].values()):
        problems.append("no range list or no location list with entries (%d, %d)" % (len(z["ranges"]), len(z["locs"])))
    if "was not found" in zr.stdout + zr.stderr:
        problems.append("a list base was not found")
    return name, problems, "%d range lists, %d location lists" % (len(z["ranges"]), len(z["locs"]))


def check_broken_group(args, peer, name, path, tmp):
    """A type unit whose header is broken (its version made 9) costs that unit alone: a warning
    names its section, every other unit is listed as the peer lists it, and the status is 1."""
    out = pt.run(["readelf", "-SW", path], env=pt.C_LOCALE)
    sections = [(int(m.group(1)), int(m.group(2), 16)) for m in
                re.finditer(r"^\s*\[\s*(\d+)\]\s+\.debug_types\s+PROGBITS\s+\S+\s+([0-9a-f]+)", out, re.M)]
    if len(sections) < 2:
        return name, ["fewer than two .debug_types sections"], ""
    index, offset = sections[0]
    data = bytearray(open(path, "rb").read())
    data[offset + 4:offset + 6] = b"\x09\x00"
    broken = os.path.join(tmp, "broken-" + os.path.basename(path))
    with open(broken, "wb") as f:
        f.write(data)
    zr = pt.capture([args.zup, "-dD", broken], env=pt.C_LOCALE, timeout=120)
    good = [u for u in peer_units(pt.run([peer, "--debug-info", "--debug-types", path], env=pt.C_LOCALE))]
    # the broken unit is the first of .debug_types in listing order
    first = next(i for i, u in enumerate(good) if u[0] == "types")
    problems = compare_units(zup_units(zr.stdout), good[:first] + good[first + 1:])
    # the broken unit is not shown: the run says so by its status
    if zr.returncode != 1:
        problems.append("zup exit status %d" % zr.returncode)
    if ".debug_types (section %d): the unit header at offset 0x0 cannot be read" % index not in zr.stdout:
        problems.append("no warning naming section %d" % index)
    return name, problems, "%d units, the broken one (section %d) reported" % (len(good) - 1, index)


def main():
    args = pt.arguments()
    pt.require("gcc", "g++", "clang", "clang++", "readelf")
    peer = U.D.dwarfdump()
    src = os.path.join(os.path.abspath(args.fixtures), "dwarf", "multi")
    cxx = [os.path.join(src, s) for s in ("shapes.cpp", "fill.cpp")]
    c = [os.path.join(src, s) for s in ("rect.c", "sum.c")]
    llvm_dwp, gnu_dwp = pt.find("llvm-dwp"), pt.find("dwp")
    results = []
    with pt.scratch() as tmp:
        def build(cmd, cwd):
            os.makedirs(cwd, exist_ok=True)
            r = pt.capture(cmd, cwd=cwd, timeout=120)
            if r.returncode != 0:
                raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr.strip()[:200]))

        def objects(job):
            compiler, version = job
            out = os.path.join(tmp, "%s-dw%s" % (compiler, version))
            build([compiler, "-O0", "-gdwarf-" + version, "-fdebug-types-section", "-c"] + cxx, out)
            found = [check_units(args, peer, "%s-dw%s-%s" % (compiler, version, os.path.basename(s).replace(".cpp", ".o")),
                                 os.path.join(out, os.path.basename(s).replace(".cpp", ".o"))) for s in cxx]
            if compiler == "g++" and version == "4":
                found.append(check_broken_group(args, peer, "g++-dw4-fill.o with a broken type unit",
                                                os.path.join(out, "fill.o"), out))
            return found

        def packages(job):
            compiler, version, sources, flags = job
            out = os.path.join(tmp, "split-%s-dw%s" % (compiler, version))
            build([compiler, "-O2", "-gdwarf-" + version, "-gsplit-dwarf", "-c"] + flags + sources, out)
            dwos = [os.path.basename(s).rsplit(".", 1)[0] + ".dwo" for s in sources]
            found = []
            if flags:
                # gcc keeps each type unit of a .dwo in a .debug_types.dwo section of its own
                found += [check_units(args, peer, "%s-%s" % (os.path.basename(out), d), os.path.join(out, d))
                          for d in dwos]
            # llvm-dwp 14 does not finish on gcc's DWARF 5 split units; GNU dwp knows DWARF 4 only
            # (its DWARF 5 package is the unreadable case).
            tools = [("llvm-dwp", llvm_dwp)] if not (compiler.startswith("g") and version == "5") else []
            tools += [("dwp", gnu_dwp)] if not (compiler.startswith("g") and version == "5") else []
            for tool, path in tools:
                if path is None:
                    continue
                package = os.path.join(out, tool + ".dwp")
                try:
                    r = pt.capture([path] + dwos + ["-o", package], cwd=out, timeout=60)
                except Exception as e:  # a packer that hangs makes no input
                    found.append(("%s-%s" % (os.path.basename(out), tool), ["%s: %s" % (tool, e)], ""))
                    continue
                if r.returncode != 0 or not os.path.exists(package):
                    found.append(("%s-%s" % (os.path.basename(out), tool),
                                  ["%s failed: %s" % (tool, r.stderr.strip()[:200])], ""))
                    continue
                found.append(check_package(args, peer, "%s-%s" % (os.path.basename(out), tool), package))
            return found

        def single(job):
            version, sources, flags = job
            out = os.path.join(tmp, "single-dw%s%s" % (version, "-types" if flags else ""))
            build(["clang++" if flags else "clang", "-O2", "-gdwarf-" + version, "-gsplit-dwarf=single", "-c"] + flags +
                  sources, out)
            return [check_units(args, peer, "%s-%s" % (os.path.basename(out), os.path.basename(src_file).rsplit(".", 1)[0] + ".o"),
                                os.path.join(out, os.path.basename(src_file).rsplit(".", 1)[0] + ".o"))
                    for src_file in sources]

        def lists(job):
            out = os.path.join(tmp, "lists")
            build(["clang++", "-O2", "-gdwarf-5", "-fdebug-types-section", "-c", os.path.join(src, "tally.cpp")], out)
            path = os.path.join(out, "tally.o")
            return [check_units(args, peer, "clang++-dw5-O2-tally.o", path),
                    check_lists(args, peer, "clang++-dw5-O2-tally.o lists", path)]

        jobs = [(objects, (cc, v)) for cc in ("g++", "clang++") for v in ("4", "5")]
        jobs += [(packages, (cc, v, c, [])) for cc in ("gcc", "clang") for v in ("4", "5")]
        jobs += [(packages, ("g++", "4", cxx, ["-fdebug-types-section"]))]
        jobs += [(single, ("4", c, [])), (single, ("5", c, [])), (single, ("5", cxx, ["-fdebug-types-section"]))]
        jobs += [(lists, None)]

        def run(job):
            fn, arg = job
            try:
                return fn(arg)
            except RuntimeError as e:
                return [(fn.__name__ + " " + repr(arg), [str(e)], "")]

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for found in pool.map(run, jobs):
                results.extend(found)
    if not any(name.endswith(("llvm-dwp", "-dwp")) for name, _, _ in results):
        print("no dwp tool made a package")
    failures = 0
    for name, problems, summary in results:
        if problems:
            failures += 1
            print("%s:\n  %s" % (name, "\n  ".join(problems[:10])))
        else:
            print("%s: %s agree" % (name, summary))
    return pt.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
