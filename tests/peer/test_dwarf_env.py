#!/usr/bin/env python3
"""The DWARF printer's run-time library and environment: a missing or incomplete libdwarf beside
the program, KAG_NORELOC and KAG_DWARF_MAX_ZIP_RATIO."""
import glob
import os
import shutil
import sys

import peer_tools as pt


def run(cmd, env=None):
    """The exit code and output of cmd, the switches under test unset unless env sets them."""
    p = pt.capture(cmd, env=dict({"LC_ALL": "C", "KAG_NORELOC": None, "KAG_DWARF_MAX_ZIP_RATIO": None}, **(env or {})),
                   merge=True)
    return p.returncode, p.stdout


def main():
    args = pt.arguments()
    fx = os.path.join(args.fixtures, "dwarf")
    files = [os.path.join(fx, n) for n in ("gcc-dw4.exe", "gcc-dw5.exe", "loop.o")]
    problems = []
    with pt.scratch() as tmp:
        zup = os.path.join(tmp, "zup")
        shutil.copy(args.zup, zup)
        rc, out = run([zup, "-dD"] + files)
        if rc != 0 or out.count("Warning: DWARF: No libdwarf found") != 3 or "DW_TAG" in out:
            problems.append("without libdwarf.so: rc %d, %d warnings" % (rc, out.count("No libdwarf found")))
        system = sorted(glob.glob("/usr/lib/*/libdwarf.so.1") + glob.glob("/usr/lib/libdwarf.so.1"))
        if system:
            os.symlink(system[0], os.path.join(tmp, "libdwarf.so"))
            rc, out = run([zup, "-dD"] + files)
            missing = [l for l in out.splitlines() if l.startswith("DWARF: Could not find function")]
            if rc != 0 or out.count("No libdwarf found") != 3 or len(missing) > 1:
                problems.append("with the bare system library: rc %d, %d warnings, %s" % (rc, out.count("No libdwarf found"), missing))
    obj = os.path.join(fx, "gcc-dw4.o")
    _, out = run([args.zup, "-dD", obj])
    if "Feedback: The DWARF plugin couldn't apply" not in out:
        problems.append("no relocation remarks for an object")
    _, out = run([args.zup, "-dD", obj], {"KAG_NORELOC": "1"})
    if "Feedback:" in out or "DW_TAG_compile_unit" not in out:
        problems.append("KAG_NORELOC=1 still relocates")
    _, out = run([args.zup, "-dD", obj], {"KAG_NORELOC": ""})
    if "Feedback: The DWARF plugin couldn't apply" not in out:
        problems.append("an empty KAG_NORELOC switched relocation off")
    ratio = os.path.join(fx, "zip-ratio.o")
    # A refused section is not shown, so the run ends with status 1.
    refused = "<couldn't retrieve attribute>"
    for env, want in (({}, refused), ({"KAG_DWARF_MAX_ZIP_RATIO": "5000"}, "far away name"),
                      ({"KAG_DWARF_MAX_ZIP_RATIO": "-1"}, "far away name"), ({"KAG_DWARF_MAX_ZIP_RATIO": "50"}, refused)):
        rc, out = run([args.zup, "-dD", ratio], env)
        if rc != (1 if want == refused else 0) or want not in out:
            problems.append("zip ratio %s: rc %d, %s missing" % (env, rc, want))
    # The .gnu_debugaltlink companion: names and references resolve through it.
    rc, out = run([args.zup, "-dD", os.path.join(fx, "dwz-one.exe")])
    if rc != 0 or "dwz-common.debug'" not in out or ";GNU_strp_alt) counter" not in out \
            or "(In companion file)" not in out or ";GNU_strp_alt) main" not in out:
        problems.append("companion file not used (rc %d)" % rc)
    # A file that names itself as its companion: the chain is followed a few steps only.
    rc, out = run([args.zup, "-dD", os.path.join(fx, "dwz-self.exe")])
    if rc != 1 or not 1 <= out.count("Trying to load '.gnu_debugaltlink'") <= 8:
        problems.append("self-naming companion: rc %d, %d loads" % (rc, out.count("Trying to load")))
    return pt.finish(problems, "%d problems" % len(problems))


if __name__ == "__main__":
    sys.exit(main())
