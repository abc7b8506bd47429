#!/usr/bin/env bash
# Runs two zup binaries over the same inputs and names every input whose standard output,
# standard error or exit status differs between them (a check that a change alters only the
# outputs it means to).
#   scripts/compare-outputs.sh OLD_ZUP NEW_ZUP [-- zup options] [file or folder ...]
# Without files: every file under tests/fixtures and fuzz/corpus. Each run has 20 seconds.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD_ZUP NEW_ZUP [-- options] [file or folder ...]" >&2; exit 2; }
old=$(realpath "$1"); new=$(realpath "$2"); shift 2
opts=()
if [ "${1:-}" = "--" ]; then
  shift
  while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do opts+=("$1"); shift; done
fi
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$here/tests/fixtures" "$here/fuzz/corpus"
# the runs happen in scratch directories: every input by its absolute path
paths=()
for p in "$@"; do paths+=("$(realpath "$p")"); done
set -- "${paths[@]}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/a" "$scratch/b"
differ=0 total=0
while IFS= read -r -d '' f; do
  total=$((total + 1))
  (cd "$scratch/a" && timeout 20 "$old" "${opts[@]}" "$f" >"$scratch/o1" 2>"$scratch/e1" </dev/null; echo $? >"$scratch/s1")
  (cd "$scratch/b" && timeout 20 "$new" "${opts[@]}" "$f" >"$scratch/o2" 2>"$scratch/e2" </dev/null; echo $? >"$scratch/s2")
  rm -rf "$scratch/a"/* "$scratch/b"/*
  if ! cmp -s "$scratch/o1" "$scratch/o2" || ! cmp -s "$scratch/e1" "$scratch/e2" || ! cmp -s "$scratch/s1" "$scratch/s2"; then
    differ=$((differ + 1))
    echo "differs: $f (status $(cat "$scratch/s1") -> $(cat "$scratch/s2"))"
  fi
done < <(find "$@" -type f -print0 | sort -z)
echo "compare-outputs: $differ of $total inputs differ"
