#!/usr/bin/env python3
"""Build attributes, section groups and MIPS register information: zup against readelf.

- ARM build attributes (readelf -A): the vendor, the order of the tag names and the text
  values must agree (zup prints numbers where readelf prints their meaning).
- Section groups (readelf -g): group section index, group symbol, COMDAT flag and members.
- MIPS: the gp value of .reginfo / .MIPS.options REGINFO against readelf's canonical gp
  value (linked files) or the section bytes of readelf -x (objects)."""
import re, sys

import elf_facts as F
import peer_tools as pt
from peer_tools import run

TAG_ALIASES = {'Tag_Advanced_SIMD_arch': 'Tag_NEON_arch'}


def zup_attributes(out):
    vendors, cur = [], None
    for line in out.splitlines():
        m = re.match(r'^Attribute section: (\S*) \(\d+ bytes\)', line)
        if m:
            cur = {'vendor': m.group(1), 'tags': []}
            vendors.append(cur)
            continue
        m = re.match(r'^  (Tag_\w+) \(=(\d+)\): (.*)$', line)
        if m and cur is not None:
            cur['tags'].append((m.group(1), m.group(3)))
    return vendors


def peer_attributes(out):
    vendors, cur = [], None
    for line in out.splitlines():
        m = re.match(r'^Attribute Section: (\S*)', line)
        if m:
            cur = {'vendor': m.group(1), 'tags': []}
            vendors.append(cur)
            continue
        m = re.match(r'^  (Tag_\w+): (.*)$', line)
        if m and cur is not None:
            cur['tags'].append((TAG_ALIASES.get(m.group(1), m.group(1)), m.group(2)))
    return vendors


def check_attributes(zup, path, out):
    errors = []
    # the dump shows ARM's attribute section and GNU attribute sections, not other vendors' types
    sections = run(['readelf', '-SW', path])
    if not ('ARM_ATTRIBUTES' in sections or 'GNU_ATTRIBUTES' in sections):
        return [], 0
    peer = peer_attributes(run(['readelf', '-A', path]))
    mine = zup_attributes(out)
    if [v['vendor'] for v in mine] != [v['vendor'] for v in peer]:
        return [f"vendors {[v['vendor'] for v in mine]}, readelf {[v['vendor'] for v in peer]}"], 0
    n = 0
    for a, b in zip(mine, peer):
        names_a = [t[0] for t in a['tags']]
        names_b = [t[0] for t in b['tags']]
        if names_a != names_b:
            errors.append(f'{a["vendor"]}: tags {names_a}, readelf {names_b}')
            continue
        for (name, va), (_, vb) in zip(a['tags'], b['tags']):
            n += 1
            if vb.startswith('"') and va != vb:
                errors.append(f'{name}: {va}, readelf {vb}')
            if name == 'Tag_CPU_arch_profile' and va.strip("'")[0] != vb[0]:
                errors.append(f'{name}: {va}, readelf {vb}')
    return errors, n


def zup_groups(out):
    groups, cur = [], None
    for line in out.splitlines():
        m = re.match(r"^GROUP SECTION \((\d+)\) \S* (?:GROUP SYMBOL '([^']*)'|\(no group symbol\))", line)
        if m:
            cur = {'index': int(m.group(1)), 'symbol': m.group(2)}
            groups.append(cur)
            continue
        m = re.match(r'^    flags: ([0-9A-F]{8})', line)
        if m and cur is not None:
            cur['comdat'] = int(m.group(1), 16) & 1 == 1
        m = re.match(r'^    member sections: \[(.*) \]$', line)
        if m and cur is not None:
            cur['members'] = [int(x) for x in m.group(1).split()]
    return groups


def peer_groups(out):
    groups, cur = [], None
    for line in out.splitlines():
        m = re.match(r"^(COMDAT group|group) section \[\s*(\d+)\] `[^']*' \[([^\]]*)\] contains", line)
        if m:
            cur = {'index': int(m.group(2)), 'symbol': m.group(3), 'comdat': m.group(1) == 'COMDAT group',
                   'members': []}
            groups.append(cur)
            continue
        m = re.match(r'^\s+\[\s*(\d+)\]\s+\S', line)
        if m and cur is not None:
            cur['members'].append(int(m.group(1)))
    return groups


def check_groups(path, out):
    mine = zup_groups(out)
    peer = peer_groups(run(['readelf', '-gW', path]))
    errors = []
    if len(mine) != len(peer):
        errors.append(f'{len(mine)} groups, readelf {len(peer)}')
    for a, b in zip(mine, peer):
        if a != b:
            errors.append(f'group {a}, readelf {b}')
    return errors, len(peer)


def section_bytes(path, name):
    out = run(['readelf', '-x', name, path])
    data = bytearray()
    for line in out.splitlines():
        m = re.match(r'^\s+0x[0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})', line + ' ')
        if m:
            data += bytes.fromhex(m.group(1).replace(' ', ''))
    return bytes(data)


def check_mips(path, out):
    header = run(['readelf', '-h', path])
    if 'MIPS' not in header:
        return [], 0
    big = 'big endian' in header
    is64 = 'ELF64' in header
    mine = [int(x, 16) for x in re.findall(r'gpval ([0-9A-F]+)', out)]
    if 'REL (Relocatable file)' in header:
        want = []
        reg = section_bytes(path, '.reginfo')
        if len(reg) >= 24:
            want.append(int.from_bytes(reg[20:24], 'big' if big else 'little'))
        opt = section_bytes(path, '.MIPS.options')
        if len(opt) >= 8 and opt[0] == 1:
            at, width = (32, 8) if is64 else (28, 4)
            want.append(int.from_bytes(opt[at:at + width], 'big' if big else 'little'))
        if sorted(set(mine)) != sorted(set(want)):
            return [f'gp values {mine}, section bytes {want}'], 1
        return [], len(want)
    m = re.search(r'Canonical gp value: ([0-9a-f]+)', run(['readelf', '-A', path]))
    if not m:
        return [], 0
    gp = int(m.group(1), 16)
    if not mine or any(v != gp for v in mine):
        return [f'gp values {mine}, readelf {gp:X}'], 1
    return [], len(mine)


def main():
    pt.require('readelf')
    args = pt.arguments()
    files = F.fixture_files(args.fixtures, ('elf-machines',), ('*.o', '*.so'))
    counts = [0, 0, 0]
    bad = 0
    for path in files:
        out = run([args.zup, path])
        for i, (errors, n) in enumerate([check_attributes(args.zup, path, out), check_groups(path, out),
                                         check_mips(path, out)]):
            counts[i] += n
            for e in errors:
                print(f'{path}: {e}')
            bad += len(errors)
    return pt.finish(bad + (not all(counts)),
                     f'{counts[0]} attributes, {counts[1]} groups, {counts[2]} gp values checked, {bad} differences')


if __name__ == '__main__':
    sys.exit(main())
