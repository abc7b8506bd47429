#!/usr/bin/env python3
"""XCOFF names that do not fit the 8 bytes of a symbol entry.

Loader symbols (and the SYMBOL column of the loader relocations) whose names lie in the loader
string table: zup's names against llvm-readobj-16 --loader-section-symbols and
--loader-section-relocations, on the byte-level loader fixtures of both widths.

Symbols of the debugger storage classes, whose names lie in .debug: zup's symbol table against
objdump -t (binutils' XCOFF reader) on the byte-level fixture xcoff_debug_names.o and on the
copies objcopy writes from it at test time, where binutils lays out .debug itself: a 32-bit
object (.debug rebuilt, 2-byte lengths) and a 64-bit one (4-byte lengths)."""
import os
import re
import sys

import peer_tools as pt
from peer_tools import run

LOADER_FIXTURES = ['xcoff_loader.o', 'xcoff64_loader.o']
DEBUG_FIXTURE = 'xcoff_debug_names.o'
# zup: "  3 GL            IMP EXTREF 0000 00000000  1 00000000 printf"
ZUP_LOADER_SYM = re.compile(r'^\s*(\d+) .{3} .{3} .{5} .{3} \S+\s+[0-9A-F]{4} [0-9A-F]+\s+-?\d+ [0-9A-F]{8} (.*)$')
# zup: "2:0000020C R_POS   32 No    4 longsymbol_name"
ZUP_LOADER_REL = re.compile(r'^-?\d+:([0-9A-F]+) .{7} .{2} .{3}\s+(-?\d+) (.*)$')
# llvm-readobj: "      0x0000020c 0x1f00 (R_POS)       2    longsymbol_name (4)"
PEER_LOADER_REL = re.compile(r'^\s*0x([0-9a-f]+)\s+0x[0-9a-f]+ \(\S+\)\s+\d+\s+(.*?)\s*\((\d+)\)\s*$')
# zup: "  5 0 80 0000    0 00000000 counter:G-1 Global variable undefined"
ZUP_SYM = re.compile(r'^\s*(\d+) [0-9A-F] ([0-9A-F]{2}) [0-9A-F]{4}\s+-?\d+ [0-9A-F]{8}(?: \[type=[^]]*\])? (.*)$')
# objdump: "[  5](sec  0)(fl 0x00)(ty    0)(scl 128) (nx 0) 0x00000000 counter:G-1"
PEER_SYM = re.compile(r'^\[\s*(\d+)\]\(sec\s+-?\d+\)\(fl 0x[0-9a-f]+\)\(ty\s+[0-9a-f]+\)\(scl\s+(\d+)\) \(nx \d+\) 0x[0-9a-f]+ (.*)$')


def section(lines, title):
    """The lines after title up to the next blank line that follows the table."""
    try:
        start = lines.index(title)
    except ValueError:
        return []
    out = []
    for line in lines[start + 1:]:
        if out and not line.strip():
            break
        if line.strip():
            out.append(line)
    return out


def zup_loader(zup, path):
    lines = run([zup, path]).splitlines()
    syms = {}
    for line in section(lines, 'Loader Symbol Table'):
        m = ZUP_LOADER_SYM.match(line)
        if m:
            syms[int(m.group(1))] = m.group(2)
    rels = []
    for line in section(lines, 'Loader Relocation Table'):
        m = ZUP_LOADER_REL.match(line)
        if m:
            rels.append((int(m.group(1), 16), int(m.group(2)), m.group(3)))
    return syms, rels


def peer_loader(readobj, path):
    out = run([readobj, '--loader-section-symbols', '--loader-section-relocations', path])
    names = re.findall(r'^\s+Name: (.*)$', out, re.M)
    # the loader symbols are numbered from 3, after .text, .data and .bss
    syms = {i + 3: n for i, n in enumerate(names)}
    rels = []
    for line in out.splitlines():
        m = PEER_LOADER_REL.match(line)
        if m:
            rels.append((int(m.group(1), 16), int(m.group(3)), m.group(2)))
    return syms, rels


