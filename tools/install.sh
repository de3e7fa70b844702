#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for brintel and installs the module:
#
#   bash tools/install.sh                   the build packages, then `pip install .`
#   bash tools/install.sh --deps GROUP...   only the packages of those groups
#                                           (tools/packages.txt: build, test,
#                                           wheel, types, fuzz)
#
# Missing Debian packages are installed with apt-get when the script runs as
# root or can use sudo; otherwise it prints the apt-get line to run and stops.
# The module and the PyPI packages go into the first of these Python
# environments:
#   BRINTEL_PYTHON  the interpreter it names
#   the active virtual environment ($VIRTUAL_ENV)
#   .venv in the repository, when it exists
#   python3, unless the system manages its packages (PEP 668, as on Debian 12
#            and Ubuntu 23.04 and later): then .venv is made from it
#
# tools/test.sh, tools/wheel.sh and .ci/run source this file and call
# `brintel_setup GROUP...`; afterwards BRINTEL_PY names the interpreter and its
# scripts folder (with cmake, pytest, auditwheel) leads PATH.

brintel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The packages of one group and kind in tools/packages.txt, one a line.
brintel_list() {
  awk -v g="$1" -v k="$2" '$1 == g && $2 == k { for (i = 3; i <= NF; i++) print $i }' \
    "$brintel_root/tools/packages.txt"
}

brintel_fail() {
  echo "install.sh: $*" >&2
  exit 1
}

