#!/usr/bin/env python3
"""Call-frame records that cannot be read (fixtures/elf/make-frames.py): zup lists every record
readelf lists before the broken one, then one line saying why that record cannot be read, and,
when the record's extent is known, the records after it, again as readelf lists them. What the
line says is checked against what readelf shows of the same record.

The records of the 64-bit format in frames-dwarf64.elf keep .eh_frame's 4-byte CIE id and
pointer after the 8-byte length; readelf reads an 8-byte id there and loses them, so they are
compared with llvm-dwarfdump --eh-frame, which reads them as the format says."""
import os, re, sys

import peer_tools as pt
import test_elf_frames as T
from peer_tools import run

# fixture, the line zup prints for the broken record (the walk goes on unless it says "the
# rest of the section"), and the fact of readelf's listing that shows the same fault
CASES = [
    ('frames-length-past-end.elf', 'record at offset 0000002C of .eh_frame cannot be read: its length 0x10000 runs '
     'past the end of the section: the rest of the section is not shown', 'invalid length'),
    ('frames-dwarf64-past-end.elf', 'record at offset 0000002C of .eh_frame cannot be read: its length '
     '0x10000000000 runs past the end of the section: the rest of the section is not shown', 'invalid length'),
    ('frames-reserved-length.elf', 'record at offset 0000002C of .eh_frame cannot be read: its length 0xFFFFFFF0 is '
     'a reserved value: the rest of the section is not shown', 'invalid length'),
    ('frames-no-cie.elf', 'FDE at offset 0000002C of .eh_frame cannot be read: its CIE pointer 0x00000014 leads to '
     'offset 0000001C, where no CIE begins: the record is not shown', 'invalid cie'),
    ('frames-bad-encoding.elf', 'FDE at offset 00000044 of .eh_frame cannot be read: its CIE at offset 0000002C '
     'gives the unknown pointer encoding 0x0F: the record is not shown', 'encoding'),
    ('frames-bad-personality.elf', 'FDE at offset 00000048 of .eh_frame cannot be read: its CIE at offset 0000002C '
     'gives the unknown personality encoding 0x07, which hides its pointer encoding: the record is not shown',
     'personality'),
    ('frames-file-cut.elf', 'record at offset 0000002C of .eh_frame cannot be read: its length 0x10 runs past the '
     'end of the file: the rest of the section is not shown', 'file cut'),
    ('frames-short-fde.elf', 'FDE at offset 0000002C of .eh_frame cannot be read: its fields run past its length '
     '0x8: the record is not shown', 'short'),
]


def readelf_record(text, offset):
    """readelf's header line of the record at offset, raw."""
    for line in text.splitlines():
        if re.match(r'^%08x ' % offset, line):
            return line
    return None


def confirm(kind, fault, frames, warnings):
    """What readelf shows of the record zup cannot read; a list of problems."""
    off = fault['offset']
    why = fault['why']
    header = readelf_record(frames, off)
    if kind == 'file cut':
        # readelf reads the copy made whole; of the cut file it says only that the section is cut
        length = int(re.search(r'its length 0x([0-9A-F]+)', why).group(1), 16)
        m = re.match(r'^\S+ ([0-9a-f]+) ', header or '')
        if not m or int(m.group(1), 16) != length:
            return [f'readelf: {header!r}, zup: length {length:X}']
        return []
    if kind == 'invalid length':
        length = int(re.search(r'its length 0x([0-9A-F]+)', why).group(1), 16)
        if f'Invalid length 0x{length:x} in FDE at 0x{off:x}' not in warnings:
            return [f'readelf does not find the length 0x{length:x} at 0x{off:x} invalid']
        return []
    if header is None:
        return [f'readelf lists no record at {off:X}']
    if kind == 'invalid cie':
        pointer = re.search(r'its CIE pointer 0x([0-9A-F]+)', why).group(1).lower()
        m = re.match(r'^\S+ \S+ ([0-9a-f]+) FDE cie=invalid', header)
        if not m or m.group(1) != pointer:
            return [f'readelf: {header!r}, zup: pointer {pointer}']
        return []
    if kind == 'short':
        length = int(re.search(r'its length 0x([0-9A-F]+)', why).group(1), 16)
        m = re.match(r'^\S+ ([0-9a-f]+) \S+ FDE cie=\S+ pc=([0-9a-f]+)\.\.([0-9a-f]+)', header)
        if not m or int(m.group(1), 16) != length or m.group(2) != m.group(3) or 'reading LEB' not in warnings:
            return [f'readelf reads the FDE at {off:X} in full: {header!r}']
        return []
    # the CIE's augmentation data holds the encoding zup names: the 'R' byte, or the 'P' byte first
    cie = int(re.search(r'its CIE at offset ([0-9A-F]+)', why).group(1), 16)
    enc = int(re.search(r'encoding 0x([0-9A-F]{2})', why).group(1), 16)
    records = {r['offset']: r for r in T.parse(frames.splitlines())}
    c = records.get(cie)
    if c is None or c['kind'] != 'CIE' or records.get(off, {}).get('cie') != cie:
        return [f'readelf: no CIE at {cie:X} for the FDE at {off:X}']
    data = bytes.fromhex(c['fields'].get('Augmentation data', ''))
    aug = c['fields'].get('Augmentation', '')
    at = aug[1:].index('r' if kind == 'encoding' else 'p') if aug.startswith('z') else -1
    if at < 0 or (kind == 'encoding' and 'p' in aug[1:at + 1]) or at >= len(data) or data[at] != enc:
        return [f'readelf: CIE {cie:X} augmentation {aug!r} data {data.hex()}, zup: encoding {enc:02X}']
    return []


