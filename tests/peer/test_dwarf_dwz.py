#!/usr/bin/env python3
"""dwz companions (.gnu_debugaltlink): an absolute companion path is used as it is, a relative one
is looked up beside the file that names it (not in the current directory). Pairs of programs
are built here by gcc and given to `dwz -m common.debug -M NAME`: one pair sharing types (the
companion holds partial units that DW_FORM_GNU_ref_alt points into) and one sharing only
strings (the companion has .debug_str alone). Facts compared with readelf --debug-dump=info,
which follows the link itself: every DIE's offset and tag, DW_AT_name (DW_FORM_GNU_strp_alt
resolved in the companion) and the companion offset of each DW_FORM_GNU_ref_alt attribute."""
import os
import re
import sys

import dwarf_facts as D
import peer_tools as pt

SHARED_H = r"""
struct point { int x, y; };
struct rect { struct point lo, hi; const char *label; };
typedef struct { double re, im; } cplx;
enum colour { red, green = 5, blue };
union word { int i; float f; unsigned char b[4]; };
struct node { struct node *next; struct rect r; union word w; enum colour c; cplx z; };
int area(const struct rect *r);
"""
TYPES_A = r"""#include "shared.h"
int area(const struct rect *r) { return (r->hi.x - r->lo.x) * (r->hi.y - r->lo.y); }
int main(void) { struct node n = {0}; n.r.hi.x = 3; n.r.hi.y = 4; return area(&n.r) + n.c; }
"""
TYPES_B = r"""#include "shared.h"
static int walk(struct node *n) { int s = 0; for (; n; n = n->next) s += n->w.i + n->r.lo.x; return s; }
int main(void) { struct node n = {0}; n.w.i = 2; return walk(&n); }
"""
STRINGS_A = "int main(int argc, char **argv) { return argc + (argv != 0); }\n"
STRINGS_B = "static int twice(int v) { return 2 * v; }\nint main(int argc, char **argv) { return twice(argc) + (argv != 0); }\n"

PEER_DIE = re.compile(r"^ <(\d+)><([0-9a-f]+)>: Abbrev Number: \d+ \((DW_TAG_\w+)\)")
PEER_NAME = re.compile(r"^\s+<[0-9a-f]+>\s+DW_AT_name\s*: (?:\((?:alt )?indirect string, offset: (?:0x)?[0-9a-f]+\):? )?(.*)$")
PEER_ALT = re.compile(r"^\s+<[0-9a-f]+>\s+(DW_AT_\w+)\s*: <alt 0x([0-9a-f]+)>")
ZUP_NAME = re.compile(r"^\s*DW_AT_name\s+\(03;\w+\) (.*)$")
ZUP_ALT = re.compile(r"^\s*(DW_AT_\w+)\s+\(\w+;GNU_ref_alt\) <(\d+) ")


def peer_facts(text):
    """{offset: {"tag", "name", attribute: companion offset}} of the first .debug_info listed."""
    dies, current = {}, None
    for line in text.splitlines():
        if line.startswith("Contents of the .debug_") and dies:
            break  # the companion's own listing follows
        m = PEER_DIE.match(line)
        if m:
            current = dies.setdefault(int(m.group(2), 16), {"tag": m.group(3)})
            continue
        if current is None:
            continue
        m = PEER_NAME.match(line)
        if m:
            current["name"] = m.group(1).rstrip()
            continue
        m = PEER_ALT.match(line)
        if m:
            current[m.group(1)] = int(m.group(2), 16)
    return dies


def zup_facts(text):
    dies, current = {}, None
    for e in D.zup_events(text):
        if e.kind == "section":
            break
        if e.kind == "die":
            current = dies.setdefault(e.offset, {"tag": e.text})
        elif e.kind == "line" and current is not None:
            m = ZUP_NAME.match(e.text)
            if m:
                current["name"] = m.group(1).rstrip()
                continue
            m = ZUP_ALT.match(e.text)
            if m:
                current[m.group(1)] = int(m.group(2))
    return dies


def compare(name, zup, peer, problems):
    if not peer:
        problems.append("%s: readelf lists no DIE" % name)
        return
    if set(zup) != set(peer):
        problems.append("%s: DIE offsets differ: %s" % (name, sorted(set(zup) ^ set(peer))[:5]))
    bad = [(off, zup.get(off), facts) for off, facts in sorted(peer.items()) if zup.get(off) != facts]
    for off, z, p in bad[:5]:
        problems.append("%s: DIE 0x%x: zup %s, readelf %s" % (name, off, z, p))


def build_pair(tmp, sources, link_name, cwd):
    for fname, text in sources.items():
        with open(os.path.join(tmp, fname), "w") as f:
            f.write(text)
    pt.capture(["gcc", "-O1", "-g", "-gdwarf-4", "a.c", "-o", "a"], cwd=tmp, check=True)
    pt.capture(["gcc", "-O1", "-g", "-gdwarf-4", "b.c", "-o", "b"], cwd=tmp, check=True)
    pt.capture(["dwz", "-m", "common.debug", "-M", link_name, "a", "b"], cwd=cwd or tmp, check=True)


def main():
    args = pt.arguments()
    pt.require("gcc", "dwz", "readelf")
    problems = []
    cases = 0
    pairs = [("types", {"shared.h": SHARED_H, "a.c": TYPES_A, "b.c": TYPES_B}),
             ("strings", {"a.c": STRINGS_A, "b.c": STRINGS_B})]
    with pt.scratch(prefix="zup-dwz-") as top:
        other = os.path.join(top, "elsewhere")
        os.mkdir(other)
        for kind, sources in pairs:
            for how in ("absolute", "relative"):
                tmp = os.path.join(top, "%s-%s" % (kind, how))
                os.mkdir(tmp)
                link = os.path.join(tmp, "common.debug") if how == "absolute" else "common.debug"
                build_pair(tmp, sources, link, tmp)
                for prog in ("a", "b"):
                    name = "%s/%s/%s" % (kind, how, prog)
                    # run from another directory: a relative name is looked up beside the program
                    target = os.path.join(tmp, prog) if how == "absolute" else os.path.relpath(os.path.join(tmp, prog), other)
                    p = pt.capture([args.zup, "-dD", target], cwd=other, env=pt.C_LOCALE, merge=True)
                    want = "found. Trying to import data from '%s'" % os.path.join(tmp, "common.debug")
                    if p.returncode != 0 or want not in p.stdout:
                        problems.append("%s: rc %d, companion line missing: %r" % (name, p.returncode, p.stdout[:400]))
                    peer = pt.run(["readelf", "--debug-dump=info", prog], cwd=tmp, env=pt.C_LOCALE)
                    compare(name, zup_facts(p.stdout), peer_facts(peer), problems)
                    cases += 1
        # A companion named by an absolute path that is not there ends the run with the reason.
        tmp = os.path.join(top, "types-absolute")
        os.rename(os.path.join(tmp, "common.debug"), os.path.join(tmp, "moved.debug"))
        p = pt.capture([args.zup, "-dD", os.path.join(tmp, "a")], cwd=other, env=pt.C_LOCALE, merge=True)
        if p.returncode == 0 or "Cannot open file: %s." % os.path.join(tmp, "common.debug") not in p.stdout:
            problems.append("missing companion: rc %d, %r" % (p.returncode, p.stdout[-300:]))
    return pt.finish(problems, "%d dwz-made programs, %d problems" % (cases, len(problems)), limit=20)


if __name__ == "__main__":
    sys.exit(main())