# Sets BRINTEL_PY, and brintel_base to the interpreter that runs first: the
# same one, or python3 when .venv is still to be made from it
# (brintel_make_venv=1).
brintel_choose_python() {
  brintel_make_venv=0
  if [ -n "${BRINTEL_PYTHON:-}" ]; then
    BRINTEL_PY=$(command -v "$BRINTEL_PYTHON") || brintel_fail "BRINTEL_PYTHON=$BRINTEL_PYTHON not found"
  elif [ -n "${VIRTUAL_ENV:-}" ]; then
    BRINTEL_PY=$VIRTUAL_ENV/bin/python
  elif [ -x "$brintel_root/.venv/bin/python" ]; then
    BRINTEL_PY=$brintel_root/.venv/bin/python
  else
    command -v python3 >/dev/null ||
      brintel_fail "python3 not found: install Python 3.11 or newer (Debian: apt-get install python3)"
    if python3 -c 'import os, sys, sysconfig
sys.exit(sys.prefix == sys.base_prefix and
         os.path.isfile(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")))'; then
      BRINTEL_PY=$(command -v python3)
    else
      BRINTEL_PY=$brintel_root/.venv/bin/python
      brintel_make_venv=1
    fi
  fi
  brintel_base=$BRINTEL_PY
  [ "$brintel_make_venv" = 0 ] || brintel_base=$(command -v python3)
  [ -x "$brintel_base" ] || brintel_fail "$brintel_base not found (is the virtual environment still there?)"
  "$brintel_base" -c 'import sys; sys.exit(sys.version_info < (3, 11))' ||
    brintel_fail "brintel needs Python 3.11 or newer; $brintel_base is $("$brintel_base" -V 2>&1)"
}

# The Debian packages that the chosen Python itself lacks for building the
# module, when it is the system's Python: its C headers, pip, venv.
brintel_python_packages() {
  "$brintel_base" -c 'import sys; sys.exit(sys.base_prefix != "/usr")' || return 0
  "$brintel_base" -c 'import os, sys, sysconfig
sys.exit(not os.path.isfile(os.path.join(sysconfig.get_path("include"), "Python.h")))' || echo python3-dev
  if [ "$brintel_make_venv" = 1 ]; then
    echo python3-venv
  elif ! "$BRINTEL_PY" -m pip --version >/dev/null 2>&1; then
    echo python3-pip
  fi
}

# Installs those of the named Debian packages that are missing.
brintel_apt() {
  [ $# -gt 0 ] || return 0
  if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "install.sh: not a Debian or Ubuntu machine: make sure the equivalents of these Debian packages are installed: $*" >&2
    return 0
  fi
  local missing=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local as_root=()
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
      as_root=(sudo)
    else
      echo "install.sh: missing Debian packages: ${missing[*]}" >&2
      echo "Install them as root, then run this again:" >&2
      echo "  sudo apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "== apt-get install ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Puts PyPI's cmake into the environment when the cmake on PATH is older than
# the version CMakeLists.txt asks for.
brintel_cmake() {
  local need have
  need=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\)).*/\1/p' "$brintel_root/CMakeLists.txt")
  have=$(cmake --version 2>/dev/null | sed -n '1s/^cmake version \([0-9.]*\).*/\1/p')
  if [ -z "$have" ] || [ "$(printf '%s\n%s\n' "$need" "$have" | sort -V | head -n 1)" != "$need" ]; then
    echo "== cmake ${have:-not found}, CMakeLists.txt asks for $need: installing PyPI's cmake"
    "$BRINTEL_PY" -m pip install --quiet --disable-pip-version-check "cmake>=$need"
    hash -r
  fi
}

# The Release build folder (relative to the repository) where tools/test.sh
# builds the core, its tests and the module, and from which pip installs the
# module (tools/test.sh) and builds the wheel (tools/wheel.sh). pip configures
# it with what pyproject.toml and brintel_pip_release give, which are the
# settings of brintel_configure_release, so it finds everything built and
# compiles nothing.
brintel_release=build/core

# Configures the Release build folder with the core tests and the module
# (after `brintel_setup build test`, which brings GoogleTest and ninja).
brintel_configure_release() {
  local python
  python=$("$BRINTEL_PY" -c 'import sys; print(sys.executable)')
  cmake -S "$brintel_root" -B "$brintel_root/$brintel_release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBRINTEL_BUILD_TESTS=ON -DBRINTEL_BUILD_PYTHON=ON -DPython_EXECUTABLE="$python" >/dev/null
}

# The build folder (relative to the repository) of the core tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (tools/test.sh sanitize) and
# of the fuzz targets (tools/fuzz.sh): one clang build serves both, the core
# compiled once, and whichever script runs first builds it. clang, since
# libFuzzer comes with it; BRINTEL_FUZZ_CLANG names its version (default 19:
# clang-19, clang++-19).
brintel_sanitize=build/sanitize

# Configures the sanitizer build folder: -O1, as the sanitizers' and
# libFuzzer's makers advise, and debug information as line tables, all the
# sanitizers' reports need to name the file and line of each frame (either
# halves the build time). Further arguments go to cmake: tools/test.sh adds
# the tests (-DBRINTEL_BUILD_TESTS=ON, which GoogleTest needs), tools/fuzz.sh
# keeps what the folder has; the core is compiled the same either way.
brintel_configure_sanitize() {
  local version=${BRINTEL_FUZZ_CLANG:-19} folder=$brintel_root/$brintel_sanitize cc cxx
  cxx=$(command -v "clang++-$version") && cc=$(command -v "clang-$version") ||
    brintel_fail "clang++-$version not found: install the Debian packages clang-$version libclang-rt-$version-dev"
  # A folder configured with another compiler (gcc, or another clang) is
  # started anew: CMake keeps the first compiler of a folder. The compilers
  # are named by their full paths, as the folder records them; another name
  # would make CMake start the folder anew each time.
  if [ -f "$folder/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$folder/CMakeCache.txt"; then
    rm -rf "$folder"
  fi
  cmake -S "$brintel_root" -B "$folder" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DBRINTEL_BUILD_FUZZ=ON -DBRINTEL_BUILD_PYTHON=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "$@" >/dev/null
}

# `pip install` or `pip wheel` (the first argument; the others go to pip) of
# the repository, built in the Release build folder: the module alone is
# built there, when it is not built already. A folder that brintel_configure_release
# has not configured is configured without the tests.
brintel_pip_release() {
  local command=$1 cache=$brintel_root/$brintel_release/CMakeCache.txt compilers=()
  shift
  # Unless CC and CXX are set, scikit-build-core names the compilers that
  # Python was built with (gcc and g++, where CMake alone finds cc and c++),
  # and CMake starts a folder anew for another compiler: pip gets the
  # folder's own.
  if [ -f "$cache" ]; then
    compilers=("CC=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$cache")"
               "CXX=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")")
  fi
  # Without build isolation: scikit-build-core starts the folder anew in each
  # new isolated environment.
  env "${compilers[@]}" CMAKE_GENERATOR=Ninja "$BRINTEL_PY" -m pip "$command" --quiet \
    --disable-pip-version-check --no-deps --no-build-isolation \
    --config-settings=build-dir="$brintel_root/$brintel_release" \
    --config-settings=build.targets=brintel "$@" "$brintel_root"
}

# Installs what the named groups need, chooses the Python environment (making
# .venv when needed) and puts its scripts folder first on PATH.
brintel_setup() {
  local group apt=() pip=()
  for group in "$@"; do
    grep -Eq "^$group[[:space:]]" "$brintel_root/tools/packages.txt" ||
      brintel_fail "unknown package group '$group' (see tools/packages.txt)"
    mapfile -t -O ${#apt[@]} apt < <(brintel_list "$group" apt)
    mapfile -t -O ${#pip[@]} pip < <(brintel_list "$group" pip)
  done
  brintel_choose_python
  case " $* " in
    *" build "*) mapfile -t -O ${#apt[@]} apt < <(brintel_python_packages) ;;
  esac
  brintel_apt "${apt[@]}"
  if [ "$brintel_make_venv" = 1 ]; then
    echo "== $brintel_base manages its packages through the system: making $brintel_root/.venv"
    "$brintel_base" -m venv "$brintel_root/.venv"
  fi
  local scripts
  scripts=$("$BRINTEL_PY" -c 'import sysconfig; print(sysconfig.get_path("scripts"))')
  export PATH="$scripts:$PATH"
  export BRINTEL_PY
  if [ ${#pip[@]} -gt 0 ]; then
    "$BRINTEL_PY" -m pip install --quiet --disable-pip-version-check "${pip[@]}"
  fi
  case " $* " in
    *" test "*) brintel_cmake ;;
  esac
}

brintel_install_main() {
  set -euo pipefail
  local usage="usage: bash tools/install.sh [--deps GROUP...]"
  if [ "${1:-}" = --deps ]; then
    shift
    [ $# -gt 0 ] || brintel_fail "$usage"
    brintel_setup "$@"
    return
  fi
  [ $# -eq 0 ] || brintel_fail "$usage"
  brintel_setup build
  echo "== pip install . (with $BRINTEL_PY)"
  "$BRINTEL_PY" -m pip install --disable-pip-version-check "$brintel_root"
  if [ "$BRINTEL_PY" = "$brintel_root/.venv/bin/python" ] && [ "${VIRTUAL_ENV:-}" != "$brintel_root/.venv" ]; then
    echo "brintel is installed in $brintel_root/.venv; use it with: . $brintel_root/.venv/bin/activate"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  brintel_install_main "$@"
fi
