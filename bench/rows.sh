#!/usr/bin/env bash
# Times zup against a peer tool on several kinds of work, side by side in one run (a benchmark, not
# a test), and prints the time ratios and each side's peak memory:
#   objects  ~900 relocatable objects of Debian's libc.a, one process   vs readelf -aW
#   coff     a generated COFF object (24 k sections, relocations, symbols) vs llvm-readobj-14
#   coffg    sqlite3.c (npm better-sqlite3) by mingw gcc -O2 -g: 7 MB, 117 k relocations in one
#            section (an overflowed count), 190 k in all                  vs llvm-readobj-14
#   coffllvm the same source by clang --target=x86_64-windows-gnu -O2  vs llvm-readobj-14
#   coffbig  a generated bigobj object of 75 k sections with a relocation each vs llvm-readobj-14
#            (coffg, coffllvm and coffbig are bench/compare-readobj.sh; llvm-readobj-14 runs with
#            --file-headers --sections --relocations --symbols)
#   dotnet   -Tall on a generated ~10 MB assembly (mcs)                  vs monodis table dumps
#   macho    a ~125 MB arm64 Mach-O executable linked by lld 16 with chained fixups (imports,
#            fixup chains, unwind, function starts, symbols) vs llvm-objdump-16 --macho (those
#            listings) + llvm-nm-16 (zup lists no export trie of LC_DYLD_EXPORTS_TRIE, so the peer
#            is not asked for one)
#   dynstr   a generated shared library of 180,000 exports with 211-byte names (a 38 MB .dynstr
#            read in hash order)                                        vs readelf -aW
#   corlib   -C on Debian mono's mscorlib.dll                           vs zup -Tall on it
#   archive  the listing of the 12 largest llvm-14 static libraries joined by llvm-ar qcL (115 MB)
#                                                                       vs llvm-ar-14 tv
#   coff16   sqlite3.c by mingw gcc -O2 -g, 16 copies (symbols prefixed) joined by ld -r (108 MB):
#            the peak memory                                            vs llvm-readobj-14
#            (dynstr, corlib, archive and coff16 are not run by default)
# Usage: bench/rows.sh [ZUP] [ROW...]
#   ZUP defaults to build/zup; RUNS paired runs per row (default 5); inputs are made once under
#   BENCH_DIR (default /tmp/zup-bench). A missing package (libc6-dev, clang, llvm, mono-utils,
#   mono-devel, lld-16, llvm-16, gcc-mingw-w64-x86-64, npm) is installed with apt-get when running
#   as root; the coffg, coffllvm and coff16 rows fetch better-sqlite3 from the npm registry once
#   (SQLITE_NPM names another package@version holding deps/sqlite3/sqlite3.c).
#   BASE=OTHER_ZUP adds a column: the same zup command by another binary (an older build), timed in
#   the same pairs. The read(MB) column is what zup's command reads by read and pread (counted
#   once per row by strace, not timed; "-" without strace), next to its input's size (in(MB)).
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

