#!/usr/bin/env bash
# Lays out the tree: clang-format (.clang-format) on every C and C++ file git
# tracks, ruff format (pyproject.toml) on the Python of tests/, bench/ and
# tools/. What they need is installed first (tools/install.sh, group format).
#
#   bash tools/format.sh          rewrites the files that differ, in place
#   bash tools/format.sh --check  changes nothing: names the files that differ
#                                 and exits 1 when there is one (the layout
#                                 step of tools/test.sh runs this)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-apply}" in
  apply) check=0 ;;
  --check) check=1 ;;
  *)
    echo "usage: bash tools/format.sh [--check]" >&2
    exit 2
    ;;
esac
source tools/install.sh
brintel_setup format >/dev/null

mapfile -t sources < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$check" = 1 ]; then
  differ=$(printf '%s\0' "${sources[@]}" |
    xargs -0 -P "$jobs" -I{} sh -c 'clang-format-19 --dry-run -Werror "$1" >/dev/null 2>&1 || echo "$1"' _ {} |
    sort)
  status=0
  if [ -n "$differ" ]; then
    echo "format.sh: clang-format would change these files (run bash tools/format.sh):" >&2
    echo "$differ" >&2
    status=1
  fi
  if ! ruff format --check --quiet --output-format concise >&2; then
    echo "format.sh: ruff format would change the files above (run bash tools/format.sh)" >&2
    status=1
  fi
  exit "$status"
fi
printf '%s\0' "${sources[@]}" | xargs -0 -n 16 -P "$jobs" clang-format-19 -i
ruff format --quiet
