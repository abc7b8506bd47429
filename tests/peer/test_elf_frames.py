#!/usr/bin/env python3
"""Call-frame information: zup's CFA block against readelf --debug-dump=frames.

Records (offsets, lengths, CIE pointers, CIE fields), pc ranges, advance targets and the
decoded instructions must agree with what readelf prints. Inputs: the ELF fixtures, a
non-PIE and a PIE executable and an object built here, and the C libraries of several
machines (Debian's libc6-*-cross packages). A record whose instruction list zup cuts short
must hold an instruction readelf does not know either."""
import os, re, shutil, sys

import elf_facts as F
import peer_tools as pt
from peer_tools import run

ADVANCES = {'DW_CFA_advance_loc', 'DW_CFA_advance_loc1', 'DW_CFA_advance_loc2', 'DW_CFA_advance_loc4',
            'DW_CFA_MIPS_advance_loc8'}
# instructions whose numbers (registers, offsets) are compared
WITH_OPERANDS = {'DW_CFA_offset', 'DW_CFA_restore', 'DW_CFA_register', 'DW_CFA_def_cfa', 'DW_CFA_undefined',
                 'DW_CFA_def_cfa_register', 'DW_CFA_def_cfa_offset', 'DW_CFA_GNU_args_size',
                 'DW_CFA_offset_extended', 'DW_CFA_restore_extended', 'DW_CFA_same_value',
                 'DW_CFA_offset_extended_sf', 'DW_CFA_def_cfa_sf', 'DW_CFA_def_cfa_offset_sf',
                 'DW_CFA_val_offset', 'DW_CFA_val_offset_sf', 'DW_CFA_GNU_negative_offset_extended'}
# instructions whose register is compared, not the expression
WITH_REGISTER = {'DW_CFA_expression', 'DW_CFA_val_expression'}
HEADER = re.compile(r'^([0-9A-Fa-f]{8}) ([0-9A-Fa-f]{16}|[0-9A-Fa-f]{8}) ([0-9A-Fa-f]{16}|[0-9A-Fa-f]{8}) (CIE|FDE)(.*)$')
STOP = re.compile(r'^\s*instruction 0x([0-9A-F]{2}) at offset ([0-9A-F]+) cannot be decoded')
# zup's line for a record it cannot read; "the rest of the section" when the walk ends there
FAULT = re.compile(r'^(CIE|FDE|record) at offset ([0-9A-F]{8}) of (\S+) cannot be read: (.*): '
                   r'(the record|the rest of the section) is not shown$')
HOST_FILES = ['/bin/ls', '/usr/bin/readelf', '/usr/lib/x86_64-linux-gnu/libstdc++.so.6',
              '/usr/lib/x86_64-linux-gnu/libc.so.6']


def insn_of(text):
    m = STOP.match(text)
    if m:
        return ('!stop', int(m.group(1), 16), int(m.group(2), 16))
    text = text.strip()
    m = re.match(r'^(DW_CFA_\w+)', text)
    if not m:
        return (text,)
    name = m.group(1)
    rest = re.sub(r' \([^)]*\)', '', text[len(name):])
    if name in ADVANCES:
        n = re.match(r'^: (\d+) to ([0-9A-Fa-f]+)', rest)
        return (name, int(n.group(1)), int(n.group(2), 16))
    if name == 'DW_CFA_set_loc':
        return (name, int(re.match(r'^: (?:0x)?([0-9A-Fa-f]+)', rest).group(1), 16))
    if name in WITH_OPERANDS:
        return (name,) + tuple(int(x) for x in re.findall(r'[-+]?\d+', rest))
    if name in WITH_REGISTER:
        return (name, int(re.match(r'^: r(\d+)', text[len(name):]).group(1)))
    return (name,)


