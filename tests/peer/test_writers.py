#!/usr/bin/env python3
"""Every file zup writes (-x, -x2, SIS and Mach-O fat extraction, CWLIB and XCP members, -t ULX
files, the -u library) is made under a temporary name beside it and renamed when complete.

Checked on the fixtures and on libraries built at test time with GNU ar:
- a taken name is never replaced: the output goes to the next "_0", "_1", ... name (-u, whose
  output is named on the command line, refuses a taken name);
- a file that cannot be written (a file-size limit, so that the system refuses the write) is
  reported on standard error with the system's reason, the run ends with status 1 and nothing is
  left behind, neither a partial file nor a temporary;
- SIGINT, SIGTERM and SIGHUP while a large member is being written end the process by that
  signal and leave neither the member nor its temporary; the same for the -u library;
- a library that ends inside a member: zup lists the members llvm-ar-14 lists, names the cut
  member as llvm-ar-14 does, says where it is cut, ends with status 1 as llvm-ar-14 does; -x
  writes the whole members before it and nothing of it, and -u writes nothing.
"""
import os
import re
import resource
import signal
import subprocess
import sys

import peer_tools as pt

# options, fixture, the files written into an empty directory in the order they are written (the
# first is the one taken)
WRITERS = [
    (["-x"], "ar/gnu.a", ["0000013C.mod", "000004C8.mod", "000008F4.mod", "00000D80.mod"]),
    (["-x2"], "ar/bsd.a", ["alpha.o", "long_member_name_number_one.o", "another_long_member_name.o", "odd.o"]),
    (["-x"], "ar/aixbig.a", ["000000FA.mod", "000004DA.mod", "00000942.mod"]),
    (["-x"], "epoc/sis-old-nocompress.sis", ["___system_apps_demo_readme.txt", "___system_apps_demo_lang.txt",
                                             "___system_apps_demo_lang.txt_0", "c__system_programs_run.exe"]),
    (["-x"], "epoc/sis9-plain-controller.sis", ["c__private_e0001234_data.txt"]),
    (["-x"], "macho/fat-exe", ["file_0", "file_1"]),
    (["-x2"], "older-systems/cwlib.lib", ["alpha.o", "beta.o"]),
    (["-x"], "older-systems/xcp.dat", ["XCP0.DAT", "XCP1.DAT"]),
    (["-t"], "coff/implib_llvm.lib", ["kernel32.ulx"]),
]

PRECIOUS = b"precious\n"


def no_file_limit():
    """In the child: a file-size limit of one byte, with SIGXFSZ ignored so that the system
    answers a longer write with EFBIG ("File too large")."""
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1, 1))


def default_signals():
    for sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def run(zup, args, cwd, preexec=default_signals):
    return subprocess.run([zup] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          preexec_fn=preexec, restore_signals=False, env=pt.environment(pt.C_UTC))


def temporaries(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith("."))


def taken_names(zup, fixtures, errors):
    for opts, fixture, files in WRITERS:
        label = " ".join(opts + [fixture])
        with pt.scratch(prefix="zup-writers-") as tmp:
            with open(os.path.join(tmp, files[0]), "wb") as f:
                f.write(PRECIOUS)
            r = run(zup, opts + [os.path.join(fixtures, fixture)], tmp)
            want = sorted(files + [files[0] + "_0"])
            made = sorted(os.listdir(tmp))
            if r.returncode != 0 or made != want:
                errors.append("%s, first name taken: exit %d, files %s, expected %s" % (label, r.returncode, made,
                                                                                         want))
            if open(os.path.join(tmp, files[0]), "rb").read() != PRECIOUS:
                errors.append("%s: the taken file was overwritten" % label)
            # the output under the new name is the one an empty directory gets
            with pt.scratch(prefix="zup-writers-") as clean:
                run(zup, opts + [os.path.join(fixtures, fixture)], clean)
                fresh = os.path.join(clean, files[0])
                moved = os.path.join(tmp, files[0] + "_0")
                if os.path.exists(fresh) and os.path.exists(moved) and \
                        open(fresh, "rb").read() != open(moved, "rb").read():
                    errors.append("%s: %s_0 differs from what an empty directory gets" % (label, files[0]))


