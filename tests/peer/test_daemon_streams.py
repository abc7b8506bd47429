#!/usr/bin/env python3
"""The daemon (-D) keeps in step with its input, and a closed pipe ends zup as it ends readelf.

- Names on standard input, each answered by exactly one line on standard output, in order: a good
  ELF file, a name of 5,000 bytes (longer than the system takes: its KO line carries the system's
  reason), a name of 4,095 bytes (the longest the system opens), an ELF file whose
  dynamic string table has the type NULL (patched at test time; readelf shows the patched type),
  and a good ELF file again. What the ELF handler says about the damaged file goes to standard
  error, never between the answers.
- A closed pipe: the normal dump dies of SIGPIPE without a message, exactly as readelf -aW does;
  the daemon ignores SIGPIPE and ends with status 1 and the reason on standard error.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys

import peer_tools as pt


def patch_dynstr_type(path):
    """Sets the sh_type of the section that .dynsym links to (its string table) to SHT_NULL."""
    b = bytearray(open(path, "rb").read())
    if b[:4] != b"\x7fELF" or b[4] != 2 or b[5] != 1:
        return False
    shoff = struct.unpack_from("<Q", b, 0x28)[0]
    entsize, count = struct.unpack_from("<HH", b, 0x3A)
    done = False
    for i in range(count):
        at = shoff + i * entsize
        if struct.unpack_from("<I", b, at + 4)[0] == 11:  # SHT_DYNSYM
            link = struct.unpack_from("<I", b, at + 40)[0]
            struct.pack_into("<I", b, shoff + link * entsize + 4, 0)
            done = True
    open(path, "wb").write(bytes(b))
    return done


def default_pipe():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)


def closed_pipe_status(cmd):
    """Runs cmd with standard output a pipe whose reading end is already closed."""
    r, w = os.pipe()
    os.close(r)
    try:
        p = subprocess.run(cmd, stdout=w, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                           preexec_fn=default_pipe, restore_signals=False)
    finally:
        os.close(w)
    return p.returncode, p.stderr


def main():
    args = pt.arguments()
    readelf = pt.require("readelf")
    zup = os.path.abspath(args.zup)
    source = shutil.which("true") or "/bin/true"
    problems = []
    with pt.scratch(prefix="zup-daemon-") as tmp:
        good = os.path.join(tmp, "good.elf")
        bad = os.path.join(tmp, "bad.elf")
        shutil.copy(source, good)
        shutil.copy(source, bad)
        if not patch_dynstr_type(bad):
            print("%s is no little-endian ELF64 file with .dynsym: skipped" % source)
            return pt.SKIP
        sections = pt.run([readelf, "-SW", bad], env=pt.C_LOCALE)
        if " NULL " not in sections.split("[ 1]", 1)[-1]:
            problems.append("readelf does not show the patched NULL string table")
        # the longest name the system opens: 4,095 bytes, made of "./" steps
        steps = 4095 - len("good.elf")
        long_name = "./" * (steps // 2) + "/" * (steps % 2) + "good.elf"
        too_long = "n" * 5000
        names = ["good.elf", too_long, long_name, "bad.elf", "good.elf"]
        p = subprocess.run([zup, "-D"], input=("\n".join(names) + "\n").encode(), cwd=tmp, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60, env=pt.environment(pt.C_UTC))
        lines = p.stdout.decode("utf-8", "replace").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        want = [
            "OK x64 (good.elf)",
            "KO File name too long (%s)" % too_long,
            "OK x64 (%s)" % long_name,
            "OK x64 (bad.elf)",
            "OK x64 (good.elf)",
        ]
        if p.returncode != 0:
            problems.append("daemon exit status %d" % p.returncode)
        if lines != want:
            problems.append("daemon answers %r, expected %r" % ([l[:60] for l in lines], [w[:60] for w in want]))
        err = p.stderr.decode("utf-8", "replace")
        if "Illegal type NULL of the string table section" not in err:
            problems.append("the handler's message is not on standard error: %r" % err[:300])

        # a closed pipe
        zup_status, zup_err = closed_pipe_status([zup, good])
        readelf_status, _ = closed_pipe_status([readelf, "-aW", good])
        if zup_status != -signal.SIGPIPE or readelf_status != -signal.SIGPIPE or zup_err:
            problems.append("closed pipe: zup %d %r, readelf %d" % (zup_status, zup_err, readelf_status))
        r, w = os.pipe()
        os.close(r)
        try:
            d = subprocess.run([zup, "-D"], input=b"good.elf\n", cwd=tmp, stdout=w, stderr=subprocess.PIPE,
                               timeout=60, preexec_fn=default_pipe, restore_signals=False)
        finally:
            os.close(w)
        if d.returncode != 1 or d.stderr != b"zup: cannot write to standard output: Broken pipe\n":
            problems.append("daemon on a closed pipe: %d %r" % (d.returncode, d.stderr))
    return pt.finish(problems, passed="daemon answers in step; closed pipes end zup as they end readelf")


if __name__ == "__main__":
    sys.exit(main())
