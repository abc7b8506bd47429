#!/usr/bin/env python3
""".NET assemblies that carry control bytes, made at test time: mcs compiles user strings that
hold ESC sequences, BEL, DEL, tab, line feed, NUL, the C1 control U+0085 and CJK text, in a class
with a CJK name; ilasm assembles a class whose name holds ESC. The default dump, -C and -Tall
hold no C0 control other than tab and line feed, no DEL and no UTF-8 C1 control; every user
string and class name that monodis reads is in the listing, in caret notation (CJK as it is).
Exit 0 when the facts agree, 77 when mcs, ilasm or monodis is missing."""
import os
import re
import sys

import control_facts as cf
import peer_tools as pt

CSHARP = r'''
public class 日本クラス {
  public static string A = "\u001b[0mred\u0007bell";
  public static string B = "日本語のテキスト";
  public static string C = "nel\u0085c1 del\u007f tab\t lf\n nul\u0000end";
  public static string D = "\u001b]0;title\u0007";
  public static void Main() { System.Console.WriteLine(A + B + C + D); }
}
'''

IL = b'''.assembly extern mscorlib {}
.assembly ctl {}
.class public 'Bad\x1b[2JName' extends [mscorlib]System.Object {
  .method public static void Main() { .entrypoint ldstr "x\x07y" pop ret }
}
'''

C_ESCAPES = {'t': '\t', 'n': '\n', 'r': '\r', '"': '"', '\\': '\\', '0': '\0', 'a': '\a', 'b': '\b', 'f': '\f',
             'v': '\v'}


def monodis_strings(text):
    """The user strings of monodis's ldstr lines (quoted, or as a byte array of UTF-16 units)."""
    strings = []
    for m in re.finditer(rb'ldstr "((?:[^"\\]|\\.)*)"', text):
        s = re.sub(r'\\(.)', lambda e: C_ESCAPES.get(e.group(1), e.group(1)), m.group(1).decode('utf-8'))
        strings.append(s)
    for m in re.finditer(rb'ldstr bytearray \((.*?)\)', text, re.S):
        digits = re.sub(rb'//[^\n]*', b'', m.group(1))
        raw = bytes(int(h, 16) for h in digits.split())
        strings.append(raw[:len(raw) & ~1].decode('utf-16-le'))
    return strings


def main():
    a = pt.arguments()
    mcs, ilasm, monodis = pt.require('mcs', 'ilasm', 'monodis')
    problems = []
    compared = [0, 0]
    with pt.scratch(prefix='zup-dotnet-controls-') as tmp:
        src = os.path.join(tmp, 'strings.cs')
        with open(src, 'w', encoding='utf-8') as f:
            f.write(CSHARP)
        exe = os.path.join(tmp, 'strings.exe')
        pt.run([mcs, '-out:' + exe, src], check=True)
        il = os.path.join(tmp, 'name.il')
        with open(il, 'wb') as f:
            f.write(IL)
        named = os.path.join(tmp, 'name.exe')
        pt.run([ilasm, '/output:' + named, il], check=True)
        for path in (exe, named):
            base = os.path.basename(path)
            outputs = {opt: pt.run([a.zup] + ([opt] if opt else []) + [path], encoding=None)
                       for opt in ('', '-C', '-Tall')}
            for opt, out in outputs.items():
                p = cf.describe_unsafe('%s %s' % (base, opt or '(dump)'), out)
                if p:
                    problems.append(p)
            listing = outputs['-C']
            theirs = pt.run([monodis, path], encoding=None)
            strings = monodis_strings(theirs)
            if not strings:
                problems.append('%s: monodis shows no user string' % base)
            compared[0] += len(strings)
            for s in strings:
                shown = ('.string "%s"' % cf.caret(s.encode('utf-8'))).encode('utf-8')
                if shown not in listing:
                    problems.append('%s: %r not in the listing' % (base, shown))
            names = re.findall(rb"^\s*\.class [^\n]*? '?([^' \n]+)'?\s*$", theirs, re.M)
            if not names:
                problems.append('%s: monodis shows no class' % base)
            compared[1] += len(names)
            for n in names:
                shown = cf.caret(n).encode('utf-8')
                if not re.search(rb'^\.class [^\n]* ' + re.escape(shown) + rb' extends ', listing, re.M):
                    problems.append('%s: class %r not in the listing' % (base, shown))
                if b'TypeName       : ' + shown + b'\n' not in outputs['-Tall']:
                    problems.append('%s: class %r not in the TypeDef table dump' % (base, shown))
    return pt.finish(problems, '%d user strings and %d class names of 2 assemblies compared, %d problems'
                     % (compared[0], compared[1], len(problems)))


if __name__ == '__main__':
    sys.exit(main())
