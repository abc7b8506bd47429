#!/usr/bin/env python3
"""Runs the command-line case tables of zup.

Each non-comment line of a table is TAB-separated:
    name<TAB>args<TAB>exit-code[<TAB>stdin-file[<TAB>files]]
args are split like a shell does; stdin-file (empty or "-" for none) and files are relative
to the scratch directory, where fx is a link to tests/fixtures. files is a comma-separated
list of files that must exist there afterwards. The expected standard output of a case is
tests/cli/expected/<table>/<name>.out. A case whose output only has to end in a given way (a
hostile input that must end with a given message) keeps <name>.tail instead: the output must
end with that text; one whose output only has to hold given lines (a message in the middle of a
dump that goes on) keeps <name>.lines: each of its lines must be a line of the output, in that
order. --update rewrites the expected outputs (a .tail keeps as many lines as it had; a .lines
file is written by hand and left alone).
"""
import argparse
import difflib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
FIXTURES = os.path.join(TESTS, "fixtures")
EXPECTED = os.path.join(HERE, "expected")
TIMEOUT = 120


class Case:
    def __init__(self, table, lineno, fields):
        self.table = table
        self.lineno = lineno
        if len(fields) < 3:
            raise ValueError("needs at least name, args and exit code")
        self.name = fields[0].strip()
        self.args = shlex.split(fields[1])
        self.exit_code = int(fields[2])
        self.stdin = fields[3].strip() if len(fields) > 3 else ""
        if self.stdin == "-":
            self.stdin = ""
        files = fields[4].strip() if len(fields) > 4 else ""
        self.files = [f.strip() for f in files.split(",") if f.strip()]
        family = os.path.splitext(os.path.basename(table))[0]
        self.expected = os.path.join(EXPECTED, family, self.name + ".out")
        tail = os.path.join(EXPECTED, family, self.name + ".tail")
        self.tail_only = os.path.exists(tail)
        if self.tail_only:
            self.expected = tail
        lines = os.path.join(EXPECTED, family, self.name + ".lines")
        self.lines_only = not self.tail_only and os.path.exists(lines)
        if self.lines_only:
            self.expected = lines


def read_table(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cases.append(Case(path, lineno, line.split("\t")))
    return cases


def run_case(zup, case):
    """Runs one case; answers (stdout bytes, exit code, missing files, error text)."""
    scratch = tempfile.mkdtemp(prefix="zup-cli-")
    try:
        os.symlink(FIXTURES, os.path.join(scratch, "fx"))
        env = dict(os.environ)
        env["TZ"] = "UTC"
        env["LC_ALL"] = "C"
        env.pop("LANG", None)
        stdin = subprocess.DEVNULL
        if case.stdin:
            stdin = open(os.path.join(scratch, case.stdin), "rb")
        try:
            proc = subprocess.run([zup] + case.args, cwd=scratch, env=env, stdin=stdin,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return b"", None, [], "timed out after %d s" % TIMEOUT
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
        missing = [f for f in case.files if not os.path.exists(os.path.join(scratch, f))]
        err = ""
        if proc.returncode < 0 or b"Sanitizer" in proc.stderr or b"runtime error:" in proc.stderr:
            err = "crashed or sanitizer report:\n" + proc.stderr.decode("utf-8", "replace")[-4000:]
        return proc.stdout, proc.returncode, missing, err
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def holds_lines(out, wanted):
    """Whether every line of wanted is a line of out, in the same order."""
    lines = iter(out.splitlines())
    return all(any(line == w for line in lines) for w in wanted.splitlines())


def show_diff(expected, actual, name):
    a = expected.decode("utf-8", "replace").splitlines(True)
    b = actual.decode("utf-8", "replace").splitlines(True)
    diff = list(difflib.unified_diff(a, b, "expected/" + name, "actual/" + name))
    sys.stdout.writelines(diff[:200])
    if len(diff) > 200:
        print("... (%d more diff lines)" % (len(diff) - 200))
    if diff and not diff[-1].endswith("\n"):
        print()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zup", required=True, help="the zup binary")
    ap.add_argument("--update", action="store_true", help="rewrite the expected outputs")
    ap.add_argument("tables", nargs="+", help="case tables (.tsv)")
    opts = ap.parse_args()
    zup = os.path.abspath(opts.zup)
    passed = failed = 0
    for table in opts.tables:
        try:
            cases = read_table(table)
        except (ValueError, OSError) as e:
            print("FAIL %s: cannot read the table: %s" % (table, e))
            failed += 1
            continue
        for case in cases:
            label = "%s:%s" % (os.path.basename(table), case.name)
            out, code, missing, err = run_case(zup, case)
            problems = []
            if err:
                problems.append(err)
            if code != case.exit_code:
                problems.append("exit code %s, expected %d" % (code, case.exit_code))
            if missing:
                problems.append("missing files: " + ", ".join(missing))
            if case.tail_only and os.path.exists(case.expected):
                with open(case.expected, "rb") as f:
                    keep = f.read().count(b"\n")
                out = b"".join(out.splitlines(True)[-keep:]) if keep else b""
            if case.lines_only:
                with open(case.expected, "rb") as f:
                    want = f.read()
                if not holds_lines(out, want):
                    problems.append("standard output lacks lines of " + os.path.relpath(case.expected, TESTS))
            elif opts.update:
                os.makedirs(os.path.dirname(case.expected), exist_ok=True)
                with open(case.expected, "wb") as f:
                    f.write(out)
            elif not os.path.exists(case.expected):
                problems.append("no expected output " + os.path.relpath(case.expected, TESTS))
            else:
                with open(case.expected, "rb") as f:
                    want = f.read()
                if want != out:
                    problems.append("standard output differs:")
            if problems:
                failed += 1
                print("FAIL %s (line %d): %s" % (label, case.lineno, "; ".join(p for p in problems)))
                if not opts.update and os.path.exists(case.expected) and "standard output differs:" in problems:
                    with open(case.expected, "rb") as f:
                        show_diff(f.read(), out, os.path.basename(case.expected))
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
