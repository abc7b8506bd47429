#!/usr/bin/env python3
"""Call-frame information: zup's CFA block against readelf --debug-dump=frames.

Records (offsets, lengths, CIE pointers, CIE fields), pc ranges and the decoded instructions
must agree. Addresses follow zup's rule: a pc-relative pc begin is taken relative to the
field's file offset, so zup's pc begin equals readelf's plus (sh_offset - sh_addr) of
.eh_frame, modulo 2^32 (checked for linked files only; readelf applies the relocations of
objects). A block zup leaves out must contain an instruction zup does not decode."""
import shutil
import argparse, glob, os, re, subprocess, sys

DECODED = {
    'DW_CFA_nop', 'DW_CFA_advance_loc', 'DW_CFA_advance_loc1', 'DW_CFA_advance_loc2', 'DW_CFA_advance_loc4',
    'DW_CFA_offset', 'DW_CFA_restore', 'DW_CFA_remember_state', 'DW_CFA_restore_state', 'DW_CFA_lo_user',
    'DW_CFA_offset_extended', 'DW_CFA_register', 'DW_CFA_def_cfa', 'DW_CFA_val_offset',
    'DW_CFA_restore_extended', 'DW_CFA_undefined', 'DW_CFA_same_value', 'DW_CFA_def_cfa_register',
    'DW_CFA_def_cfa_offset', 'DW_CFA_GNU_args_size', 'DW_CFA_def_cfa_expression',
}
# instructions zup prints with their operands; the others by name only
WITH_OPERANDS = {'DW_CFA_offset', 'DW_CFA_restore', 'DW_CFA_register', 'DW_CFA_def_cfa', 'DW_CFA_undefined',
                 'DW_CFA_def_cfa_register', 'DW_CFA_def_cfa_offset', 'DW_CFA_GNU_args_size'}
ADVANCES = {'DW_CFA_advance_loc', 'DW_CFA_advance_loc1', 'DW_CFA_advance_loc2'}
HEADER = re.compile(r'^([0-9A-Fa-f]{8}) ([0-9A-Fa-f]{16}|[0-9A-Fa-f]{8}) ([0-9A-Fa-f]{8}) (CIE|FDE)(.*)$')


def insn_of(text):
    text = re.sub(r' \([^)]*\)', '', text.strip())
    m = re.match(r'^(DW_CFA_\w+)', text)
    if not m:
        m = re.match(r'^(\d+) not supported', text)
        return ('#' + m.group(1),) if m else (text,)
    name = m.group(1)
    if name in ADVANCES:
        n = re.match(r'^\S+: (\d+) to ([0-9A-Fa-f]+)', text)
        return (name, int(n.group(1)), int(n.group(2), 16))
    if name in WITH_OPERANDS:
        return (name,) + tuple(int(x) for x in re.findall(r'-?\d+', text[len(name):]))
    return (name,)


def parse(lines):
    records, cur = [], None
    for line in lines:
        m = HEADER.match(line)
        if m:
            cur = {'kind': m.group(4), 'offset': int(m.group(1), 16), 'length': int(m.group(2), 16),
                   'id': int(m.group(3), 16), 'insns': [], 'fields': {}}
            rest = m.group(5)
            c = re.search(r'cie=([0-9A-Fa-f]+)', rest)
            if c:
                cur['cie'] = int(c.group(1), 16)
                p = re.search(r'([0-9A-Fa-f]+)\.\.([0-9A-Fa-f]+)\s*$', rest)
                cur['pc'] = (int(p.group(1), 16), int(p.group(2), 16))
            records.append(cur)
            continue
        m = re.match(r'^([0-9A-Fa-f]{8}) ZERO terminator', line)
        if m:
            records.append({'kind': 'ZERO', 'offset': int(m.group(1), 16)})
            cur = None
            continue
        if cur is None:
            continue
        m = re.match(r'^  (Version|Augmentation|Code alignment factor|Data alignment factor|Return address column|Augmentation data):\s*(.*)$', line)
        if m:
            value = m.group(2).strip().strip('"').lower()
            if m.group(1) == 'Augmentation data':
                value = value.replace(' ', '')
            cur['fields'][m.group(1)] = value
        elif line.startswith('  ') and line.strip():
            cur['insns'].append(insn_of(line))
    return records


def zup_block(out):
    lines = out.splitlines()
    try:
        start = lines.index('=============== CFA ===============')
    except ValueError:
        return None
    block = []
    for line in lines[start + 1:]:
        if line and not HEADER.match(line) and not line.startswith(' ') and 'ZERO terminator' not in line:
            break
        block.append(line)
    return parse(block)


def eh_frame_section(path):
    out = subprocess.run(['readelf', '-SW', path], capture_output=True, text=True, errors='replace').stdout
    for line in out.splitlines():
        m = re.search(r'\]\s+\.eh_frame\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)', line)
        if m:
            return m.group(1), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16)
    return None


