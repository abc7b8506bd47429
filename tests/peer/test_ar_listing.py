#!/usr/bin/env python3
"""Cross-checks the AR member listing and -x extraction against GNU ar, llvm-ar and llvm-nm.

Facts compared per member: name, size, uid, gid, permission bits and time stamp (to the
minute, as the peers print them). Extraction: every file -x2 writes is byte-identical to the
one `ar x` writes, and every "%08X.mod" file of -x holds the bytes at the listed offset.
"""
import datetime
import os
import re
import sys
from pathlib import Path

import peer_tools as pt

ROW = re.compile(r"^([0-9A-F]{8}) +(\d+) +(-?\d+) +(-?\d+) +([0-7]+) (.{17}) (.*)$")
PEER_ROW = re.compile(r"^([-rwxsStT]{9}) (\d+)/(\d+) +(\d+) (\w{3} [ \d]\d \d\d:\d\d \d{4}) (.*)$")

# archive, peer command (list of argv prefixes); each peer must agree on every member.
GNU = ["ar", "tv"]
LLVM = ["llvm-ar", "tv"]
AIX = ["ar", "--target=aixcoff-rs6000", "tv"]
CASES = [
    ("gnu.a", [GNU, LLVM]),
    ("llvm-gnu.a", [GNU, LLVM]),
    ("bsd.a", [LLVM]),
    ("darwin.a", [LLVM]),
    ("elf-only.a", [GNU, LLVM]),
    ("mixed.a", [GNU, LLVM]),
    ("text.a", [GNU, LLVM]),
    ("dup-names.a", [LLVM]),
    ("implib-x64.lib", [GNU, LLVM]),
    ("implib-x86.lib", [GNU, LLVM]),
    ("implib-mingw.a", [GNU, LLVM]),
    ("aixbig.a", [AIX]),
    ("aixsmall.a", [AIX]),
]
# Archives whose -x2 output is compared with `ar x` (member names unique, no paths).
EXTRACT = [("gnu.a", GNU[:1]), ("llvm-gnu.a", GNU[:1]), ("bsd.a", ["llvm-ar"]), ("darwin.a", ["llvm-ar"]),
           ("implib-mingw.a", GNU[:1]), ("aixbig.a", ["ar", "--target=aixcoff-rs6000"]),
           ("aixsmall.a", ["ar", "--target=aixcoff-rs6000"])]

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def run(argv, cwd=None):
    return pt.capture(argv, cwd=cwd, env=pt.C_UTC)


def zup_members(zup, path, cwd=None, extra=()):
    r = run([zup, *extra, str(path)], cwd=cwd)
    if r.returncode != 0:
        fail(f"{path.name}: zup exit code {r.returncode}: {r.stderr.strip()}")
        return []
    rows = []
    for line in r.stdout.splitlines():
        m = ROW.match(line)
        if not m:
            continue
        off, size, uid, gid, mode, date, name = m.groups()
        stamp = None
        if date.strip() != "unknown":
            stamp = datetime.datetime.strptime(date, "%H:%M:%S %d.%m.%y").strftime("%Y-%m-%d %H:%M")
        rows.append({"offset": int(off, 16), "size": int(size), "uid": int(uid), "gid": int(gid),
                     "mode": int(mode, 8) & 0o777, "stamp": stamp, "name": name})
    return rows


def perm_bits(text):
    bits = 0
    for i, ch in enumerate(text):
        if ch != "-":
            bits |= 1 << (8 - i)
    return bits


def peer_members(argv, path):
    r = run([*argv, str(path)])
    if r.returncode != 0:
        fail(f"{path.name}: {' '.join(argv)} failed: {r.stderr.strip()}")
        return None
    rows = []
    for line in r.stdout.splitlines():
        m = PEER_ROW.match(line)
        if not m:
            continue
        perm, uid, gid, size, date, name = m.groups()
        if name.startswith("__.SYMDEF"):
            continue
        stamp = datetime.datetime.strptime(date, "%b %d %H:%M %Y").strftime("%Y-%m-%d %H:%M")
        rows.append({"size": int(size), "uid": int(uid), "gid": int(gid), "mode": perm_bits(perm),
                     "stamp": stamp, "name": name})
    return rows


