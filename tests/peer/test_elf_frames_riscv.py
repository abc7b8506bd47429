#!/usr/bin/env python3
"""Call frames of RISC-V relocatable objects, whose FDE ranges and relaxed advances are
differences of two labels that the linker computes (R_RISCV_ADD32/SUB32, SET6/SUB6, SET8/SUB8,
SET16/SUB16, SET32/SUB32). zup's CFA block is compared with readelf --debug-dump=frames (every
record, range and advance) and its pc ranges with llvm-dwarfdump-14 --eh-frame.

Inputs: the objects of Debian's cross libgcc for riscv64 (libgcc.a, libgcc_eh.a) that have an
.eh_frame, and objects assembled here by the GNU assembler for rv64 and rv32 from code with
relaxable calls, advances of every width among them; of each assembled object also a copy whose
relocated fields are zeroed, so that only the relocations can give the right numbers."""
import glob
import os
import re
import sys

import elf_facts as F
import peer_tools as pt
import test_elf_frames as frames
from peer_tools import run

LIBGCC = '/usr/lib/gcc-cross/riscv64-linux-gnu/*/libgcc*.a'
AS = 'riscv64-linux-gnu-as'

# Code whose call-frame instructions sit across relaxable calls: the assembler cannot know the
# distances, so it leaves them to relocations, one pair per advance. "near" takes the 1-, 2- and
# compact forms, "far" an advance of more than 65,535 bytes (the 4-byte form, SET32/SUB32, which
# readelf 2.40 cannot apply: that one is checked with llvm-dwarfdump alone).
NEAR = '''\
\t.text
\t.globl f
\t.type f, @function
f:
\t.cfi_startproc
\taddi sp, sp, -16
\t.cfi_def_cfa_offset 16
\t{store} ra, 8(sp)
\t.cfi_offset ra, -8
\tcall g
\tla a0, datum
\t.cfi_remember_state
\t{load} ra, 8(sp)
\t.cfi_restore ra
\t.rept 30
\tcall g
\t.endr
\taddi sp, sp, 16
\t.cfi_def_cfa_offset 0
\t.rept 300
\tcall g
\t.endr
\t.cfi_restore_state
\tret
\t.cfi_endproc
\t.size f, .-f
\t.data
datum: .word 0
'''
FAR = '''\
\t.text
\t.globl h
h:
\t.cfi_startproc
\tcall g
\t.rept 40000
\tnop
\t.endr
\t.cfi_def_cfa_offset 32
\ttail g
\t.cfi_endproc
'''
SOURCES = {'near': (NEAR, {'R_RISCV_ADD32', 'R_RISCV_SUB32', 'R_RISCV_SET6', 'R_RISCV_SUB6', 'R_RISCV_SET8',
                           'R_RISCV_SUB8', 'R_RISCV_SET16', 'R_RISCV_SUB16'}),
           'far': (FAR, {'R_RISCV_ADD32', 'R_RISCV_SUB32', 'R_RISCV_SET32'})}

# Relocation type -> (bytes of the field, mask of the bits it writes)
LABEL_FIELDS = {'R_RISCV_ADD8': (1, 0xFF), 'R_RISCV_SUB8': (1, 0xFF), 'R_RISCV_SET8': (1, 0xFF),
                'R_RISCV_ADD16': (2, 0xFFFF), 'R_RISCV_SUB16': (2, 0xFFFF), 'R_RISCV_SET16': (2, 0xFFFF),
                'R_RISCV_ADD32': (4, 0xFFFFFFFF), 'R_RISCV_SUB32': (4, 0xFFFFFFFF),
                'R_RISCV_SET32': (4, 0xFFFFFFFF), 'R_RISCV_ADD64': (8, (1 << 64) - 1),
                'R_RISCV_SUB64': (8, (1 << 64) - 1), 'R_RISCV_SET6': (1, 0x3F), 'R_RISCV_SUB6': (1, 0x3F)}
def label_relocations(path):
    """The (field offset in .eh_frame, type) of the label-difference relocations of .eh_frame."""
    found, inside = [], False
    for line in run(['readelf', '-rW', path]).splitlines():
        if line.startswith('Relocation section'):
            inside = "'.rela.eh_frame'" in line
            continue
        m = re.match(r'^\s*([0-9a-f]+)\s+[0-9a-f]+\s+(R_RISCV_\w+)', line) if inside else None
        if m and m.group(2) in LABEL_FIELDS:
            found.append((int(m.group(1), 16), m.group(2)))
    return found


def zeroed_copy(path, out):
    """A copy of path whose label-difference fields in .eh_frame hold zero; the relocation types."""
    sec = frames.eh_frame_section(path)
    relocs = label_relocations(path)
    data = bytearray(open(path, 'rb').read())
    for off, kind in relocs:
        size, mask = LABEL_FIELDS[kind]
        at = sec[2] + off
        value = int.from_bytes(data[at:at + size], 'little') & ~mask
        data[at:at + size] = value.to_bytes(size, 'little')
    with open(out, 'wb') as f:
        f.write(data)
    return {kind for _, kind in relocs}


def dwarfdump_ranges(dwarfdump, path):
    """FDE offset -> (pc begin, pc end) as llvm-dwarfdump reads them."""
    ranges = {}
    for line in run([dwarfdump, '--eh-frame', path]).splitlines():
        m = re.match(r'^([0-9a-f]{8}) [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+)', line)
        if m:
            ranges[int(m.group(1), 16)] = (int(m.group(2), 16), int(m.group(3), 16))
    return ranges