def unwritable(zup, fixtures, errors):
    for opts, fixture, files in WRITERS:
        label = " ".join(opts + [fixture])
        with pt.scratch(prefix="zup-writers-") as tmp:
            r = run(zup, opts + [os.path.join(fixtures, fixture)], tmp, no_file_limit)
            err = r.stderr.decode("utf-8", "replace")
            made = sorted(os.listdir(tmp))
            if r.returncode != 1:
                errors.append("%s, writes refused: exit %d, expected 1" % (label, r.returncode))
            if made:
                errors.append("%s, writes refused: files left behind: %s" % (label, made))
            reported = re.findall(r"^cannot write (.*): File too large$", err, re.M)
            # a name that was free only with a suffix is reported under the name it wanted
            wanted = [re.sub(r"_\d+$", "", f) for f in files]
            if len(reported) != len(files) or any(wanted[i] not in reported[i] for i in range(len(files))):
                errors.append("%s, writes refused: reports %r, expected one per file of %s" % (label, reported, files))


def rewrite_refusals(zup, fixtures, errors):
    lib = os.path.join(fixtures, "ar", "implib-x64.lib")
    with pt.scratch(prefix="zup-writers-") as tmp:
        out = os.path.join(tmp, "out.lib")
        with open(out, "wb") as f:
            f.write(PRECIOUS)
        r = run(zup, ["-u" + out, lib], tmp)
        if r.returncode != 1 or b"out.lib: File exists" not in r.stderr or open(out, "rb").read() != PRECIOUS:
            errors.append("-u onto a taken name: exit %d, %r" % (r.returncode, r.stderr[-200:]))
        os.unlink(out)
        # a refused write is said on standard error, like a refused commit, and nothing is left
        r = run(zup, ["-u" + out, lib], tmp, no_file_limit)
        if r.returncode != 1 or not re.search(rb"^\S*out\.lib: File too large$", r.stderr, re.M) or \
                b"File too large" in r.stdout or os.listdir(tmp):
            errors.append("-u, write refused: exit %d, %r %r, files %s" % (r.returncode, r.stdout[-200:],
                                                                            r.stderr[-200:], os.listdir(tmp)))
        # without a name the option says what it lacks, and nothing is read or written
        r = run(zup, ["-u", lib], tmp)
        if r.returncode != 1 or b"-u needs the name of the output library" not in r.stderr or r.stdout or \
                os.listdir(tmp):
            errors.append("-u without a name: exit %d, %r %r" % (r.returncode, r.stdout[-200:], r.stderr[-200:]))


