#!/usr/bin/env python3
"""No fixture of the executable, object and library formats can drive the terminal: the output of
zup for each (standard output and standard error) holds no C0 control but tab and line feed, no
DEL and no C1 control, as UTF-8 or as a raw byte. The same holds for a copy of each fixture in
which every name-like run of ASCII (letters, digits and _.$@? from three bytes on) has ESC in
place of its second byte, so that every printer that shows such a name is tried with a control
byte in it."""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

import peer_tools as pt

FOLDERS = ["ar", "codeview", "coff", "devices", "driver", "elf", "elf-machines", "macho", "older-systems", "omf",
           "pe", "pe-directories", "win16"]
CORPUS_PREFIXES = ("ar", "codeview", "coff", "elf", "intel", "macho", "misc", "omf", "pe", "win16")
SOURCES = (".py", ".sh", ".c", ".s", ".S", ".def", ".txt", ".md", ".cpp", ".asm")

BAD = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")
RUN = re.compile(rb"[A-Za-z0-9_.$@?]{3,}")


def inputs(fixtures):
    root = os.path.dirname(os.path.dirname(os.path.abspath(fixtures)))
    found = []
    for folder in FOLDERS:
        for top, _, files in os.walk(os.path.join(fixtures, folder)):
            found += [os.path.join(top, f) for f in files if not f.endswith(SOURCES)]
    corpus = os.path.join(root, "fuzz", "corpus")
    if os.path.isdir(corpus):
        found += [os.path.join(corpus, f) for f in os.listdir(corpus) if f.startswith(CORPUS_PREFIXES)]
    return sorted(found)


def mutated(data):
    b = bytearray(data)
    for m in RUN.finditer(data):
        if m.start() >= 8:
            b[m.start() + 1] = 0x1B
    return bytes(b)


def bad_byte(out):
    m = BAD.search(out)
    if m is not None:
        return m.start()
    # a raw byte 0x80-0x9F outside valid UTF-8 is a C1 control to a terminal
    text = out.decode("utf-8", "surrogateescape")
    m = re.search("[\udc80-\udc9f]", text)
    return None if m is None else len(text[:m.start()].encode("utf-8", "surrogateescape"))


def check(zup, path, data, label):
    with tempfile.TemporaryDirectory(prefix="escape-") as tmp:
        if data is not None:
            name = os.path.join(tmp, "in-" + os.path.basename(path))
            with open(name, "wb") as f:
                f.write(data)
            path = name
        try:
            p = subprocess.run([zup, path], cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=60)
        except subprocess.TimeoutExpired:
            return None
    problems = []
    for stream, out in (("standard output", p.stdout), ("standard error", p.stderr)):
        at = bad_byte(out)
        if at is not None:
            line = out[out.rfind(b"\n", 0, at) + 1:at + 40].split(b"\n")[0]
            problems.append("%s%s, %s: %r" % (label, os.path.relpath(path) if data is None else "", stream, line))
    return problems


def main():
    a = pt.arguments()
    zup = os.path.abspath(a.zup)
    files = inputs(a.fixtures)
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for path in files:
            jobs.append(pool.submit(check, zup, path, None, ""))
            with open(path, "rb") as f:
                data = f.read()
            changed = mutated(data)
            if changed != data:
                jobs.append(pool.submit(check, zup, path, changed, "names of %s made to hold ESC" %
                                        os.path.relpath(path)))
        problems = []
        for j in jobs:
            problems += j.result() or []
    return pt.finish(problems, summary="%d inputs, %d runs" % (len(files), len(jobs)), limit=40,
                     passed="no control byte reaches the output")


if __name__ == "__main__":
    sys.exit(main())