def libgcc_objects(tmp):
    """The members of the cross libgcc archives that have an .eh_frame."""
    made = []
    for n, lib in enumerate(sorted(glob.glob(LIBGCC))):
        where = os.path.join(tmp, f'lib{n}')
        os.makedirs(where)
        if pt.capture(['ar', 'x', lib], cwd=where).returncode != 0:
            continue
        for name in sorted(os.listdir(where)):
            path = os.path.join(where, name)
            sec = frames.eh_frame_section(path)
            if sec is not None and sec[3] != 0:
                made.append(path)
    return made


def assembled_objects(tmp):
    """rv64 and rv32 objects of each source, each with its zeroed copy."""
    made = []
    for kind, (source, wanted) in SOURCES.items():
        for arch, flags, store, load in (('rv64', ['-march=rv64gc', '-mabi=lp64d'], 'sd', 'ld'),
                                         ('rv32', ['-march=rv32gc', '-mabi=ilp32d'], 'sw', 'lw')):
            name = f'{kind}-{arch}'
            src = os.path.join(tmp, name + '.s')
            with open(src, 'w') as f:
                f.write(source.format(store=store, load=load))
            out = os.path.join(tmp, name + '.o')
            r = pt.capture([AS] + flags + [src, '-o', out])
            if r.returncode != 0:
                print(f'{name}: the assembler failed: {r.stderr.strip()}')
                continue
            zeroed = os.path.join(tmp, name + '-zeroed.o')
            kinds = zeroed_copy(out, zeroed)
            if not wanted <= kinds:
                print(f'{name}: the assembler left no {sorted(wanted - kinds)} in .eh_frame')
                continue
            made += [out, zeroed]
    return made


def dwarfdump_advances(dwarfdump, path):
    """FDE offset -> the deltas of its advances, as llvm-dwarfdump reads them."""
    found, cur = {}, None
    for line in run([dwarfdump, '--eh-frame', path]).splitlines():
        m = re.match(r'^([0-9a-f]{8}) [0-9a-f]+ [0-9a-f]+ (CIE|FDE)', line)
        if m:
            cur = found.setdefault(int(m.group(1), 16), []) if m.group(2) == 'FDE' else None
            continue
        m = re.match(r'^\s+(DW_CFA_advance_loc\d?): (\d+)', line)
        if m and cur is not None:
            cur.append((m.group(1), int(m.group(2))))
    return found


def compare_llvm(zup, dwarfdump, dwarfdump16, path):
    """The differences of pc ranges (llvm-dwarfdump-14) and advances (llvm-dwarfdump-16, which
    applies every RISC-V label pair); the count of ranges and advances compared."""
    errors, count = [], 0
    block = frames.zup_block(run([zup, path])) or []
    mine = {r['offset']: r for r in block if r['kind'] == 'FDE'}
    ranges = dwarfdump_ranges(dwarfdump, path)
    if set(mine) != set(ranges):
        errors.append(f'FDEs at {sorted(set(mine) ^ set(ranges))} in one listing only')
    for off in sorted(set(mine) & set(ranges)):
        count += 1
        if mine[off]['pc'] != ranges[off]:
            errors.append(f"FDE {off:X}: pc {mine[off]['pc'][0]:X}..{mine[off]['pc'][1]:X}, "
                          f'llvm-dwarfdump {ranges[off][0]:X}..{ranges[off][1]:X}')
    if any(r['pc'][1] <= r['pc'][0] for r in mine.values()):
        errors.append('an FDE of no length')
    if dwarfdump16 is None:
        return errors, count
    advances = dwarfdump_advances(dwarfdump16, path)
    for off, r in mine.items():
        got = [(a[0], a[1]) for a in r['insns'] if a[0] in frames.ADVANCES]
        count += len(got)
        if got != advances.get(off):
            errors.append(f'FDE {off:X}: advances {got}, llvm-dwarfdump-16 {advances.get(off)}')
    return errors, count


def main():
    args = pt.arguments()
    pt.require('readelf')
    dwarfdump = pt.require('llvm-dwarfdump')
    pt.require(AS)
    dwarfdump16 = pt.find('llvm-dwarfdump-16')
    if dwarfdump16 is None:
        print('llvm-dwarfdump-16 not installed: the advances of the far objects are not checked')
    bad = records = insns = llvm = 0
    with pt.scratch() as tmp:
        built = assembled_objects(tmp)
        if len(built) != 8:
            bad += 1
        libgcc = libgcc_objects(tmp)
        if not libgcc:
            print(f'{LIBGCC}: not installed (scripts/deps/real-inputs.txt)')
        for path in built + libgcc:
            errors = []
            if not os.path.basename(path).startswith('far-'):
                errors, n, k, _ = frames.check(args.zup, path)
                records += n
                insns += k
            more, n = compare_llvm(args.zup, dwarfdump, dwarfdump16, path)
            errors += more
            llvm += n
            F.report(path, errors, 20)
            bad += len(errors)
    summary = (f'{len(built)} assembled and {len(libgcc)} libgcc objects: {records} records and {insns} '
               f'instructions checked with readelf, {llvm} ranges and advances with llvm-dwarfdump, {bad} differences')
    if bad == 0 and (not libgcc or dwarfdump16 is None):
        print(summary)
        return pt.SKIP
    return pt.finish(bad, summary)


if __name__ == '__main__':
    sys.exit(main())
