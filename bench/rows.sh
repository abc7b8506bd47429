#!/usr/bin/env bash
# Times zup against a peer tool on four kinds of work, side by side in one run (a benchmark, not
# a test), and prints the time ratios and each side's peak memory:
#   objects  ~900 relocatable objects of Debian's libc.a, one process   vs readelf -aW
#   coff     a generated COFF object (24 k sections, relocations, symbols) vs llvm-readobj-14
#   dotnet   -Tall on a generated ~10 MB assembly (mcs)                  vs monodis table dumps
#   macho    an lld-linked Mach-O executable (binds, rebases, exports, unwind, function starts)
#            vs llvm-objdump-14 --macho (those listings) + llvm-nm-14
# Usage: bench/rows.sh [ZUP] [ROW...]
#   ZUP defaults to build/zup; RUNS paired runs per row (default 5); inputs are made once under
#   BENCH_DIR (default /tmp/zup-bench). A missing package (libc6-dev, clang, lld, llvm, mono-utils,
#   mono-devel) is installed with apt-get when running as root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
zup=${1:-$top/build/zup}
[ $# -gt 0 ] && shift
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(objects coff dotnet macho)
runs=${RUNS:-5}
work=${BENCH_DIR:-/tmp/zup-bench}
[ -x "$zup" ] || { echo "no zup binary at $zup (make build)"; exit 1; }
zup=$(cd "$(dirname "$zup")" && pwd)/$(basename "$zup")
mkdir -p "$work"

[ -x /usr/bin/time ] || { [ "$(id -u)" = 0 ] && DEBIAN_FRONTEND=noninteractive apt-get install -y time >/dev/null; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (package time)"; exit 1; }

need() {   # need COMMAND PACKAGE: install the package when the command is missing
  command -v "$1" >/dev/null 2>&1 && return 0
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$2" >/dev/null
  fi
  command -v "$1" >/dev/null 2>&1 || { echo "$1 not found (package $2)"; exit 1; }
}

make_objects() {
  local lib=/usr/lib/x86_64-linux-gnu/libc.a
  if [ ! -f "$lib" ] && [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y libc6-dev >/dev/null
  fi
  [ -f "$lib" ] || { echo "no $lib (libc6-dev)"; exit 1; }
  if [ ! -f "$work/objects/.done" ]; then
    rm -rf "$work/objects" && mkdir -p "$work/objects"
    (cd "$work/objects" && ar x "$lib" && ls | sort | sed -n 1,900p > ../objects.list && touch .done)
  fi
}

make_coff() {
  need clang clang
  [ -f "$work/big.obj" ] && return 0
  python3 - "$work/big-coff.c" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(6000):
        f.write("int g%d = %d;\nextern int ext%d(int);\n" % (i, i, i % 500))
        f.write("int f%d(int x) { return ext%d(x + g%d) + %d; }\n" % (i, i % 500, i, i))
PY
  clang -c -O1 -ffunction-sections -fdata-sections --target=x86_64-windows-msvc \
    "$work/big-coff.c" -o "$work/big.obj"
}

make_macho() {
  need clang clang
  need ld64.lld-14 lld
  [ -f "$work/big-macho" ] && return 0
  local n=${MACHO_FUNCTIONS:-40000}
  python3 - "$work" "$n" <<'PY'
import sys
work, n, m = sys.argv[1], int(sys.argv[2]), 2000
with open(work + "/macho-lib.c", "w") as f:
    for i in range(m):
        f.write("int ext%d(int x) { return x * %d; }\nint extv%d = %d;\n" % (i, i + 3, i, i))
with open(work + "/macho-prog.c", "w") as f:
    for i in range(m):
        f.write("extern int ext%d(int);\nextern int extv%d;\n" % (i, i))
    for i in range(n):
        f.write("int f%d(int x) { return ext%d(x + %d) + extv%d; }\n" % (i, i % m, i, (i * 7) % m))
    f.write("typedef int (*fp)(int);\nfp table[] = {\n")
    for i in range(n):
        f.write("f%d, ext%d,\n" % (i, i % m))
    f.write("};\nint main(int c, char **v) { return table[c](c); }\n")
PY
  local tbd=$top/tests/fixtures/macho/libSystem.tbd
  clang -target x86_64-apple-macos11 -O1 -g0 -c "$work/macho-lib.c" -o "$work/macho-lib.o"
  ld64.lld-14 -arch x86_64 -dylib -platform_version macos 11.0 11.0 -install_name /usr/lib/libbench.dylib \
    -o "$work/libbench.dylib" "$work/macho-lib.o" "$tbd"
  clang -target x86_64-apple-macos11 -O1 -g0 -c "$work/macho-prog.c" -o "$work/macho-prog.o"
  ld64.lld-14 -arch x86_64 -platform_version macos 11.0 11.0 -export_dynamic -o "$work/big-macho" \
    "$work/macho-prog.o" "$work/libbench.dylib" "$tbd"
}

# A C# program of many classes (fields, constants, properties, events, methods with parameters,
# string literals, generics, custom attributes, explicit interface methods, array initialisers,
# P/Invoke, marshalling, declarative security, nested types, a resource), compiled once by mcs so
# that every metadata table and heap is large: about 10 MB.
assembly=$work/big-dotnet.exe
make_dotnet() {
  need monodis mono-utils
  need mcs mono-devel
  [ -f "$assembly" ] && return 0
  local n=${DOTNET_CLASSES:-2600}
  python3 - "$work/big-dotnet.cs" "$n" "$work/big-dotnet.res" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
with open(sys.argv[3], "wb") as f:   # an embedded resource (a ManifestResource row)
    f.write(bytes((i * 7 + 3) & 0xFF for i in range(20000)))
w = open(path, "w").write
w("using System;\nusing System.Collections.Generic;\nusing System.Runtime.InteropServices;\n"
  "[assembly: System.Reflection.AssemblyTitle(\"bench\")]\n"
  "namespace Bench {\n"
  "[AttributeUsage(AttributeTargets.All, AllowMultiple = true)]\n"
  "public sealed class NoteAttribute : Attribute {\n"
  "  public NoteAttribute(string text, int level) { Text = text; Level = level; }\n"
  "  public string Text; public int Level; public Type Kind { get; set; }\n}\n"
  "public interface IShape<T> { T Area(T scale); event EventHandler Changed; }\n"
  "public struct Pair<A, B> { public A First; public B Second; public Pair(A a, B b) { First = a; Second = b; } }\n"
  "[StructLayout(LayoutKind.Sequential, Pack = 4)]\n"
  "public struct Cell { public int X; public long Y; [MarshalAs(UnmanagedType.LPWStr)] public string Z; }\n"
  "public static class Native {\n")
for i in range(0, n, 10):
    w("  [DllImport(\"libbench%d\", EntryPoint = \"bench_%d\")] public static extern int Call%d(int a, [MarshalAs(UnmanagedType.LPStr)] string b);\n" % (i % 7, i, i))
w("}\n")
for i in range(n):
    g = "<T%d>" % i if i % 3 == 0 else ""
    w("[Note(\"class %d\", %d, Kind = typeof(Pair<int, string>))]\n" % (i, i))
    w("public class C%d%s : IShape<double>, IDisposable%s {\n" % (i, g, " where T%d : class" % i if g else ""))
    w("  public const int K%d = %d; public static readonly string S%d = \"static text %d\";\n" % (i, i, i, i))
    w("  private int f%d; protected long g%d; internal List<string> names%d = new List<string>();\n" % (i, i, i))
    w("  public Dictionary<int, Pair<string, double>> map%d;\n" % i)
    w("  public event EventHandler Changed;\n  void IDisposable.Dispose() { f%d = 0; }\n" % i)
    w("  [Note(\"prop\", 1)] public int P%d { get { return f%d; } set { f%d = value; if (Changed != null) Changed(this, EventArgs.Empty); } }\n" % (i, i, i))
    w("  public string this[int k] { get { return names%d[k]; } }\n" % i)
    w("  public double Area(double scale) { return scale * %d.5; }\n" % i)
    for m in range(6):
        w("  [Note(\"method %d.%d\", %d)] public virtual string M%d_%d(int a, string b, double c, ref long d, params object[] rest) {\n" % (i, m, m, i, m))
        w("    d += a * %d; var l = new List<Pair<int, string>>(); l.Add(new Pair<int, string>(a, b + \"x%d_%d\"));\n" % (m + 1, i, m))
        w("    try { if (c > %d.0) throw new InvalidOperationException(\"bad value %d %d\"); } catch (Exception e) { b = e.Message; } finally { d++; }\n" % (m, i, m))
        w("    switch (a) { case 0: return \"zero %d\"; case 1: return b; case 2: return Gen<string>(b); default: return l.Count.ToString() + \"other %d.%d\"; }\n  }\n" % (i, i, m))
    w("  public static U Gen<U>(U x) where U : class { return x; }\n")
    w("  public static V Max%d<V>(V a, V b) where V : IComparable<V> { return a.CompareTo(b) > 0 ? a : b; }\n" % i)
    w("  static readonly int[] table%d = { %s };\n" % (i, ", ".join(str(i * 31 + k) for k in range(12))))
    if i % 50 == 0:
        w("  [System.Security.Permissions.SecurityPermission(System.Security.Permissions.SecurityAction.Demand, UnmanagedCode = true)] public void Secure%d() { }\n" % i)
    w("  public class Inner%d { public int Value; public unsafe int* Ptr; public int[,] Grid = new int[2, 3]; }\n" % i)
    w("}\n")
w("public static class Program { public static int Main(string[] args) { return new C1().P1; } }\n}\n")
PY
  (cd "$work" && mcs -unsafe -nowarn:169,414,649,67 -resource:big-dotnet.res -out:big-dotnet.exe.tmp big-dotnet.cs >/dev/null \
    && mv big-dotnet.exe.tmp big-dotnet.exe)
}

# Each row: a name, the zup command and the peer commands (one per line; the peer's time is the
# sum of its commands, its memory the largest of them), all run in the row's directory.
plan=$work/rows.txt
: > "$plan"
for row in "${rows[@]}"; do
  case $row in
    objects)
      make_objects
      need readelf binutils
      list=$(tr '\n' ' ' < "$work/objects.list")
      printf 'row objects %s\nzup %s %s\npeer readelf -aW %s\n' "$work/objects" "$zup" "$list" "$list" >> "$plan" ;;
    coff)
      make_coff
      need llvm-readobj-14 llvm
      printf 'row coff %s\nzup %s big.obj\npeer llvm-readobj-14 --file-headers --sections --symbols --relocations big.obj\n' \
        "$work" "$zup" >> "$plan" ;;
    dotnet)
      make_dotnet
      printf 'row dotnet %s\nzup %s -Tall %s\n' "$work" "$zup" "$assembly" >> "$plan"
      for t in assembly assemblyref classlayout constant customattr declsec event exported fields file genericpar \
               interface manifest marshal memberref method methodimpl methodsem methodspec moduleref module nested \
               param parconst property propertymap typedef typeref typespec implmap fieldrva standalonesig; do
        printf 'peer monodis --%s %s\n' "$t" "$assembly" >> "$plan"
      done ;;
    macho)
      make_macho
      need llvm-objdump-14 llvm
      printf 'row macho %s\nzup %s big-macho\n' "$work" "$zup" >> "$plan"
      printf 'peer llvm-objdump-14 --macho --private-headers --bind --lazy-bind --weak-bind --rebase --exports-trie --unwind-info --function-starts big-macho\n' >> "$plan"
      printf 'peer llvm-nm-14 big-macho\n' >> "$plan" ;;
    *) echo "unknown row $row (objects, coff, dotnet, macho)"; exit 1 ;;
  esac
