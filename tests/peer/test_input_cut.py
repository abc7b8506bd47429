#!/usr/bin/env python3
"""A large input is read whole and in any order, and one that another process cuts short while zup
reads it ends with a message naming it, never a fault.

- An archive of 30,000 members made by llvm-ar (about 3.7 MB, so it is held mapped): zup lists the names
  and sizes `ar tv` shows, in its order.
- The same archive cut to 1 MiB while zup lists it: zup's standard output is a pipe left unread
  until it is full and zup sleeps writing into it (it has then read at most a few hundred KB of the
  archive); the archive is truncated, the pipe drained. zup ends with status 1 and
  "Error: NAME: the file was cut short while it was read" after the members that lie before the
  cut, not killed by SIGBUS.
"""
import fcntl
import os
import re
import subprocess
import sys
import termios
import time

import peer_tools as pt

MEMBERS = 30000
CUT = 1024 * 1024


def make_archive(llvm_ar, tmp):
    names = []
    for i in range(MEMBERS):
        name = "m%05d.bin" % i
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(bytes((i + k) & 0xFF for k in range(64 + i % 7)))
        names.append(name)
    path = os.path.join(tmp, "many.a")
    subprocess.run([llvm_ar, "qcS", path] + names, cwd=tmp, check=True)
    for name in names:
        os.unlink(os.path.join(tmp, name))
    return path


def zup_members(text):
    """(name, size) of every member line of zup's listing."""
    return [(m.group(2), int(m.group(1)))
            for m in re.finditer(r"^[0-9A-F]{8} +(\d+) .* (\S+)$", text, re.M)]


def ar_members(text):
    """(name, size) of every line of `ar tv`."""
    out = []
    for line in text.splitlines():
        f = line.split()
        if len(f) >= 8:
            out.append((f[-1], int(f[2])))
    return out


def pipe_full(fd, capacity):
    n = fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0")
    return int.from_bytes(n, sys.byteorder) >= capacity


def sleeping(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


def main():
    args = pt.arguments()
    ar, llvm_ar = pt.require("ar", "llvm-ar")
    zup = os.path.abspath(args.zup)
    problems = []
    with pt.scratch(prefix="zup-cut-") as tmp:
        path = make_archive(llvm_ar, tmp)
        size = os.path.getsize(path)
        whole = zup_members(pt.run([zup, path], env=pt.C_UTC))
        peer = ar_members(pt.run([ar, "tv", path], env=pt.C_UTC))
        if len(peer) != MEMBERS:
            problems.append("ar lists %d members, %d made" % (len(peer), MEMBERS))
        if whole != peer:
            problems.append("zup lists %d members, ar %d; first difference %r" % (
                len(whole), len(peer), next((p for p in zip(whole, peer) if p[0] != p[1]), None)))

        r, w = os.pipe()
        capacity = fcntl.fcntl(r, 1032)  # F_GETPIPE_SZ
        err_path = os.path.join(tmp, "err")
        with open(err_path, "wb") as err:
            p = subprocess.Popen([zup, path], stdout=w, stderr=err, stdin=subprocess.DEVNULL,
                                 env=pt.environment(pt.C_UTC))
        os.close(w)
        deadline = time.time() + 60
        while not (pipe_full(r, capacity) and sleeping(p.pid)) and p.poll() is None and time.time() < deadline:
            time.sleep(0.01)
        time.sleep(0.05)
        if p.poll() is not None or not sleeping(p.pid):
            problems.append("zup did not wait on the full pipe (status %r)" % p.poll())
        os.truncate(path, CUT)
        chunks = []
        while True:
            b = os.read(r, 1 << 16)
            if not b:
                break
            chunks.append(b)
        os.close(r)
        status = p.wait(timeout=60)
        out = b"".join(chunks).decode("utf-8", "replace")
        err_text = open(err_path, encoding="utf-8", errors="replace").read()
        listed = zup_members(out)
        message = "Error: %s: the file was cut short while it was read" % path
        if status != 1:
            problems.append("cut archive: status %d (of %d bytes cut to %d), expected 1" % (status, size, CUT))
        if message not in out + err_text:
            problems.append("cut archive: no %r in the output's end %r / %r" % (message, out[-300:], err_text[-300:]))
        if not listed or listed != peer[:len(listed)] or len(listed) >= len(peer):
            problems.append("cut archive: %d members listed before the error, of %d" % (len(listed), len(peer)))
    return pt.finish(problems, passed="a %d-member archive lists as ar lists it; cut short while read, it ends with "
                     "the message" % MEMBERS)


if __name__ == "__main__":
    sys.exit(main())