def parse(lines, insn=insn_of):
    """The records of a listing: headers, CIE fields and instructions (each made a tuple by insn)."""
    records, cur = [], None
    for line in lines:
        m = FAULT.match(line)
        if m:
            records.append({'kind': 'FAULT', 'offset': int(m.group(2), 16), 'record': m.group(1),
                            'section': m.group(3), 'why': m.group(4), 'stop': m.group(5) != 'the record',
                            'line': line})
            cur = None
            continue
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
            cur['insns'].append(insn(line))
    return records


def zup_block(out):
    lines = out.splitlines()
    try:
        start = lines.index('=============== CFA ===============')
    except ValueError:
        return None
    block = []
    for line in lines[start + 1:]:
        if line and not HEADER.match(line) and not FAULT.match(line) and not line.startswith(' ') \
                and 'ZERO terminator' not in line:
            break
        block.append(line)
    return parse(block)


def eh_frame_section(path):
    out = run(['readelf', '-SW', path])
    for line in out.splitlines():
        m = re.search(r'\]\s+\.eh_frame\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)', line)
        if m:
            return m.group(1), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16)
    return None


def unapplied_relocations(path):
    """readelf (like llvm-dwarfdump, which says so) leaves R_MIPS_PC32 in .eh_frame unapplied, and
    prints the stored value plus the field's address. What the relocation makes of the field
    comes from readelf's own relocation listing: symbol value plus addend (REL: plus the value
    stored in the field). By field offset: (symbol value, addend or None for REL)."""
    out = run(['readelf', '-rW', path])
    found, inside, rela = {}, False, False
    for line in out.splitlines():
        m = re.match(r"^Relocation section '\.rel(a?)\.eh_frame'", line)
        if m:
            inside, rela = True, m.group(1) == 'a'
            continue
        if line.startswith('Relocation section'):
            inside = False
        if not inside:
            continue
        m = re.match(r'^\s*([0-9a-f]+)\s+[0-9a-f]+\s+R_MIPS_PC32\s+([0-9a-f]+)\s*\S*(?:\s*([+-])\s*([0-9a-f]+))?', line)
        if m:
            addend = None
            if rela:
                addend = int(m.group(4) or '0', 16) * (-1 if m.group(3) == '-' else 1)
            found[int(m.group(1), 16)] = (int(m.group(2), 16), addend)
    return found


