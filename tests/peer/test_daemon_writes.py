#!/usr/bin/env python3
"""The daemon (-D) writes each answer with one write: strace counts the writes to standard output
while zup answers a set of names (an ELF object made by gcc, a missing name, a name of 5,000
bytes, a name holding a NUL byte, an empty line that gets no answer, the object again), and each
write carries exactly one answer line, in the order of the names. The name holding a NUL byte is
answered KO for itself, never for the part before the NUL (which names a real file)."""
import os
import re
import subprocess
import sys

import peer_tools as pt


def main():
    args = pt.arguments()
    gcc, strace = pt.require("gcc", "strace")
    zup = os.path.abspath(args.zup)
    errors = []
    with pt.scratch(prefix="zup-daemon-writes-") as tmp:
        src = os.path.join(tmp, "one.c")
        with open(src, "w") as f:
            f.write("int one(void) { return 1; }\n")
        obj = os.path.join(tmp, "one.o")
        subprocess.run([gcc, "-c", "-o", obj, src], check=True)
        names = [obj.encode(), os.path.join(tmp, "missing").encode(), b"x" * 5000, obj.encode() + b"\0.c", b"",
                 obj.encode()]
        log = os.path.join(tmp, "writes.log")
        env = pt.environment(pt.C_UTC)
        # the leak check of a sanitizer build cannot run under ptrace
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        r = subprocess.run([strace, "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "0", "-o", log, zup, "-D"],
                           input=b"".join(n + b"\n" for n in names), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=120, env=env)
        answers = r.stdout.split(b"\n")[:-1]
        if r.returncode != 0 or len(answers) != len(names) - 1:
            errors.append("-D: exit %d, %d answers for %d names: %r" % (r.returncode, len(answers), len(names) - 1,
                                                                       r.stdout[-300:]))
        sizes = [int(m.group(1)) for m in re.finditer(r"^write\(1, .*\)\s+= (\d+)$", open(log).read(), re.M)]
        if sizes != [len(a) + 1 for a in answers]:
            errors.append("writes to standard output of %s bytes, answers of %s bytes" %
                          (sizes, [len(a) + 1 for a in answers]))
        if len(answers) == 5:
            if answers[0] != b"OK x64 (" + obj.encode() + b")":
                errors.append("the object: %r" % answers[0])
            if answers[1] != b"KO No such file or directory (" + names[1] + b")":
                errors.append("the missing name: %r" % answers[1])
            if answers[2] != b"KO File name too long (" + names[2] + b")":
                errors.append("the long name: %r" % answers[2][:100])
            if answers[3] != b"KO a file name holds no NUL byte (" + obj.encode() + b"^@.c)":
                errors.append("the name holding a NUL: %r" % answers[3])
            if answers[4] != answers[0]:
                errors.append("the object again: %r, first %r" % (answers[4], answers[0]))
    return pt.finish(errors, passed="one write per daemon answer, a name with a NUL answered for itself")


if __name__ == "__main__":
    sys.exit(main())
