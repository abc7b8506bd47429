#!/usr/bin/env python3
"""OLE2 compound files made at test time against olefile: gsf createole stores a tree of files
whose names are French, Russian and Chinese, one of them large enough (7.5 MB) that the file
needs extension allocation-table sectors; msibuild makes an installer database with a stream as
large, and wixl a small installer whose table streams have names in the compressed form of
installer databases (printed as the UTF-16 they are: U+3800 to U+4840). Per directory entry zup
lists, its type, name, starting sector, size and sibling and child links are the ones olefile
reads, the storage paths zup heads its groups with are olefile's storages, and every entry olefile
reaches is listed. The committed fixtures made by the same tools, a byte-built file of 4096-byte
blocks (whose block 0 follows a header block of that size) and cmake's macro project templates
are checked the same way. Exit 0
when the facts agree, 77 when gsf, msibuild, wixl or olefile is missing."""
import glob
import json
import os
import re
import subprocess
import sys

import control_facts as cf
import peer_tools as pt

BIG = 7_500_000  # more than 109 allocation-table sectors of 512-byte blocks describe

OLEFILE_SCRIPT = r'''
import json, sys, olefile
o = olefile.OleFileIO(sys.argv[1])
entries = []
for i, e in enumerate(o.direntries):
    if e is None:
        continue
    entries.append([i, e.entry_type, e.name, e.isectStart, e.size, e.sid_left, e.sid_right, e.sid_child])
storages = ['\\'.join(p) for p in o.listdir(streams=False, storages=True)]
print(json.dumps({'entries': entries, 'storages': storages, 'root': o.root.name}))
'''

WXS = '''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="12345678-1234-1234-1234-123456789010" Name="Zup" Language="1033" Version="1.0.0"
           Manufacturer="Zup" UpgradeCode="12345678-1234-1234-1234-123456789012">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="data.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Zup">
          <Component Id="C1" Guid="12345678-1234-1234-1234-123456789013">
            <File Id="F1" Source="payload.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="C1"/></Feature>
  </Product>
</Wix>
'''

TYPES = {'DIR': 1, 'FILE': 2, 'ROOT': 5}


def olefile_python():
    """A Python interpreter that can import olefile (this one, or Debian's), or None."""
    for python in (sys.executable, '/usr/bin/python3'):
        if python and os.path.exists(python) and \
                subprocess.run([python, '-c', 'import olefile'], capture_output=True).returncode == 0:
            return python
    return None


def signed(v):
    return v - (1 << 32) if v >= 1 << 31 else v


def zup_facts(zup, path):
    out = pt.run([zup, '-h', path], encoding='utf-8')
    rows, paths = {}, []
    for line in out.splitlines():
        m = re.match(r'^\s*(\d+) +(\S+) ([BR]) +(-?\d+) +(-?\d+) +(-?\d+) +(-?\d+) +(-?\d+) (.*)$', line)
        if m:
            rows[int(m.group(1))] = (m.group(2), m.group(9), int(m.group(4)), int(m.group(5)),
                                     int(m.group(6)), int(m.group(7)), int(m.group(8)))
            continue
        m = re.match(r'^(\\.*):$', line)
        if m:
            paths.append(m.group(1))
    return rows, paths, out


def compare(zup, python, path, problems):
    name = os.path.basename(path)
    theirs = json.loads(pt.run([python, '-c', OLEFILE_SCRIPT, path], check=True))
    rows, paths, out = zup_facts(zup, path)
    if 'Error' in out or 'too big' in out:
        problems.append('%s: %s' % (name, out.strip().splitlines()[-1]))
    kinds = {v: k for k, v in TYPES.items()}
    root = cf.caret(theirs['root'].encode('utf-8'))
    reached = 0
    for i, kind, text, start, size, left, right, child in theirs['entries']:
        if kind not in kinds:
            continue
        reached += 1
        want = (kinds[kind], cf.caret(text.encode('utf-8', 'surrogatepass')), signed(start), signed(size & 0xFFFFFFFF),
                signed(left), signed(right), signed(child))
        if rows.get(i) != want:
            problems.append('%s entry %d: zup %s, olefile %s' % (name, i, rows.get(i), want))
    if len(rows) != reached:
        problems.append('%s: zup lists %d entries, olefile reaches %d' % (name, len(rows), reached))
    storages = ['\\' + root] + ['\\' + root + '\\' + cf.caret(s.encode('utf-8')) for s in theirs['storages']]
    if sorted(paths) != sorted(storages):
        problems.append('%s: groups %s, olefile storages %s' % (name, paths, storages))
    return reached


def main():
    a = pt.arguments()
    gsf, msibuild, wixl = pt.require('gsf', 'msibuild', 'wixl')
    python = olefile_python()
    if python is None:
        print('olefile not installed: skipped')
        return pt.SKIP
    problems = []
    files = [os.path.join(a.fixtures, 'media', f) for f in ('ole2-names.ole', 'ole2-msibuild.msi', 'ole2-4k.doc')]
    # real compound files of a Debian package: cmake's Visual Studio macro projects
    files += sorted(glob.glob('/usr/share/cmake-*/Templates/*.vsmacros'))
    with pt.scratch(prefix='zup-ole2-') as tmp:
        tree = os.path.join(tmp, 'tree')
        os.makedirs(os.path.join(tree, 'Données', '数据'))
        with open(os.path.join(tree, 'Données', 'Grand fichier'), 'wb') as f:
            f.write(bytes(range(256)) * (BIG // 256))
        for rel in ('Дата', os.path.join('Données', '数据', 'Ελληνικά'), 'x'):
            with open(os.path.join(tree, rel), 'w') as f:
                f.write('payload\n')
        big_ole = os.path.join(tmp, 'big.ole')
        pt.run([gsf, 'createole', big_ole, tree], cwd=tmp, check=True)
        big_msi = os.path.join(tmp, 'big.msi')
        pt.run([msibuild, big_msi, '-a', 'Données', os.path.join(tree, 'Données', 'Grand fichier')], check=True)
        pt.run([msibuild, big_msi, '-a', 'Дата', os.path.join(tree, 'Дата')], check=True)
        with open(os.path.join(tmp, 'payload.txt'), 'w') as f:
            f.write('payload\n')
        with open(os.path.join(tmp, 'p.wxs'), 'w') as f:
            f.write(WXS)
        small_msi = os.path.join(tmp, 'wixl.msi')
        pt.run([wixl, '-o', small_msi, 'p.wxs'], cwd=tmp, check=True)
        for path in (big_ole, big_msi):
            if os.path.getsize(path) <= 109 * 128 * 512:
                problems.append('%s: only %d bytes' % (path, os.path.getsize(path)))
        entries = 0
        for path in files + [big_ole, big_msi, small_msi]:
            entries += compare(a.zup, python, path, problems)
    return pt.finish(problems, prefix='MISMATCH ', limit=40,
                     passed='OLE2: %d entries of %d files agree with olefile' % (entries, len(files) + 3))


if __name__ == '__main__':
    sys.exit(main())