def check(zup, path, faults_allowed=False, peer_path=None):
    """The differences between zup's CFA block and readelf's listing. A record zup says it cannot
    read is an error unless faults_allowed; then readelf's record at its offset (and after a fault
    that ends the walk, every record from there on) is not compared. The answer: the errors, the
    counts of records and instructions compared, and zup's fault records. readelf reads peer_path
    when it is given, a copy of path with the same section headers."""
    errors, faults = [], []
    sec = eh_frame_section(path)
    mine = zup_block(run([zup, path]))
    # clang gives .eh_frame of x86-64 objects its own type, X86_64_UNWIND
    if sec is None or sec[0] not in ('PROGBITS', 'X86_64_UNWIND') or sec[3] == 0:
        if mine is not None:
            errors.append('CFA block without a .eh_frame')
        return errors, 0, 0, faults
    peer = parse(run(['readelf', '--debug-dump=frames', peer_path or path]).splitlines())
    if mine is None:
        errors.append('no CFA block')
        return errors, 0, 0, faults
    faults = [r for r in mine if r['kind'] == 'FAULT']
    mine = [r for r in mine if r['kind'] != 'FAULT']
    if faults and not faults_allowed:
        errors += [f"zup: {r['line']}" for r in faults]
    excused = {r['offset'] for r in faults}
    stop = min([r['offset'] for r in faults if r['stop']], default=None)
    if stop is not None:
        peer = [r for r in peer if r['offset'] < stop]
    header = run(['readelf', '-h', path])
    is_rel = 'REL (Relocatable file)' in header
    unapplied = unapplied_relocations(path) if is_rel else {}
    cies = {r['offset']: r for r in peer if r['kind'] == 'CIE'}
    peer_by_off = {r['offset']: r for r in peer}
    last_fde = max([r['offset'] for r in peer if r['kind'] == 'FDE'], default=-1)
    printed = {r['offset'] for r in mine}
    for off, c in cies.items():
        if off < last_fde and off not in printed and off not in excused:
            errors.append(f'CIE {off:X} missing')
    for off, p in peer_by_off.items():
        if p['kind'] == 'FDE' and off not in printed and off not in excused:
            errors.append(f'FDE {off:X} missing')
    checked = insns = 0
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
            caf = int(r['fields'].get('Code alignment factor', '1'))
            base_shift = 0
        else:
            cie = cies.get(p['cie'])
            caf = int(cie['fields'].get('Code alignment factor', '1')) if cie else 1
            if r['cie'] != p['cie']:
                errors.append(f"FDE {r['offset']:X}: cie {r['cie']:X}, readelf {p['cie']:X}")
            peer_pc = p['pc']
            field = r['offset'] + 8
            if field in unapplied:
                value, addend = unapplied[field]
                stored = p['pc'][0] - field
                begin = value + (addend if addend is not None else stored)
                peer_pc = (begin, begin + p['pc'][1] - p['pc'][0])
                base_shift = begin - p['pc'][0]
            else:
                base_shift = 0
            if r['pc'][0] != peer_pc[0] or r['pc'][1] != peer_pc[1]:
                errors.append(f"FDE {r['offset']:X}: pc {r['pc'][0]:X}..{r['pc'][1]:X}, "
                              f"readelf {peer_pc[0]:X}..{peer_pc[1]:X}")
        stopped = False
        for n, a in enumerate(r['insns']):
            b = p['insns'][n] if n < len(p['insns']) else ('<none>',)
            if a[0] == '!stop':
                stopped = True
                if b[0].startswith('DW_CFA_') and '???' not in b[0]:
                    errors.append(f"record {r['offset']:X} insn {n}: zup stops, readelf decodes {b}")
                break
            insns += 1
            if a[0] != b[0]:
                errors.append(f"record {r['offset']:X} insn {n}: {a}, readelf {b}"); break
            if a[0] in ADVANCES:
                if a[1] * caf != b[1] or a[2] != b[2] + base_shift:
                    errors.append(f"record {r['offset']:X} insn {n}: {a}, readelf {b}")
            elif a[0] == 'DW_CFA_set_loc':
                if a != b:
                    errors.append(f"record {r['offset']:X} insn {n}: {a}, readelf {b}")
            elif a != b:
                errors.append(f"record {r['offset']:X} insn {n}: {a}, readelf {b}")
        if not stopped and len(r['insns']) != len(p['insns']):
            errors.append(f"record {r['offset']:X}: {len(r['insns'])} instructions, readelf {len(p['insns'])}")
    return errors, checked, insns, faults


def build_inputs(tmp):
    """A non-PIE and a PIE executable and a relocatable object from the C compiler."""
    cc = shutil.which('gcc') or shutil.which('cc')
    if cc is None:
        return []
    src = os.path.join(tmp, 'frames.c')
    with open(src, 'w') as f:
        f.write('#include <stdio.h>\n#include <stdlib.h>\n'
                'static int depth(int n) { char *b = __builtin_alloca(n + 16); b[0] = (char)n;\n'
                '  return n > 0 ? depth(n - 1) + b[0] : printf("%d\\n", n); }\n'
                'int twice(int x) { return 2 * depth(x); }\n'
                'int main(int argc, char **argv) { return twice(argc) + atoi(argv[0]); }\n')
    made = []
    for name, flags in (('nopie', ['-O2', '-no-pie', '-fno-pie']), ('pie', ['-O2', '-fpie', '-pie']),
                        ('object.o', ['-O2', '-c']), ('nopie-O0', ['-O0', '-no-pie'])):
        out = os.path.join(tmp, name)
        if pt.capture([cc] + flags + [src, '-o', out]).returncode == 0:
            made.append(out)
    return made