done

python3 - "$plan" "$runs" "$work" <<'PY'
import os, statistics, sys, time
work = sys.argv[3]

def load(path):
    rows = []
    for line in open(path):
        kind, _, rest = line.rstrip("\n").partition(" ")
        if kind == "row":
            name, _, cwd = rest.partition(" ")
            rows.append({"name": name, "cwd": cwd, "zup": None, "peer": []})
        elif kind == "zup":
            rows[-1]["zup"] = rest.split()
        else:
            rows[-1]["peer"].append(rest.split())
    return rows

def timed(cmd, cwd):
    """Wall time and peak resident memory (MiB) of one command, output to /dev/null. The memory
    comes from /usr/bin/time (the child's own maximum: a forked Python's would count otherwise)."""
    report = os.path.join(work, "time.out")
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.chdir(cwd)
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        os.execv("/usr/bin/time", ["/usr/bin/time", "-f", "%M", "-o", report] + cmd)
    os.waitpid(pid, 0)
    elapsed = time.perf_counter() - t0
    with open(report) as f:
        text = f.read().split()
    return elapsed, (int(text[-1]) / 1024.0 if text and text[-1].isdigit() else 0.0)

def run_all(cmds, cwd):
    total, peak = 0.0, 0.0
    for c in cmds:
        t, m = timed(c, cwd)
        total += t
        peak = max(peak, m)
    return total, peak

rows, runs = load(sys.argv[1]), int(sys.argv[2])
print("%-8s %10s %10s %8s %10s %10s" % ("row", "zup(s)", "peer(s)", "ratio", "zup(MiB)", "peer(MiB)"))
for r in rows:
    run_all([r["zup"]], r["cwd"])          # warm the page cache
    run_all(r["peer"], r["cwd"])
    z, p, ratios, zm, pm = [], [], [], 0.0, 0.0
    for _ in range(runs):                  # paired runs: each zup run next to a peer run
        tz, mz = run_all([r["zup"]], r["cwd"])
        tp, mp = run_all(r["peer"], r["cwd"])
        z.append(tz); p.append(tp); ratios.append(tz / tp if tp > 0 else 0.0)
        zm, pm = max(zm, mz), max(pm, mp)
    print("%-8s %10.3f %10.3f %8.2f %10.1f %10.1f" % (r["name"], statistics.median(z), statistics.median(p),
                                                       statistics.median(ratios), zm, pm))
print("times are medians of %d paired runs; ratio = median of zup/peer over the pairs" % runs)
PY
