"""What every peer check shares: its command line (--zup, --fixtures), running a program for its
output, finding the peer tools (a check whose tool is missing exits 77, which ctest shows as a
skip), a scratch directory for inputs built at test time, and the closing verdict."""
import argparse
import contextlib
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# Environments the checks run programs in: names set over the caller's environment.
C_LOCALE = {"LC_ALL": "C"}
C_UTC = {"LC_ALL": "C", "TZ": "UTC"}


def parser():
    """The standard argument parser; a check adds its own options before parse_args()."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--zup", required=True)
    ap.add_argument("--fixtures", required=True)
    return ap


def arguments():
    return parser().parse_args()


def find(tool):
    """The path of a tool, installed under its name or with Debian's version suffix."""
    return shutil.which(tool) or shutil.which(tool + "-14")


def require(*tools):
    """The paths of the tools (one path for one tool); exits with the skip code when one is missing."""
    paths = []
    for tool in tools:
        path = find(tool)
        if path is None:
            print("%s not installed: skipped" % tool)
            sys.exit(SKIP)
        paths.append(path)
    return paths[0] if len(paths) == 1 else paths


def environment(env):
    """os.environ with the names of env set over it (a None value removes the name)."""
    if env is None:
        return None
    e = dict(os.environ)
    for key, value in env.items():
        if value is None:
            e.pop(key, None)
        else:
            e[key] = value
    return e


def capture(cmd, cwd=None, env=None, merge=False, timeout=None, check=False, encoding="utf-8"):
    """Runs cmd and returns the finished process. Its output is text decoded with encoding (bytes
    when encoding is None); with merge, standard error is part of standard output."""
    kw = {} if encoding is None else {"encoding": encoding, "errors": "replace"}
    cmd = list(cmd)
    if os.sep not in cmd[0]:
        # a tool named bare is found the way require() finds it
        cmd[0] = find(cmd[0]) or cmd[0]
    return subprocess.run(cmd, cwd=cwd, env=environment(env), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merge else subprocess.PIPE, timeout=timeout, check=check, **kw)


def run(cmd, cwd=None, env=None, merge=False, timeout=None, check=False, encoding="utf-8"):
    """The standard output of cmd (standard error is dropped unless merged)."""
    return capture(cmd, cwd, env, merge, timeout, check, encoding).stdout


def wine_dlls(arch):
    """The PE DLLs Wine installs for arch ("x86_64-windows", "i386-windows"), sorted."""
    return sorted(glob.glob("/usr/lib/x86_64-linux-gnu/wine/%s/*.dll" % arch))


def spread(paths, count):
    """At most count of the paths, evenly spread over the sorted list."""
    paths = sorted(paths)
    if len(paths) <= count:
        return paths
    step = len(paths) / count
    return [paths[int(i * step)] for i in range(count)]


@contextlib.contextmanager
def scratch(*copies, prefix=None):
    """A scratch directory, removed afterwards, holding copies of the given files."""
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        for path in copies:
            shutil.copy(path, tmp)
        yield tmp


def finish(problems, summary=None, prefix="", limit=None, passed=None):
    """The closing verdict. problems is the list of disagreements (printed here, each after
    prefix, the first limit of them) or the number of those already printed; summary is printed
    in any case, passed only when all agree. Returns the exit status: 1 when anything differs."""
    if isinstance(problems, int):
        count = problems
    else:
        count = len(problems)
        for p in problems[:limit]:
            print(prefix + p)
    if summary is not None:
        print(summary)
    if count == 0 and passed is not None:
        print(passed)
    return 1 if count else 0