def compare_listing(zup, fixtures):
    for archive, peers in CASES:
        path = fixtures / archive
        ours = zup_members(zup, path)
        if not ours:
            fail(f"{archive}: zup listed no members")
            continue
        for argv in peers:
            theirs = peer_members(argv, path)
            if theirs is None:
                continue
            if len(theirs) != len(ours):
                fail(f"{archive}: {argv[0]} lists {len(theirs)} members, zup {len(ours)}")
                continue
            for a, b in zip(ours, theirs):
                # GNU ar lists a member stored with its path under the path's first part.
                name_ok = a["name"] in (b["name"], b["name"] + "/") or a["name"].split("/")[0] == b["name"]
                for key in ("size", "uid", "gid", "mode", "stamp"):
                    if a[key] != b[key]:
                        fail(f"{archive}: {a['name']}: {key} {a[key]!r} vs {argv[0]} {b[key]!r}")
                if not name_ok:
                    fail(f"{archive}: name {a['name']!r} vs {argv[0]} {b['name']!r}")


def compare_nm(zup, fixtures):
    # llvm-nm names each object member of an archive in a line "name:".
    for archive in ("gnu.a", "bsd.a", "implib-x64.lib", "implib-mingw.a"):
        path = fixtures / archive
        r = run(["llvm-nm", str(path)])
        if r.returncode != 0:
            fail(f"{archive}: llvm-nm failed: {r.stderr.strip()}")
            continue
        nm_names = [l[:-1] for l in r.stdout.splitlines() if l.endswith(":") and not l.startswith(" ")]
        ours = [m["name"] for m in zup_members(zup, path)]
        if nm_names != ours:
            fail(f"{archive}: llvm-nm members {nm_names} vs zup {ours}")


def compare_extraction(zup, fixtures):
    for archive, peer in EXTRACT:
        path = fixtures / archive
        with pt.scratch() as ours_dir, pt.scratch() as peer_dir, pt.scratch() as numbered_dir:
            zup_members(zup, path, cwd=ours_dir, extra=["-x2"])
            r = run([*peer, "x", str(path)], cwd=peer_dir)
            if r.returncode != 0:
                fail(f"{archive}: {' '.join(peer)} x failed: {r.stderr.strip()}")
                continue
            ours = sorted(os.listdir(ours_dir))
            theirs = sorted(n for n in os.listdir(peer_dir) if not n.startswith("__.SYMDEF"))
            if ours != theirs:
                fail(f"{archive}: -x2 wrote {ours}, {peer[0]} x wrote {theirs}")
            for n in set(ours) & set(theirs):
                if Path(ours_dir, n).read_bytes() != Path(peer_dir, n).read_bytes():
                    fail(f"{archive}: extracted {n} differs from {peer[0]} x")
            # -x: "%08X.mod" after the data offset, holding the bytes the listing points at.
            data = path.read_bytes()
            for m in zup_members(zup, path, cwd=numbered_dir, extra=["-x"]):
                f = Path(numbered_dir, "%08X.mod" % m["offset"])
                if m["size"] == 0:
                    continue
                if not f.exists():
                    fail(f"{archive}: -x did not write {f.name}")
                elif f.read_bytes() != data[m["offset"]:m["offset"] + m["size"]]:
                    fail(f"{archive}: {f.name} does not hold the member's bytes")


def main():
    args = pt.arguments()
    pt.require("ar", "llvm-ar", "llvm-nm")
    zup = os.path.abspath(args.zup)
    fixtures = Path(args.fixtures).resolve() / "ar"
    compare_listing(zup, fixtures)
    compare_nm(zup, fixtures)
    compare_extraction(zup, fixtures)
    return pt.finish(len(failures), f"{len(failures)} disagreement(s)" if failures else None,
                     passed="AR listing and extraction agree with ar, llvm-ar and llvm-nm")


if __name__ == "__main__":
    sys.exit(main())
