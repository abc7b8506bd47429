#!/usr/bin/env python3
"""Writes a multi-file C++ library with many types, for the type-unit row of
bench/compare-dwarfdump.sh: FILES sources, each with TYPES structures of its own (templates,
enumerations, member functions) and users of SHARED structures declared in a common header, so
that `g++ -gdwarf-4 -fdebug-types-section` gives about FILES x TYPES + SHARED type units after
the link folds the shared ones.
Usage: make-type-units.py DIR [FILES [TYPES [SHARED]]]   (defaults 30, 20, 100)"""
import os
import sys


def shared_header(shared):
    out = ["// Types every source of the library uses.", "#pragma once", "#include <cstddef>", "#include <map>", "#include <string>",
           "#include <vector>", "", "namespace bench {",
           "template <typename T, std::size_t N> struct ring {", "  T items[N];", "  std::size_t head = 0, used = 0;",
           "  void push(const T &v) { items[(head + used) % N] = v; if ( used < N ) used++; else head = (head + 1) % N; }",
           "  T sum() const { T t{}; for ( std::size_t i = 0; i < used; i++ ) t += items[(head + i) % N]; return t; }",
           "};", ""]
    for i in range(shared):
        out += ["struct common%d {" % i,
                "  enum kind { none, small%d, large%d } k = none;" % (i, i),
                "  int id = %d;" % i,
                "  double weight = 0;",
                "  std::string label;",
                "  ring<int, %d> recent;" % (i % 7 + 2),
                "  int score() const { return id + int(weight) + recent.sum() + int(label.size()); }",
                "};", ""]
    out += ["}", ""]
    return "\n".join(out)


def source(f, types, shared):
    out = ['#include "common.hpp"', "", "namespace bench {", "namespace part%d {" % f]
    for i in range(types):
        prev = "t%d *prev = nullptr;" % (i - 1) if i > 0 else "void *prev = nullptr;"
        out += ["struct t%d {" % i,
                "  enum state { idle, busy, done } s = idle;",
                "  long value = %d;" % i,
                "  common%d *shared = nullptr;" % ((f * types + i) % shared),
                "  %s" % prev,
                "  ring<long, %d> history;" % (i % 5 + 3),
                "  std::vector<long> log;",
                "  long step(long x) { history.push(x); log.push_back(x); value += x; return value + history.sum(); }",
                "};", ""]
    out += ["long run(int n)", "{", "  long total = 0;"]
    for i in range(types):
        out += ["  { t%d v; common%d c; v.shared = &c; total += v.step(n + %d) + c.score(); }" %
                (i, (f * types + i) % shared, i)]
    out += ["  std::map<std::string, long> by_name;", "  by_name[\"total\"] = total;",
            "  return by_name.size() + total;", "}", "}", "}", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    d = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    types = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    shared = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "common.hpp"), "w") as h:
        h.write(shared_header(shared))
    for f in range(files):
        with open(os.path.join(d, "part%d.cpp" % f), "w") as s:
            s.write(source(f, types, shared))
    return 0


if __name__ == "__main__":
    sys.exit(main())