def big_library(ar, directory, size):
    """A GNU ar library of one member of size bytes (and a small one before it)."""
    member = os.path.join(directory, "big.bin")
    with open(member, "wb") as f:
        # not zeros: runs of zeros become holes in the member written, which makes the write too
        # quick to be caught while it goes on
        block = bytes(range(1, 256)) * 4096
        for _ in range(size // len(block)):
            f.write(block)
        f.write(block[:size % len(block)])
    small = os.path.join(directory, "small.txt")
    with open(small, "wb") as f:
        f.write(b"small member\n")
    lib = os.path.join(directory, "big.a")
    subprocess.run([ar, "rcS", lib, small, member], check=True)
    os.unlink(member)
    os.unlink(small)
    return lib


def interrupt_once(zup, args, cwd, final, sig):
    """Starts zup, stops it the moment the temporary file of final shows up and, once it is
    stopped with the temporary still there, sends sig and lets it go on: the signal is then handled
    before the write can finish. Answers (exit status, whether the signal was sent while the
    temporary was there)."""
    p = subprocess.Popen([zup] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         preexec_fn=default_signals, restore_signals=False)
    prefix = "." + final + "."
    while p.poll() is None:
        names = [n for n in temporaries(cwd) if n.startswith(prefix)]
        if not names:
            continue
        try:
            os.kill(p.pid, signal.SIGSTOP)
        except ProcessLookupError:
            break
        _, status = os.waitpid(p.pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            # it ended before it could be stopped
            p.returncode = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
            return p.returncode, False
        sent = any(os.path.exists(os.path.join(cwd, n)) for n in names)
        if sent:
            os.kill(p.pid, sig)
        os.kill(p.pid, signal.SIGCONT)
        if sent:
            return p.wait(timeout=120), True
    return p.wait(timeout=120), False


def interrupted(zup, ar, errors):
    with pt.scratch(prefix="zup-writers-") as tmp:
        lib = big_library(ar, tmp, 24 << 20)
        out = os.path.join(tmp, "out")
        os.makedirs(out)
        cases = [(["-x2", lib], "big.bin", sig) for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)]
        cases.append((["-u" + os.path.join(out, "new.a"), lib], "new.a", signal.SIGINT))
        for args, final, sig in cases:
            label = "%s %s" % (args[0], sig.name)
            for attempt in range(5):
                for n in os.listdir(out):
                    os.unlink(os.path.join(out, n))
                status, sent = interrupt_once(zup, args, out, final, sig)
                if sent:
                    break
            left = os.listdir(out)
            if not sent:
                errors.append("%s: the write never stayed long enough to be interrupted" % label)
            elif status != -sig:
                errors.append("%s: exit status %d, expected death by the signal" % (label, status))
            if sent and (final in left or temporaries(out)):
                errors.append("%s: left behind %s" % (label, sorted(left)))
        # the same run, not interrupted, writes the whole member
        for n in os.listdir(out):
            os.unlink(os.path.join(out, n))
        r = run(zup, ["-x2", lib], out)
        if r.returncode != 0 or os.path.getsize(os.path.join(out, "big.bin")) != 24 << 20 or temporaries(out):
            errors.append("-x2 not interrupted: exit %d, files %s" % (r.returncode, os.listdir(out)))


def truncated(zup, ar, llvm_ar, errors):
    with pt.scratch(prefix="zup-writers-") as tmp:
        names = ["first.o", "second.o", "third.o"]
        for i, n in enumerate(names):
            with open(os.path.join(tmp, n), "wb") as f:
                f.write(bytes([0x41 + i]) * (1000 + 100 * i))
        full = os.path.join(tmp, "full.a")
        subprocess.run([ar, "rcS", full] + [os.path.join(tmp, n) for n in names], check=True)
        data = open(full, "rb").read()
        # cut inside each member's data in turn
        for i, n in enumerate(names):
            at = data.index(n.encode() + b"/")  # the member header
            cut = at + 60 + 500
            lib = os.path.join(tmp, "cut%d.a" % i)
            with open(lib, "wb") as f:
                f.write(data[:cut])
            peer = pt.capture([llvm_ar, "t", lib])
            m = re.search(r"after member (\S+)\)", peer.stderr)
            if peer.returncode == 0 or m is None:
                errors.append("%s: llvm-ar-14 did not name the cut member: %r" % (n, peer.stderr))
                continue
            work = os.path.join(tmp, "w%d" % i)
            os.makedirs(work)
            r = run(zup, [lib], work)
            out = r.stdout.decode("utf-8", "replace")
            want = "truncated library: member %s (data at offset %08X, %d bytes) runs past the end of the file, " \
                   "which holds 500 bytes of it" % (m.group(1), at + 60 - 0, 1000 + 100 * i)
            listed = re.findall(r"^[0-9A-F]{8} +\d+ .* (\S+)$", out, re.M)
            # the members listed are llvm-ar's, the cut one last
            if r.returncode != 1 or want not in out or listed != names[:i + 1] or listed != peer.stdout.split():
                errors.append("%s cut: exit %d, listed %s (llvm-ar %s), output %r" % (n, r.returncode, listed,
                                                                                     peer.stdout.split(), out[-300:]))
            # -x writes the members before the cut one, whole, and nothing of it
            r = run(zup, ["-x2", lib], work)
            made = sorted(os.listdir(work))
            if r.returncode != 1 or made != sorted(names[:i]) or want not in r.stdout.decode("utf-8", "replace"):
                errors.append("-x2 %s cut: exit %d, files %s" % (n, r.returncode, made))
            for k in names[:i]:
                if open(os.path.join(work, k), "rb").read() != open(os.path.join(tmp, k), "rb").read():
                    errors.append("-x2 %s cut: %s differs from the member" % (n, k))
            r = run(zup, ["-u" + os.path.join(work, "new.a"), lib], work)
            if r.returncode != 1 or os.path.exists(os.path.join(work, "new.a")) or temporaries(work):
                errors.append("-u %s cut: exit %d, files %s" % (n, r.returncode, os.listdir(work)))
        # a library that ends inside a member header
        lib = os.path.join(tmp, "header.a")
        at = data.index(b"second.o/")
        with open(lib, "wb") as f:
            f.write(data[:at + 30])
        peer = pt.capture([llvm_ar, "t", lib])
        r = run(zup, [lib], tmp)
        want = "truncated library: the member header at offset %08X holds only 30 of its 60 bytes" % at
        if peer.returncode == 0 or r.returncode != 1 or want not in r.stdout.decode("utf-8", "replace"):
            errors.append("header cut: llvm-ar %d, zup %d %r" % (peer.returncode, r.returncode, r.stdout[-200:]))


def main():
    args = pt.arguments()
    ar, llvm_ar = pt.require("ar", "llvm-ar")
    zup = os.path.abspath(args.zup)
    fixtures = os.path.abspath(args.fixtures)
    errors = []
    taken_names(zup, fixtures, errors)
    unwritable(zup, fixtures, errors)
    rewrite_refusals(zup, fixtures, errors)
    interrupted(zup, ar, errors)
    truncated(zup, ar, llvm_ar, errors)
    return pt.finish(errors, passed="every writer: taken names kept, failures reported, nothing partial left")


if __name__ == "__main__":
    sys.exit(main())
