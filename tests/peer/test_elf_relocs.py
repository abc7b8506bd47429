#!/usr/bin/env python3
"""Relocation type names of real objects: zup's listing against readelf -rW.

For every object in fixtures/elf-machines, each relocation section is matched by name and
each entry by position; offset and type name must agree. The names zup spells
differently from readelf on purpose are listed in RENAMED; zup's listing cuts names to
21 characters."""
import re, struct, sys

import elf_facts as F
import peer_tools as pt

# (e_machine, readelf's name) -> zup's name
RENAMED = {
    (8, 'R_MIPS_REL32'): 'R_MIPS_REL', (8, 'R_MIPS_GPREL16'): 'R_MIPS_GPREL',
    (8, 'R_MIPS_GOT16'): 'R_MIPS_GOT', (8, 'R_MIPS_CALL16'): 'R_MIPS_CALL',
    (3, 'R_386_JUMP_SLOT'): 'R_386_JMP_SLOT',
    (20, 'R_PPC_EMB_SDAI16'): 'R_PPC_EMB_SDA_I16', (20, 'R_PPC_EMB_SDA2I16'): 'R_PPC_EMB_SDA2_I16',
    (21, 'R_PPC64_REL30'): 'R_PPC64_ADDR30',
    (22, 'R_390_GOTOFF32'): 'R_390_GOTOFF',
    (40, 'R_ARM_SBREL31'): 'R_ARM_ROSEGREL32', (40, 'R_ARM_THM_TLS_DESCSEQ'): 'R_ARM_THM_TLS_DESCSEQ16',
    (2, 'R_SPARC_UNUSED_42'): 'R_SPARC_GLOB_JMP', (18, 'R_SPARC_UNUSED_42'): 'R_SPARC_GLOB_JMP',
    (43, 'R_SPARC_UNUSED_42'): 'R_SPARC_GLOB_JMP',
}


def machine_of(path):
    with open(path, 'rb') as f:
        ident = f.read(20)
    return struct.unpack('>H' if ident[5] == 2 else '<H', ident[18:20])[0]


def readelf_facts(path):
    out = pt.run(['readelf', '-rW', path], check=True)
    sections, cur = {}, None
    for line in out.splitlines():
        m = re.match(r"^Relocation section '([^']*)'", line)
        if m:
            cur = sections.setdefault(m.group(1), [])
            continue
        m = re.match(r'^([0-9a-f]{8,16})\s+([0-9a-f]{8,16})\s+(\S+)', line)
        if m and cur is not None:
            data = None
            if m.group(3) == 'R_SPARC_OLO10':
                # readelf appends the type data as one more "+ value" (64-bit two's complement)
                d = int(re.search(r'\+ ([0-9a-f]+)\s*$', line).group(1), 16)
                data = d - (1 << 64) if d >= 1 << 63 else d
            cur.append([int(m.group(1), 16), m.group(3), [], data])
            continue
        m = re.match(r'^\s+Type[23]:\s+(\S+)', line)
        if m and cur:
            cur[-1][2].append(m.group(1))
    return sections


def zup_facts(zup, path):
    res = pt.capture([zup, path])
    sections, cur = {}, None
    for line in res.stdout.splitlines():
        m = re.match(r'^RELOCATION SECTION \(\d+->\d+\) (\S*)', line)
        if m:
            cur = sections.setdefault(m.group(1), [])
            continue
        if line.startswith('RELOCATION SECTION') or line.startswith('=') or not line.strip():
            cur = None   # the tables named by the dynamic table repeat the sections
            continue
        m = re.match(r'^\s+\d+: ([0-9A-F]+) -> \([0-9A-F]+ (.{21})\)', line)
        if m and cur is not None:
            d = re.search(r' data (-?)([0-9A-F]+)$', line)
            data = (-1 if d.group(1) else 1) * int(d.group(2), 16) if d else None
            cur.append([int(m.group(1), 16), m.group(2).strip(), [], data])
            continue
        m = re.match(r'^ {16}-> \([0-9A-F]+ (.{1,21}?)\s*\)', line)
        if m and cur:
            cur[-1][2].append(m.group(1).strip())
    return res, sections


def expected_name(machine, peer):
    if peer.startswith('unrecognized'):
        return 'Unknown'
    return RENAMED.get((machine, peer), peer)[:21]


def main():
    pt.require('readelf')
    args = pt.arguments()
    objs = F.fixture_files(args.fixtures, ('elf-machines',), ('*.o', '*.so'))
    if not objs:
        print('no fixtures'); return 1
    errors, checked, listed = 0, 0, 0
    for path in objs:
        machine = machine_of(path)
        peer = readelf_facts(path)
        res, mine = zup_facts(args.zup, path)
        if 'RELOCATION SECTION' in res.stdout:
            listed += 1
        for name, rows in peer.items():
            got = mine.get(name)
            if got is None:
                print(f'{path}: section {name} missing from zup'); errors += 1; continue
            if len(got) != len(rows):
                print(f'{path}: {name}: {len(got)} entries, readelf {len(rows)}'); errors += 1
            for n, (a, b) in enumerate(zip(rows, got)):
                checked += 1
                want = expected_name(machine, a[1])
                if a[0] != b[0] or want != b[1]:
                    print(f'{path}: {name}[{n}]: zup {b[0]:X} {b[1]}, readelf {a[0]:X} {a[1]}'); errors += 1
                if a[3] != b[3]:
                    print(f'{path}: {name}[{n}]: type data zup {b[3]}, readelf {a[3]}'); errors += 1
                extra_peer = [expected_name(machine, t) for t in a[2] if t != 'R_MIPS_NONE']
                if a[2] and extra_peer != [t for t in b[2]]:
                    print(f'{path}: {name}[{n}]: extra types zup {b[2]}, readelf {a[2]}'); errors += 1
    if listed == 0:
        # the relocation listing is not part of the ELF dump yet
        print('zup printed no ELF relocation listing'); return 1
    return pt.finish(errors, f'{checked} relocations checked, {errors} differences')


if __name__ == '__main__':
    sys.exit(main())
