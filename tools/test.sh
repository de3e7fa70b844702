#!/usr/bin/env bash
# Runs the tests: builds the core, its C++ tests and the module once, in one
# Release build folder (build/core), runs the C++ core tests (ctest), installs
# the module from that folder (pip, which finds it built and compiles nothing)
# and runs the Python tests (pytest). What is missing for that is installed
# first (tools/install.sh, groups build and test); the module goes into the
# Python environment install.sh chooses.
#
#   bash tools/test.sh            the C++ and the Python tests
#   bash tools/test.sh core       the C++ core tests alone
#   bash tools/test.sh python     the module and the Python tests alone
#   bash tools/test.sh sanitize   the C++ core tests under AddressSanitizer and
#                                 UndefinedBehaviorSanitizer (build/sanitize, a
#                                 clang build that also holds the fuzz targets
#                                 of tools/fuzz.sh; group fuzz too), then the
#                                 test files that run threads under
#                                 ThreadSanitizer (build/tsan, gcc)
#
# On 2 cores of a fresh clone, `bash tools/test.sh` takes about 8.5 minutes (7
# of them compiling), `bash tools/test.sh sanitize` about 10.
#
# .ci/run runs the first and the sanitize one, then the wheel check
# (tools/wheel.sh, which builds the wheel from build/core) and the fuzz
# targets (tools/fuzz.sh, from build/sanitize).
set -euo pipefail
# A relative corpus path names a folder from where the script was started.
if [ -n "${BRINTEL_CORPUS:-}" ]; then export BRINTEL_CORPUS="$(realpath -m "$BRINTEL_CORPUS")"; fi
cd "$(dirname "$0")/.."
run_core=0
run_python=0
run_sanitize=0
case "${1:-all}" in
  all) run_core=1 run_python=1 ;;
  core) run_core=1 ;;
  python) run_python=1 ;;
  sanitize) run_sanitize=1 ;;
  *)
    echo "usage: bash tools/test.sh [core|python|sanitize]" >&2
    exit 2
    ;;
esac
source tools/install.sh
# The sanitizer builds need clang too (the fuzz group).
if [ "$run_sanitize" = 1 ]; then brintel_setup build test fuzz; else brintel_setup build test format; fi

jobs=$(nproc 2>/dev/null || echo 2)

core_tests() {
  echo "== layout: includes follow the folder layers, the code its format"
  python3 tools/layout_check.py
  bash tools/format.sh --check
  ruff check --quiet
  echo "== core tests"
  brintel_configure_release
  cmake --build "$brintel_release" -j "$jobs"
  ctest --test-dir "$brintel_release" --output-on-failure -j "$jobs"
}

python_tests() {
  echo "== Python module"
  brintel_configure_release
  cmake --build "$brintel_release" -j "$jobs" --target brintel
  brintel_pip_release install
  # One test process per processor (pytest-xdist): each has its own module
  # state, as the tests expect of a fresh interpreter.
  "$BRINTEL_PY" -m pytest -q -n "$jobs" tests/python
}

sanitizer_tests() {
  echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  # The clang build that tools/fuzz.sh shares: all of it is built, the fuzz
  # targets with the tests.
  brintel_configure_sanitize -DBRINTEL_BUILD_TESTS=ON
  cmake --build "$brintel_sanitize" -j "$jobs"
  # tools/lsan-suppressions.txt says which leak reports are not leaks.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tools/lsan-suppressions.txt" \
    ctest --test-dir "$brintel_sanitize" --output-on-failure -j "$jobs"

  echo "== core tests under ThreadSanitizer"
  # gcc, -O1 and line tables, as the build above.
  local flags=()
  local lang
  for lang in C CXX; do flags+=("-DCMAKE_${lang}_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"); done
  cmake -S . -B build/tsan -G Ninja -DBRINTEL_BUILD_TESTS=ON -DBRINTEL_BUILD_PYTHON=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" -DBRINTEL_TSAN=ON >/dev/null
  cmake --build build/tsan -j "$jobs"
  # The pool tests fork a process whose workers are running, on purpose: the
  # child must get a working pool of its own.
  TSAN_OPTIONS=die_after_fork=0:halt_on_error=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs"
}

[ "$run_core" = 0 ] || core_tests
[ "$run_python" = 0 ] || python_tests
[ "$run_sanitize" = 0 ] || sanitizer_tests
