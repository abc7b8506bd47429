#!/usr/bin/env python3
"""Absolute OMF-51 modules written by sdcc's linker (sdcc --debug: the .omf beside the .ihx),
whose second record is no dependency list, made at test time and checked against what sdcc
itself writes beside them and against an independent walk of the records:

- every record's position and length (the walk of test_omf.py);
- the module name and the functions (sdcc's .cdb debug file: M: and F:G$ lines) against the
  MODULE_HEADER name and the Proc-Start scopes;
- every CONTENT record's bytes at its offset against the memory image of sdcc's .ihx.
Exit 77 when sdcc is missing."""
import os
import re
import sys
from pathlib import Path

import peer_tools as pt
import test_omf as O

SOURCES = {
    "counter": "int counter;\nvoid bump(void) { counter++; }\nvoid main(void) { bump(); }\n",
    "tables": r'''
__code const unsigned char table[8] = {1, 2, 3, 5, 8, 13, 21, 34};
__xdata unsigned char buffer[16];
static unsigned char helper(unsigned char i) { return table[i & 7]; }
unsigned char sum(unsigned char n)
{
    unsigned char s = 0, i;
    for (i = 0; i < n; i++)
        s += helper(i);
    return s;
}
void fill(void)
{
    unsigned char i;
    for (i = 0; i < 16; i++)
        buffer[i] = sum(i);
}
void main(void) { fill(); }
''',
}


def ihx_image(path):
    image = {}
    for line in Path(path).read_text().splitlines():
        if not line.startswith(":"):
            continue
        raw = bytes.fromhex(line[1:])
        n, addr, kind = raw[0], raw[1] << 8 | raw[2], raw[3]
        if kind == 0:
            for i in range(n):
                image[addr + i] = raw[4 + i]
    return image


def zup_facts(zup, path):
    r = pt.capture([zup, str(path)], env=pt.C_UTC)
    out = r.stdout
    module = re.findall(r"^[0-9A-F]{8} MODULE_HEADER +\d+ '([^']*)'", out, re.M)
    procs = re.findall(r"^[0-9A-F]{8} SCOPE_DEFS +\d+ Proc-Start '([^']*)'", out, re.M)
    contents, cur = [], None
    for line in out.splitlines():
        m = re.match(r"^[0-9A-F]{8} CONTENT +\d+ seg=\d+ \(.*\) offset=([0-9A-F]{4})$", line)
        if m:
            cur = [int(m.group(1), 16), bytearray()]
            contents.append(cur)
            continue
        if re.match(r"^[0-9A-F]{8} ", line):
            cur = None
            continue
        m = re.match(r"^([0-9A-F]{4}): ((?:[0-9A-F]{2} )+)", line)
        if m and cur is not None:
            cur[1] += bytes.fromhex(m.group(2))
    return r.returncode, module, procs, contents


def main():
    sdcc = pt.require("sdcc")
    args = pt.arguments()
    bad, records, content_bytes = [], 0, 0
    with pt.scratch(prefix="zup-omf51-sdcc-") as tmp:
        for name, text in SOURCES.items():
            Path(tmp, name + ".c").write_text(text)
            r = pt.capture([sdcc, "--debug", name + ".c"], cwd=tmp)
            omf = Path(tmp, name + ".omf")
            if r.returncode != 0 or not omf.exists():
                bad.append("sdcc %s: %s" % (name, r.stderr.strip()))
                continue
            failures = []
            O.check_rows_only(args.zup, omf, failures, (0x04,))
            bad += failures
            records += len(O.walk(omf.read_bytes(), modend=(0x04,)))
            status, module, procs, contents = zup_facts(args.zup, omf)
            cdb = Path(tmp, name + ".cdb").read_text()
            want_module = re.findall(r"^M:(\S+)$", cdb, re.M)[:1]
            want_procs = sorted(set(re.findall(r"^F:(?:G|F\w*)\$(\w+)\$", cdb, re.M)))
            if status != 0:
                bad.append("%s: zup exit %d" % (name, status))
            if module != want_module:
                bad.append("%s: module %r, sdcc %r" % (name, module, want_module))
            if sorted(set(procs) - {"OTHER_SDCC_STUFF"}) != want_procs:
                bad.append("%s: functions %r, sdcc %r" % (name, sorted(set(procs)), want_procs))
            image = ihx_image(Path(tmp, name + ".ihx"))
            for offset, data in contents:
                got = bytes(data)
                want = bytes(image.get(offset + i, 0) for i in range(len(data)))
                missing = [offset + i for i in range(len(data)) if offset + i not in image]
                if missing or got != want:
                    bad.append("%s: CONTENT at %04X: zup %s, .ihx %s" % (name, offset, got.hex(), want.hex()))
                content_bytes += len(data)
            if not contents:
                bad.append("%s: no CONTENT record listed" % name)
    return pt.finish(bad, "%d records and %d content bytes compared in %d modules, %d mismatches"
                     % (records, content_bytes, len(SOURCES), len(bad)), prefix="MISMATCH ")


if __name__ == "__main__":
    sys.exit(main())
