#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it with the root .clang-format.
# Usage: scripts/check-format.sh [files...] (default: every tracked C++ file)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "not formatted: $f (run: clang-format -i $f)"
    bad=1
  fi
done
exit "$bad"
