#!/usr/bin/env bash
# Regenerates the logarithm tables (colour/TableLog2.cpp) into FILE: builds the generator
# scripts/make-log-tables.cpp with the system compiler against MPFR (libmpfr-dev, installed by
# scripts/deps.sh), runs it and moves its output into place only when it succeeded.
#
#   scripts/make-log-tables.sh colour/TableLog2.cpp
#
# The committed file is this script's output byte for byte (a test compares them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "$#" -ne 1 ]; then
  echo "usage: $0 FILE" >&2
  exit 2
fi
out=$1

compiler=${CXX:-c++}
command -v "$compiler" >/dev/null || { echo "make-log-tables: $compiler is missing (apt-get install build-essential)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$compiler" -std=c++17 -O2 -Wall -Wextra -o "$work/make-log-tables" "$here/scripts/make-log-tables.cpp" -lmpfr -lgmp
"$work/make-log-tables" >"$work/TableLog2.cpp"
mv "$work/TableLog2.cpp" "$out"