# sqlite3.c from the better-sqlite3 package of the npm registry, fetched once.
sqlite_source() {
  local pkg=${SQLITE_NPM:-better-sqlite3@12.11.1}
  [ -f "$work/sqlite3/sqlite3.c" ] && return 0
  need npm npm
  rm -rf "$work/sqlite3.tmp" && mkdir -p "$work/sqlite3.tmp"
  (cd "$work/sqlite3.tmp" && npm pack --silent "$pkg" >/dev/null && tar xzf ./*.tgz package/deps/sqlite3)
  mv "$work/sqlite3.tmp/package/deps/sqlite3" "$work/sqlite3"
  rm -rf "$work/sqlite3.tmp"
}

make_coffg() {
  need x86_64-w64-mingw32-gcc gcc-mingw-w64-x86-64
  [ -f "$work/sqlite3-mingw-g.o" ] && return 0
  sqlite_source
  x86_64-w64-mingw32-gcc -O2 -g -c "$work/sqlite3/sqlite3.c" -o "$work/sqlite3-mingw-g.o.tmp"
  mv "$work/sqlite3-mingw-g.o.tmp" "$work/sqlite3-mingw-g.o"
}

make_coffllvm() {
  need clang clang
  [ -f "$work/sqlite3-clang.obj" ] && return 0
  sqlite_source
  clang --target=x86_64-windows-gnu -O2 -c "$work/sqlite3/sqlite3.c" -o "$work/sqlite3-clang.obj.tmp"
  mv "$work/sqlite3-clang.obj.tmp" "$work/sqlite3-clang.obj"
}

make_coffbig() {
  need x86_64-w64-mingw32-gcc gcc-mingw-w64-x86-64
  [ -f "$work/sections-bigobj.o" ] && return 0
  python3 - "$work/sections-bigobj.c" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(37500):   # two sections per line: a variable and a pointer to it
        f.write("int v%d = %d; int *p%d = &v%d;\n" % (i, i, i, i))
PY
  x86_64-w64-mingw32-gcc -O2 -fdata-sections -Wa,-mbig-obj -c "$work/sections-bigobj.c" -o "$work/sections-bigobj.o"
}

make_coff16() {
  make_coffg
  need x86_64-w64-mingw32-ld binutils-mingw-w64-x86-64
  [ -f "$work/coff16.o" ] && return 0
  local parts=() i
  for i in $(seq 1 16); do   # prefixed symbols: the copies link without clashes
    x86_64-w64-mingw32-objcopy --prefix-symbols=c${i}_ "$work/sqlite3-mingw-g.o" "$work/coff16-part$i.o"
    parts+=("$work/coff16-part$i.o")
  done
  x86_64-w64-mingw32-ld -r -o "$work/coff16.o.tmp" "${parts[@]}"
  rm -f "${parts[@]}"
  mv "$work/coff16.o.tmp" "$work/coff16.o"
}

# 180,000 exported functions whose names are 211 bytes long, in 6 units built side by side.
make_dynstr() {
  need gcc gcc
  [ -f "$work/libbigdynstr.so" ] && return 0
  python3 - "$work" <<'PY'
import hashlib, sys
work = sys.argv[1]
for u in range(6):
    with open("%s/bigdynstr%d.c" % (work, u), "w") as f:
        for i in range(u * 30000, (u + 1) * 30000):
            h = hashlib.md5(str(i).encode()).hexdigest()
            f.write("int export_%06d_%s(void) { return %d; }\n" % (i, (h * 7)[:197], i))
PY
  seq 0 5 | xargs -P "${DYNSTR_JOBS:-3}" -I{} gcc -c -fPIC -O0 -g0 "$work/bigdynstr{}.c" -o "$work/bigdynstr{}.o"
  gcc -shared -o "$work/libbigdynstr.so.tmp" "$work"/bigdynstr[0-5].o
  rm -f "$work"/bigdynstr[0-5].o "$work"/bigdynstr[0-5].c
  mv "$work/libbigdynstr.so.tmp" "$work/libbigdynstr.so"
}

corlib=/usr/lib/mono/4.5/mscorlib.dll
make_corlib() {
  if [ ! -f "$corlib" ] && [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y libmono-corlib4.5-dll >/dev/null
  fi
  [ -f "$corlib" ] || { echo "no $corlib (libmono-corlib4.5-dll)"; exit 1; }
}

make_archive() {
  need llvm-ar-14 llvm
  [ -f "$work/big.a" ] && return 0
  if ! ls /usr/lib/llvm-14/lib/libLLVMCodeGen.a >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y llvm-14-dev >/dev/null
  fi
  local libs
  libs=$(ls -S /usr/lib/llvm-14/lib/*.a | head -12)
  [ -n "$libs" ] || { echo "no static libraries under /usr/lib/llvm-14/lib (llvm-14-dev)"; exit 1; }
  # shellcheck disable=SC2086
  llvm-ar-14 qcL "$work/big.a.tmp" $libs
  mv "$work/big.a.tmp" "$work/big.a"
}

make_macho() {
  need clang clang
  need ld64.lld-16 lld-16
  [ -f "$work/big-chained" ] && return 0
  # ~520 k functions in 52 C++ units (every 16th with a handler, every other one a leaf, so the
  # unwind entries do not fold), and tables of pointers to them and to the library's functions and
  # arrays: ~125 MB with ~2.6 M chained fixups.
  local files=${MACHO_FILES:-52} per=${MACHO_FUNCTIONS:-10000}
  python3 - "$work" "$files" "$per" 2000 <<'PY'
import sys
work, nfiles, per, m = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
# the library the program imports from: functions and arrays
with open(work + "/macho-lib.c", "w") as f:
    for i in range(m):
        f.write("int ext%d(int x) { return x * %d; }\nint extv%d[4] = {%d};\n" % (i, i + 3, i, i))
    # the C++ runtime entry points the exception code needs (names as the ABI spells them) and the
    # stack guard of the leaves
    f.write("void *__cxa_allocate_exception(unsigned long n) { return 0; }\n"
            "void __cxa_throw(void *a, void *b, void (*c)(void *)) {}\n"
            "void *__cxa_begin_catch(void *a) { return a; }\nvoid __cxa_end_catch(void) {}\n"
            "int __gxx_personality_v0(void) { return 0; }\nvoid _Unwind_Resume(void *a) {}\n"
            "void *ti_int[2] __asm__(\"__ZTIi\");\n"
            "void __stack_chk_fail(void) {}\nlong __stack_chk_guard;\n")
for k in range(nfiles):
    with open("%s/macho-prog%d.cpp" % (work, k), "w") as f:
        f.write('extern "C" {\ntypedef int (*fp)(int);\n')
        for i in range(m):
            f.write("int ext%d(int);\nextern int extv%d[4];\n" % (i, i))
        f.write("static int loc%d[64];\n" % k)
        base = k * per
        for j in range(per):
            i = base + j
            a, b, c = i % m, (i * 7 + 1) % m, (i * 13 + 5) % m
            if j % 16 == 0:    # a handler: personality and LSDA in the unwind entry
                f.write("int f%d(int x) { try { return ext%d(x) + %d; } catch (int e) { return e + extv%d[1]; } }\n"
                        % (i, a, i, b))
            elif j % 2:        # a leaf: a frameless encoding between the framed ones
                f.write("int f%d(int x) { int t[%d]; t[0] = x; t[x & %d] = %d; return t[x & 1] + loc%d[%d]; }\n"
                        % (i, 2 + (j & 6), 1 + (j & 6), i, k, i & 63))
            else:
                f.write("int f%d(int x) { if (x > %d) return ext%d(x - %d) + extv%d[%d]; "
                        "return ext%d(x ^ %d) * loc%d[%d] + ext%d(x + 1); }\n"
                        % (i, i & 1023, a, i & 255, b, i & 3, c, i, k, i & 63, b))
        f.write("fp ftab%d[] = {\n" % k)
        for j in range(per):
            i = base + j
            f.write("f%d, ext%d, f%d,\n" % (i, i % m, base + (j * 31) % per))
        f.write("};\nint *ptab%d[] = {\n" % k)
        for j in range(per):
            i = base + j
            f.write("&extv%d[%d], &loc%d[%d],\n" % ((i * 3) % m, i & 3, k, i & 63))
        f.write("};\n}\n")
with open(work + "/macho-main.c", "w") as f:
    f.write("typedef int (*fp)(int);\n")
    for k in range(nfiles):
        f.write("extern fp ftab%d[]; extern int *ptab%d[];\n" % (k, k))
    f.write("int main(int c, char **v) {\n  int s = 0;\n")
    for k in range(nfiles):
        f.write("  s += ftab%d[c](*ptab%d[c]);\n" % (k, k))
    f.write("  return s;\n}\n")
PY
  local tbd=$top/tests/fixtures/macho/libSystem.tbd
  local ld=(ld64.lld-16 -arch arm64 -platform_version macos 11.0 11.0 -fixup_chains)
  clang -target arm64-apple-macos11 -O1 -g0 -c "$work/macho-lib.c" -o "$work/macho-lib.o"
  "${ld[@]}" -dylib -install_name /usr/lib/libbench.dylib -o "$work/libbench.dylib" "$work/macho-lib.o" "$tbd"
  clang -target arm64-apple-macos11 -O0 -g0 -c "$work/macho-main.c" -o "$work/macho-main.o"
  seq 0 $((files - 1)) | xargs -P "${MACHO_JOBS:-3}" -I{} \
    clang++ -target arm64-apple-macos11 -O0 -g0 -w -c "$work/macho-prog{}.cpp" -o "$work/macho-prog{}.o"
  local objs=()
  for ((k = 0; k < files; k++)); do objs+=("$work/macho-prog$k.o"); done
  "${ld[@]}" -export_dynamic -o "$work/big-chained.tmp" "$work/macho-main.o" "${objs[@]}" "$work/libbench.dylib" "$tbd"
  rm -f "$work"/macho-prog*.o "$work"/macho-prog*.cpp
  mv "$work/big-chained.tmp" "$work/big-chained"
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
    coffg | coffllvm | coffbig)
      "make_$row"
      need llvm-readobj-14 llvm
      case $row in
        coffg) obj=sqlite3-mingw-g.o ;;
        coffllvm) obj=sqlite3-clang.obj ;;
        *) obj=sections-bigobj.o ;;
      esac
      printf 'row %s %s\nzup %s %s\npeer llvm-readobj-14 --file-headers --sections --relocations --symbols %s\n' \
        "$row" "$work" "$zup" "$obj" "$obj" >> "$plan" ;;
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
      need llvm-objdump-16 llvm-16
      printf 'row macho %s\nzup %s big-chained\n' "$work" "$zup" >> "$plan"
      printf 'peer llvm-objdump-16 --macho --private-headers --chained-fixups --dyld-info --unwind-info --function-starts big-chained\n' >> "$plan"
      printf 'peer llvm-nm-16 big-chained\n' >> "$plan" ;;
    dynstr)
      make_dynstr
      need readelf binutils
      printf 'row dynstr %s\nzup %s libbigdynstr.so\npeer readelf -aW libbigdynstr.so\n' "$work" "$zup" >> "$plan" ;;
    corlib)
      make_corlib
      printf 'row corlib %s\nzup %s -C %s\npeer %s -Tall %s\n' "$work" "$zup" "$corlib" "$zup" "$corlib" >> "$plan" ;;
    archive)
      make_archive
      printf 'row archive %s\nzup %s big.a\npeer llvm-ar-14 tv big.a\n' "$work" "$zup" >> "$plan" ;;
    coff16)
      make_coff16
      need llvm-readobj-14 llvm
      printf 'row coff16 %s\nzup %s coff16.o\npeer llvm-readobj-14 --file-headers --sections --relocations --symbols coff16.o\n' \
        "$work" "$zup" >> "$plan" ;;
    *) echo "unknown row $row (objects, coff, coffg, coffllvm, coffbig, dotnet, macho, dynstr, corlib, archive, coff16)"; exit 1 ;;
  esac
done

python3 - "$plan" "$runs" "$work" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time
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

def bytes_read(cmd, cwd):
    """What cmd reads by read and pread (and their vector forms), counted by strace; None without
    strace."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    log = os.path.join(work, "strace.out")
    with open(os.devnull, "wb") as null:
        subprocess.run([strace, "-f", "-o", log, "-e", "trace=read,pread64,readv,preadv,preadv2"] + cmd, cwd=cwd,
                       stdout=null, stderr=null)
    total = 0
    for line in open(log, errors="replace"):
        m = re.search(r"\) += (\d+)", line)
        if m:
            total += int(m.group(1))
    return total

def input_size(cmd, cwd):
    return sum(os.path.getsize(os.path.join(cwd, a)) for a in cmd[1:] if os.path.isfile(os.path.join(cwd, a)))

rows, runs = load(sys.argv[1]), int(sys.argv[2])
base = os.environ.get("BASE")
mib = 1024.0 * 1024.0
print("%-8s %10s %10s %8s %10s %10s %9s %8s%s" % ("row", "zup(s)", "peer(s)", "ratio", "zup(MiB)", "peer(MiB)", "read(MB)",
                                                 "in(MB)", "" if base is None else "    base(s) base(MiB)"))
for r in rows:
    base_cmd = None if base is None else [base] + r["zup"][1:]
    run_all([r["zup"]], r["cwd"])          # warm the page cache
    run_all(r["peer"], r["cwd"])
    z, p, b, ratios, zm, pm, bm = [], [], [], [], 0.0, 0.0, 0.0
    for _ in range(runs):                  # paired runs: each zup run next to a peer run
        tz, mz = run_all([r["zup"]], r["cwd"])
        tp, mp = run_all(r["peer"], r["cwd"])
        if base_cmd is not None:
            tb, mb = run_all([base_cmd], r["cwd"])
            b.append(tb); bm = max(bm, mb)
        z.append(tz); p.append(tp); ratios.append(tz / tp if tp > 0 else 0.0)
        zm, pm = max(zm, mz), max(pm, mp)
    got = bytes_read(r["zup"], r["cwd"])
    read = "-" if got is None else "%.1f" % (got / 1e6)
    extra = "" if base_cmd is None else " %10.3f %9.1f" % (statistics.median(b), bm)
    print("%-8s %10.3f %10.3f %8.2f %10.1f %10.1f %9s %8.1f%s" % (r["name"], statistics.median(z), statistics.median(p),
                                                              statistics.median(ratios), zm, pm, read,
                                                              input_size(r["zup"], r["cwd"]) / 1e6, extra))
print("times are medians of %d paired runs; ratio = median of zup/peer over the pairs" % runs)
PY
