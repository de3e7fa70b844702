#!/usr/bin/env bash
# Runs every test: the C++ core tests (plain, then under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the tests that run threads under
# ThreadSanitizer), installs the module and runs the Python tests. What is
# missing for that is installed first (tools/install.sh, groups build and
# test); the module goes into the Python environment install.sh chooses.
#
#   bash tools/test.sh          all of it
#   bash tools/test.sh core     the C++ core tests alone
#   bash tools/test.sh python   the module and the Python tests alone
#
# (.ci/run runs the core tests here and the Python tests against the wheel
# that tools/wheel.sh builds, so that the module is built once.)
set -euo pipefail
# A relative corpus path names a folder from where the script was started.
if [ -n "${BRINTEL_CORPUS:-}" ]; then export BRINTEL_CORPUS="$(realpath -m "$BRINTEL_CORPUS")"; fi
cd "$(dirname "$0")/.."
run_core=0
run_python=0
case "${1:-all}" in
  all) run_core=1 run_python=1 ;;
  core) run_core=1 ;;
  python) run_python=1 ;;
  *)
    echo "usage: bash tools/test.sh [core|python]" >&2
    exit 2
    ;;
esac
source tools/install.sh
brintel_setup build test

jobs=$(nproc 2>/dev/null || echo 2)
gen=()
if command -v ninja >/dev/null 2>&1; then gen=(-G Ninja); fi
# The sanitizer builds: -O1, as the sanitizers' makers advise, and debug
# information as line tables, all their reports need to name the file and line
# of each frame; either halves the build time.
sanitizer_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
for lang in C CXX; do sanitizer_build+=("-DCMAKE_${lang}_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"); done

core_tests() {
  echo "== layout: includes follow the folder layers"
  python3 tools/layout_check.py
  echo "== core tests"
  cmake -S . -B build/core "${gen[@]}" -DBRINTEL_BUILD_TESTS=ON -DBRINTEL_BUILD_PYTHON=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/core -j "$jobs"
  ctest --test-dir build/core --output-on-failure -j "$jobs"

  echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build/sanitize "${gen[@]}" -DBRINTEL_BUILD_TESTS=ON -DBRINTEL_BUILD_PYTHON=OFF \
    -DBRINTEL_SANITIZE=ON "${sanitizer_build[@]}" >/dev/null
  cmake --build build/sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

  echo "== core tests under ThreadSanitizer"
  cmake -S . -B build/tsan "${gen[@]}" -DBRINTEL_BUILD_TESTS=ON -DBRINTEL_BUILD_PYTHON=OFF \
    -DBRINTEL_TSAN=ON "${sanitizer_build[@]}" >/dev/null
  cmake --build build/tsan -j "$jobs"
  # The pool tests fork a process whose workers are running, on purpose: the
  # child must get a working pool of its own.
  TSAN_OPTIONS=die_after_fork=0:halt_on_error=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs"
}

python_tests() {
  echo "== Python module"
  "$BRINTEL_PY" -m pip install --quiet --disable-pip-version-check .
  "$BRINTEL_PY" -m pytest -q tests/python
}

[ "$run_core" = 0 ] || core_tests
[ "$run_python" = 0 ] || python_tests
