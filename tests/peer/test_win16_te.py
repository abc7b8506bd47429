#!/usr/bin/env python3
"""Checks what zup prints for the terse images of the win16 fixtures against llvm-readobj on the
EFI images they were stripped from: machine, section count, entry point, code base, image base,
subsystem, the base-relocation and debug directories, and every section header field. The terse
form keeps all of these unchanged. Exit 0 when every fact agrees, 77 when llvm-readobj is missing."""
import os
import re
import sys

import peer_tools as pt

PAIRS = ['efi-x64', 'efi-x86', 'efi-lld-x64']


def zup_facts(zup, path):
    out = pt.run([zup, '-f', path])
    facts = {}
    patterns = [
        ('machine', r'^Machine      : ([0-9A-F]+) - '),
        ('nsections', r'^# of sections: (\d+)\.'),
        ('entry', r'^Entry        : ([0-9A-F]+)'),
        ('codebase', r'^TXTstart     : ([0-9A-F]+)'),
        ('imagebase', r'^Image base   : ([0-9A-F]+) '),
        ('subsystem', r'^Subsystem    : (\d+) - '),
    ]
    for key, rx in patterns:
        m = re.search(rx, out, re.M)
        if m:
            facts[key] = int(m.group(1), 10 if key in ('nsections', 'subsystem') else 16)
    for key, label in (('reloc', 'Relocation Table'), ('debug', 'Debug Directory')):
        m = re.search(r'^' + label + r' +([0-9A-F]{8}) ([0-9A-F]{8}) ', out, re.M)
        if m:
            facts[key] = (int(m.group(1), 16), int(m.group(2), 16))
    sections = []
    for block in re.split(r'^SECTION \d+ ', out, flags=re.M)[1:]:
        name = re.match(r'\((.*?) *\):', block).group(1)
        def field(label):
            return int(re.search(r'^\t\t' + label + r' *: ([0-9A-F]+)', block, re.M).group(1), 16)
        flags = int(re.search(r'^\t\tFlags ([0-9A-F]+):', block, re.M).group(1), 16)
        sections.append((name, field('virtual size'), field('virtual address'), field('section size'),
                         field('offset to raw data for section'), flags))
    facts['sections'] = sections
    return facts


def readobj_facts(path):
    out = pt.run(['llvm-readobj', '--file-headers', '--section-headers', path], check=True)

    def num(label, text=out):
        m = re.search(r'^\s*' + label + r'(?::| \[) (?:.*\()?(0x[0-9A-Fa-f]+|\d+)\)?\s*$', text, re.M)
        return int(m.group(1), 0)

    facts = {
        'machine': num('Machine'), 'nsections': num('SectionCount'), 'entry': num('AddressOfEntryPoint'),
        'codebase': num('BaseOfCode'), 'imagebase': num('ImageBase'), 'subsystem': num('Subsystem'),
        'reloc': (num('BaseRelocationTableRVA'), num('BaseRelocationTableSize')),
        'debug': (num('DebugRVA'), num('DebugSize')),
    }
    sections = []
    for block in re.split(r'^\s*Section \{', out, flags=re.M)[1:]:
        name = re.search(r'^\s*Name: (\S+)', block, re.M).group(1)
        sections.append((name, num('VirtualSize', block), num('VirtualAddress', block), num('RawDataSize', block),
                         num('PointerToRawData', block), num('Characteristics', block)))
    facts['sections'] = sections
    return facts


def main():
    args = pt.arguments()
    pt.require('llvm-readobj')
    bad = 0
    for name in PAIRS:
        te = os.path.join(args.fixtures, 'win16', name + '.te')
        efi = os.path.join(args.fixtures, 'win16', name + '.efi')
        got, want = zup_facts(args.zup, te), readobj_facts(efi)
        for key in want:
            if got.get(key) != want[key]:
                print('%s: %s: zup %r, llvm-readobj %r' % (name, key, got.get(key), want[key]))
                bad += 1
        if not want['sections']:
            print('%s: no sections parsed from llvm-readobj' % name)
            bad += 1
    return pt.finish(bad, '%d mismatches' % bad)


if __name__ == '__main__':
    sys.exit(main())