def check_loader(zup, readobj, path):
    errors = []
    zs, zr = zup_loader(zup, path)
    ps, pr = peer_loader(readobj, path)
    if not ps or not pr:
        return ['llvm-readobj lists no loader symbols or relocations'], 0
    if zs != ps:
        errors.append(f'loader symbols {zs}, llvm-readobj {ps}')
    if len(zr) != len(pr):
        errors.append(f'{len(zr)} loader relocations, llvm-readobj {len(pr)}')
    for z, p in zip(zr, pr):
        # an index past the symbols has no name in llvm-readobj; zup says so
        want = p[2] if p[2] or p[1] < 3 + len(ps) else '<bad symidx>'
        if z[:2] != p[:2] or z[2] != want:
            errors.append(f'loader relocation {z}, llvm-readobj {p}')
    return errors, len(zs) + len(zr)


def zup_symbols(zup, path):
    lines = run([zup, path]).splitlines()
    syms = {}
    for line in section(lines, '------ S Y M B O L  T A B L E -------'):
        m = ZUP_SYM.match(line)
        if m:
            syms[int(m.group(1))] = (int(m.group(2), 16), m.group(3))
    return syms


def peer_symbols(objdump, path):
    syms = {}
    for line in run([objdump, '-t', path]).splitlines():
        m = PEER_SYM.match(line)
        if m:
            syms[int(m.group(1))] = (int(m.group(2)), m.group(3))
    return syms


def check_debug_names(zup, objdump, path):
    """Every symbol objdump lists has zup's name: a debug-class one exactly (the name, then
    zup's description of the class), any other at the start of zup's text."""
    errors = []
    mine, peer = zup_symbols(zup, path), peer_symbols(objdump, path)
    debug = [i for i, (c, _) in peer.items() if 0x80 <= c <= 0x90]
    if not debug:
        return ['objdump lists no symbol of a debugger storage class'], 0
    for i, (sclass, name) in sorted(peer.items()):
        if sclass == 103:
            continue  # C_FILE: zup prints the file name in its description
        got = mine.get(i)
        if got is None:
            errors.append(f'symbol {i} {name!r} missing')
        elif got[0] != sclass:
            errors.append(f'symbol {i}: class {got[0]:#x}, objdump {sclass:#x}')
        elif not got[1].startswith(name + ' '):
            errors.append(f'symbol {i}: {got[1]!r}, objdump {name!r}')
    return errors, len(debug)


def main():
    args = pt.arguments()
    readobj = pt.find('llvm-readobj-16')
    objdump = pt.require('objdump')
    objcopy = pt.require('objcopy')
    if readobj is None:
        print('llvm-readobj-16 not installed: skipped')
        return pt.SKIP
    if 'aixcoff-rs6000' not in run([objdump, '--help']):
        print('objdump reads no XCOFF (binutils-multiarch): skipped')
        return pt.SKIP
    coff = os.path.join(args.fixtures, 'coff')
    problems, counted = [], 0
    for name in LOADER_FIXTURES:
        errors, n = check_loader(args.zup, readobj, os.path.join(coff, name))
        problems += [f'{name}: {e}' for e in errors]
        counted += n
    with pt.scratch() as tmp:
        src = os.path.join(coff, DEBUG_FIXTURE)
        made = [src]
        for out, flags in (('rebuilt32.o', ['-R', '.debug']),
                           ('wide64.o', ['-I', 'aixcoff-rs6000', '-O', 'aix5coff64-rs6000'])):
            dst = os.path.join(tmp, out)
            r = pt.capture([objcopy] + flags + [src, dst])
            if r.returncode != 0:
                problems.append(f'objcopy {" ".join(flags)}: {r.stderr.strip()}')
                continue
            made.append(dst)
        debug_names = 0
        for path in made:
            errors, n = check_debug_names(args.zup, objdump, path)
            problems += [f'{os.path.basename(path)}: {e}' for e in errors]
            debug_names += n
    return pt.finish(problems, f'{counted} loader names and {debug_names} debug-class names checked')


if __name__ == '__main__':
    sys.exit(main())