# A zero terminator before the end of .eh_frame: the first object brings CFI and a terminator of
# its own at the end of its .eh_frame (as a start-up object may), the second a terminator
# before its own CIE and FDE, the third two more FDEs. readelf lists every record after them.
TERMINATOR_SOURCES = {
    'first.s': '\t.text\n\t.globl _start\n_start:\n\t.cfi_startproc\n\tpushq %rbp\n\t.cfi_def_cfa_offset 16\n'
               '\t.cfi_offset %rbp, -16\n\tcall second\n\tpopq %rbp\n\t.cfi_def_cfa_offset 8\n\tret\n'
               '\t.cfi_endproc\n',
    'early.s': '\t.section .eh_frame,"a",@progbits\n\t.long 0\n\t.text\n\t.globl second\nsecond:\n'
               '\t.cfi_startproc\n\tpushq %r12\n\t.cfi_def_cfa_offset 16\n\tpopq %r12\n'
               '\t.cfi_def_cfa_offset 8\n\tret\n\t.cfi_endproc\n',
    'last.s': '\t.text\n\t.globl third\nthird:\n\t.cfi_startproc\n\tsubq $24, %rsp\n\t.cfi_def_cfa_offset 32\n'
              '\taddq $24, %rsp\n\t.cfi_def_cfa_offset 8\n\tret\n\t.cfi_endproc\n\t.globl fourth\nfourth:\n'
              '\t.cfi_startproc\n\tpushq %rbx\n\t.cfi_def_cfa_offset 16\n\tpopq %rbx\n\t.cfi_def_cfa_offset 8\n'
              '\tret\n\t.cfi_endproc\n',
}


def build_terminator_inputs(tmp):
    """The object whose .eh_frame starts with a terminator, and a program linked from the three
    objects (ld copies the second one's .eh_frame as it is, its terminator included)."""
    asm, ld = shutil.which('as'), shutil.which('ld')
    if asm is None or ld is None:
        return []
    objs = []
    for name, text in TERMINATOR_SOURCES.items():
        src = os.path.join(tmp, name)
        with open(src, 'w') as f:
            f.write(text)
        obj = src[:-2] + '.o'
        if pt.capture([asm, '--64', src, '-o', obj]).returncode != 0:
            return []
        objs.append(obj)
    prog = os.path.join(tmp, 'early-terminator')
    if pt.capture([ld, '-o', prog] + objs).returncode != 0:
        return []
    return [objs[1], prog]


def early_terminator_seen(path):
    """True when readelf lists a record after a zero terminator (the shape is there)."""
    seen_zero = False
    for r in parse(run(['readelf', '--debug-dump=frames', path]).splitlines()):
        if r['kind'] == 'ZERO':
            seen_zero = True
        elif seen_zero:
            return True
    return False


def main():
    args = pt.arguments()
    pt.require('readelf')
    files = F.inputs(args.fixtures, HOST_FILES + F.CROSS_LIBCS)
    missing = [p for p in F.CROSS_LIBCS if not os.path.exists(p)]
    for p in missing:
        print(f'{p}: not installed (scripts/deps/real-inputs.txt)')
    total, bad, count = 0, 0, 0
    with pt.scratch() as tmp:
        built = build_inputs(tmp)
        if len(built) < 3:
            print('the C compiler made no test programs')
            bad += 1
        early = build_terminator_inputs(tmp)
        if len(early) != 2 or not all(early_terminator_seen(p) for p in early):
            print('the assembler and linker made no .eh_frame with a terminator before its end')
            bad += 1
        built += early
        for path in files + built:
            errors, n, k, _ = check(args.zup, path)
            total += n
            count += k
            F.report(path, errors, 20)
            bad += len(errors)
    summary = f'{len(files) + len(built)} files, {total} records, {count} instructions checked, {bad} differences'
    if bad == 0 and missing:
        print(summary)
        return pt.SKIP
    return pt.finish(bad, summary)


if __name__ == '__main__':
    sys.exit(main())
