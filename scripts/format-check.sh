#!/usr/bin/env bash
# Checks every tracked C++ file against the checked-in .clang-format without changing it: lists
# each file that differs and fails if any does. `clang-format -i FILE` formats one.
#
#   scripts/format-check.sh
#
# Needs clang-format 14 (Debian's clang-format), as other versions format some constructs
# differently.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "format-check: $format is missing (apt-get install clang-format)" >&2; exit 1; }
version=$("$format" --version | grep -o '[0-9]\+\.[0-9.]*' | head -n 1)
[ "${version%%.*}" = 14 ] || echo "format-check: clang-format $version, not 14: results may differ" >&2

status=0
while IFS= read -r -d '' file; do
  if ! "$format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    status=1
  fi
done < <(git ls-files -z -- '*.cpp' '*.h')
exit $status