def check(zup, path):
    errors = []
    sec = eh_frame_section(path)
    res = subprocess.run([zup, path], capture_output=True, text=True, errors='replace')
    mine = zup_block(res.stdout)
    if sec is None or sec[0] != 'PROGBITS' or sec[3] == 0:
        if mine is not None:
            errors.append('CFA block without a PROGBITS .eh_frame')
        return errors, 0
    peer_out = subprocess.run(['readelf', '--debug-dump=frames', path], capture_output=True, text=True, errors='replace').stdout
    peer = parse(peer_out.splitlines())
    if mine is None:
        names = {i[0] for r in peer for i in r.get('insns', [])}
        if not names - DECODED:
            errors.append('no CFA block, though every instruction is one zup decodes')
        return errors, 0
    header = subprocess.run(['readelf', '-h', path], capture_output=True, text=True, errors='replace').stdout
    is_rel = 'REL (Relocatable file)' in header
    # RISC-V objects leave ranges and advances to linker relocations (ADD32/SUB32/SET6),
    # which readelf applies and zup does not: only the structure is compared there.
    raw_numbers = is_rel and 'RISC-V' in header
    bias = (sec[2] - sec[1]) & 0xFFFFFFFF
    cies = {r['offset']: r for r in peer if r['kind'] == 'CIE'}
    peer_by_off = {r['offset']: r for r in peer}
    last_fde = max([r['offset'] for r in peer if r['kind'] == 'FDE'], default=-1)
    printed = {r['offset'] for r in mine}
    for off, c in cies.items():
        if off < last_fde and off not in printed:
            errors.append(f'CIE {off:X} missing')
    checked = 0
    for r in mine:
        p = peer_by_off.get(r['offset'])
        if p is None or p['kind'] != r['kind']:
            errors.append(f"record {r['offset']:X}: {r['kind']} not in readelf"); continue
        checked += 1
        if r['kind'] == 'ZERO':
            continue
        if (r['length'], r['id']) != (p['length'], p['id']):
            errors.append(f"record {r['offset']:X}: length/id {r['length']:X}/{r['id']:X}, readelf {p['length']:X}/{p['id']:X}")
        if r['kind'] == 'CIE':
            for k in ('Version', 'Augmentation', 'Code alignment factor', 'Data alignment factor',
                      'Return address column', 'Augmentation data'):
                if r['fields'].get(k, '') != p['fields'].get(k, ''):
                    errors.append(f"CIE {r['offset']:X}: {k} {r['fields'].get(k)!r}, readelf {p['fields'].get(k)!r}")
            caf, base_z, base_p = int(r['fields'].get('Code alignment factor', '1')), None, None
        else:
            cie = cies.get(p['cie'])
            caf = int(cie['fields'].get('Code alignment factor', '1')) if cie else 1
            if r['cie'] != p['cie']:
                errors.append(f"FDE {r['offset']:X}: cie {r['cie']:X}, readelf {p['cie']:X}")
            zr = (r['pc'][1] - r['pc'][0]) & 0xFFFFFFFF
            pr = (p['pc'][1] - p['pc'][0]) & 0xFFFFFFFF
            if zr != pr and not raw_numbers:
                errors.append(f"FDE {r['offset']:X}: range {zr:X}, readelf {pr:X}")
            if not is_rel and 'r' in cie['fields'].get('Augmentation', '')[1:] and r['pc'][0] != (p['pc'][0] + bias) & 0xFFFFFFFF:
                errors.append(f"FDE {r['offset']:X}: pc {r['pc'][0]:X}, readelf {p['pc'][0]:X} + {bias:X}")
            base_z, base_p = r['pc'][0], p['pc'][0]
        for n, (a, b) in enumerate(zip(r['insns'], p['insns'])):
            if a[0].startswith('#'):
                break                   # zup stops the listing at an opcode without a name
            if a[0] != b[0]:
                errors.append(f"record {r['offset']:X} insn {n}: {a}, readelf {b}"); break
            if a[0] in ADVANCES and not raw_numbers:
                ok = a[1] * caf == b[1] and (base_z is None or
                                              (a[2] - base_z) & 0xFFFFFFFF == (b[2] - base_p) & 0xFFFFFFFF)
                if not ok:
                    errors.append(f"record {r['offset']:X} insn {n}: {a}, readelf {b}")
            elif a[0] in WITH_OPERANDS and a != b:
                errors.append(f"record {r['offset']:X} insn {n}: {a}, readelf {b}")
        if len(r['insns']) != len(p['insns']) and not any(i[0].startswith('#') for i in r['insns']):
            errors.append(f"record {r['offset']:X}: {len(r['insns'])} instructions, readelf {len(p['insns'])}")
    return errors, checked


def main():
    if shutil.which('readelf') is None:
        print('readelf not installed: skipped')
        return 77  # skipped
    ap = argparse.ArgumentParser()
    ap.add_argument('--zup', required=True)
    ap.add_argument('--fixtures', required=True)
    args = ap.parse_args()
    d = os.path.join(args.fixtures, 'elfparts')
    files = sorted(p for p in glob.glob(os.path.join(d, '*.o')) + glob.glob(os.path.join(d, '*.so'))
                  if not os.path.basename(p).startswith(('hostile-', 'borland', 'mips-debug')))
    files += [p for p in ('/bin/ls', '/usr/bin/readelf', '/usr/lib/x86_64-linux-gnu/libstdc++.so.6',
                          '/usr/lib/x86_64-linux-gnu/libc.so.6') if os.path.exists(p)]
    total, bad = 0, 0
    for path in files:
        errors, n = check(args.zup, path)
        total += n
        for e in errors[:20]:
            print(f'{path}: {e}')
        bad += len(errors)
    print(f'{total} records checked, {bad} differences')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
