#!/usr/bin/env bash
# Builds the stable-ABI wheel and makes it self-contained: `auditwheel repair`
# copies every shared library the module needs beyond the platform's own (the
# C and C++ runtime) into the wheel, as ICU and libuuid, and tags it manylinux.
# Then checks the result: `auditwheel show` must name no library outside the
# wheel, the wheel alone goes into a new virtual environment, where the module
# must load the libraries it carries, the Python tests run against that
# install, and mypy's stubtest compares the type stub that the wheel carries
# with the module, failing on any difference. The repaired wheel lands in
# build/wheel/dist/.
#
#   bash tools/wheel.sh               all the Python tests against the wheel
#   bash tools/wheel.sh PYTEST-ARG... those tests alone (.ci/run, which has run
#                                     all of them with tools/test.sh, names a few)
#
# The wheel is built in the Release build folder of tools/test.sh (build/core):
# after tools/test.sh, nothing is compiled again.
set -euo pipefail
# A relative corpus path names a folder from where the script was started.
if [ -n "${BRINTEL_CORPUS:-}" ]; then export BRINTEL_CORPUS="$(realpath -m "$BRINTEL_CORPUS")"; fi
cd "$(dirname "$0")/.."
source tools/install.sh
brintel_setup build wheel

out=build/wheel
fail() {
  echo "wheel.sh: $*" >&2
  exit 1
}
rm -rf "$out/raw" "$out/dist" "$out/venv"

echo "== wheel"
brintel_pip_release wheel -w "$out/raw"
raw=("$out"/raw/brintel-*.whl)
auditwheel repair -w "$out/dist" "${raw[0]}" >"$out/repair.log" 2>&1 ||
  { cat "$out/repair.log" >&2; fail "auditwheel repair failed"; }
wheels=("$out"/dist/brintel-*manylinux*.whl)
[ -f "${wheels[0]}" ] || fail "auditwheel repair wrote no manylinux wheel"
wheel=${wheels[0]}
echo "-- $wheel ($(du -h "$wheel" | cut -f1))"

# The repaired wheel needs no library but the platform's own: auditwheel tags
# it manylinux only when every library it loads from outside the wheel is one
# that the tag's policy counts as present on every such system.
auditwheel show --json "$wheel" >"$out/show.json"
"$BRINTEL_PY" - "$out/show.json" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
if not report["overall_tag"].startswith("manylinux"):
    sys.exit(f"wheel.sh: the repaired wheel is tagged {report['overall_tag']}, not manylinux: "
             f"it needs libraries from the system ({', '.join(report['external_libs'])})")
print(f"-- tagged {report['overall_tag']}")
EOF

echo "== a new virtual environment with the wheel alone"
"$BRINTEL_PY" -m venv "$out/venv"
venv_py=$out/venv/bin/python
export PYTHONNOUSERSITE=1
mapfile -t venv_pip < <(brintel_list test pip; brintel_list types pip)
"$venv_py" -m pip install --quiet --disable-pip-version-check "$wheel" "${venv_pip[@]}"
# The module there loads the copies of the libraries that the wheel carries.
so=$(cd "$out" && venv/bin/python -c 'import brintel; print(brintel.__file__)')
case $so in
  "$PWD/$out/venv/"*) ;;
  *) fail "the new environment imports brintel from $so" ;;
esac
resolved=$(ldd "$so")
for lib in "$(dirname "$so")"/brintel.libs/*; do
  grep -qF "=> $lib " <<<"$resolved" || fail "the module does not load $lib that the wheel carries:
$resolved"
  echo "-- carries $(basename "$lib")"
done
echo "-- loads from the system: $(awk -v venv="$PWD/$out/venv/" \
  '$3 ~ /^\// && index($3, venv) != 1 { printf "%s ", $1 }' <<<"$resolved")"
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(tests/python)
"$venv_py" -m pytest -q -p no:cacheprovider "${tests[@]}"
echo "== type stub against the installed module"
# Run from the build folder, so that nothing in the clone shadows the install.
(cd "$out" && venv/bin/python -m mypy.stubtest brintel)