def llvm_insn(line):
    """An instruction as llvm-dwarfdump prints it: its name, and the offset of DW_CFA_def_cfa_offset."""
    m = re.match(r'^  (DW_CFA_\w+):?\s*(.*)$', line)
    if not m:
        return (line.strip(),)
    numbers = [int(x) for x in re.findall(r'[-+]?\d+', m.group(2))]
    return (m.group(1), numbers[-1] if m.group(1) == 'DW_CFA_def_cfa_offset' else None)


def llvm_records(text):
    """llvm-dwarfdump's records of .eh_frame, parsed as readelf's are: its "pc=X...Y" made "X..Y",
    without the format lines and the rows of the unwind table."""
    lines = text.splitlines()
    start = lines.index('.eh_frame contents:') if '.eh_frame contents:' in lines else len(lines)
    kept = [line.replace('...', '..') for line in lines[start + 1:]
            if not re.match(r'^  (Format:|0x[0-9a-f]+: |CFA=)', line)]
    return T.parse(kept, llvm_insn)


def compare_llvm(mine, peer):
    errors = []
    if [(r['kind'], r['offset']) for r in mine] != [(r['kind'], r['offset']) for r in peer]:
        return [f"records {[(r['kind'], hex(r['offset'])) for r in mine]}, "
                f"llvm-dwarfdump {[(r['kind'], hex(r['offset'])) for r in peer]}"]
    for a, b in zip(mine, peer):
        if a['kind'] == 'ZERO':
            continue
        for key in ('length', 'id', 'cie', 'pc'):
            if a.get(key) != b.get(key):
                errors.append(f"record {a['offset']:X}: {key} {a.get(key)}, llvm-dwarfdump {b.get(key)}")
        for key, value in b['fields'].items():
            if a['fields'].get(key, '') != value:
                errors.append(f"record {a['offset']:X}: {key} {a['fields'].get(key)!r}, llvm-dwarfdump {value!r}")
        names = [(i[0], i[-1] if i[0] == 'DW_CFA_def_cfa_offset' else None) for i in a['insns']]
        # llvm-dwarfdump leaves out the padding of nops at the end of a record
        while names and names[-1][0] == 'DW_CFA_nop' and len(names) > len(b['insns']):
            names.pop()
        if names != b['insns']:
            errors.append(f"record {a['offset']:X}: {names}, llvm-dwarfdump {b['insns']}")
    return errors


def made_whole(path, tmp):
    """A copy of path padded with zeros to the end of its .eh_frame, for readelf to read."""
    _, _, offset, size = T.eh_frame_section(path)
    with open(path, 'rb') as f:
        data = f.read()
    copy = os.path.join(tmp, os.path.basename(path))
    with open(copy, 'wb') as f:
        f.write(data + b'\0' * max(0, offset + size - len(data)))
    return copy


def check_case(zup, path, line, kind, tmp):
    """The differences of one broken file: its records against readelf's, its fault line."""
    whole = None
    errors = []
    if kind == 'file cut':
        whole = made_whole(path, tmp)
        if 'extends past end of file for .eh_frame' not in pt.capture(['readelf', '--debug-dump=frames', path]).stderr:
            errors.append('readelf finds .eh_frame whole in the file')
    found, n, _, faults = T.check(zup, path, faults_allowed=True, peer_path=whole)
    errors += found
    if [f['line'] for f in faults] != [line]:
        errors.append(f"fault lines {[f['line'] for f in faults]}, expected {[line]}")
    else:
        res = pt.capture(['readelf', '--debug-dump=frames', whole or path])
        errors += confirm(kind, faults[0], res.stdout, res.stderr)
    return errors, n, faults


def main():
    args = pt.arguments()
    pt.require('readelf')
    dwarfdump = pt.require('llvm-dwarfdump')
    bad = checked = 0
    with pt.scratch() as tmp:
        for name, line, kind in CASES:
            path = os.path.join(args.fixtures, 'elf', name)
            errors, n, faults = check_case(args.zup, path, line, kind, tmp)
            checked += n
            # a walk that goes on lists the good FDE after the broken record
            mine = T.zup_block(run([args.zup, path]))
            after = [r for r in mine if r['kind'] == 'FDE' and faults and r['offset'] > faults[0]['offset']]
            if faults and not faults[0]['stop'] and not after:
                errors.append('no FDE listed after the broken record')
            for e in errors[:20]:
                print(f'{name}: {e}')
            bad += len(errors)
    path = os.path.join(args.fixtures, 'elf', 'frames-dwarf64.elf')
    mine = T.zup_block(run([args.zup, path]))
    peer = llvm_records(run([dwarfdump, '--eh-frame', path]))
    errors = compare_llvm(mine or [], peer)
    if not any(r['kind'] == 'CIE' and r['offset'] == 0x2C for r in peer):
        errors.append('llvm-dwarfdump lists no 64-bit CIE')
    for e in errors[:20]:
        print(f'frames-dwarf64.elf: {e}')
    bad += len(errors)
    checked += len(peer)
    return pt.finish(bad, f'{len(CASES) + 1} files, {checked} records checked, {bad} differences')


if __name__ == '__main__':
    sys.exit(main())
