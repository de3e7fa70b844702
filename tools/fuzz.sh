#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time. Fails on any
# crash, leak, sanitizer report, timeout or broken promise; libFuzzer saves the
# input under build/fuzz/artifacts/<target>/.
#
# The targets are built in the build folder of the core tests under the same
# sanitizers (build/sanitize, configured by tools/install.sh): the core is
# compiled once for both, and after `bash tools/test.sh sanitize` nothing is
# left to build. The runs' inputs and logs go to build/fuzz/.
#
# Settings (environment):
#   BRINTEL_FUZZ_SECONDS   time per target, in seconds (default 60)
#   BRINTEL_FUZZ_MAX_LEN   largest input tried, in bytes (default 65536); seed
#                          files larger than this are left out
#   BRINTEL_FUZZ_CLANG     clang version suffix (default 19: clang-19, clang++-19)
#   BRINTEL_CORPUS         the corpus whose files seed the targets (default
#                          ../shared/corpus beside the repository)
#   BRINTEL_REQUIRE_CORPUS=1  fail when the corpus is missing, instead of
#                          fuzzing from the regression inputs alone
set -euo pipefail
if [ -n "${BRINTEL_CORPUS:-}" ]; then export BRINTEL_CORPUS="$(realpath -m "$BRINTEL_CORPUS")"; fi
cd "$(dirname "$0")/.."

seconds=${BRINTEL_FUZZ_SECONDS:-60}
max_len=${BRINTEL_FUZZ_MAX_LEN:-65536}
corpus=${BRINTEL_CORPUS:-$(realpath -m ../shared/corpus)}
# The targets that convert or mutate against the corpus graphs read them here.
export BRINTEL_CORPUS="$corpus"
build=build/fuzz

if [ ! -d "$corpus" ]; then
  if [ "${BRINTEL_REQUIRE_CORPUS:-}" = 1 ]; then
    echo "corpus not found at $corpus (BRINTEL_REQUIRE_CORPUS=1; set BRINTEL_CORPUS to the corpus folder)" >&2
    exit 1
  fi
  echo "corpus not found at $corpus: fuzzing without seeds (set BRINTEL_CORPUS to the corpus folder)" >&2
fi

source tools/install.sh
brintel_configure_sanitize
cmake --build "$brintel_sanitize" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}" --target brintel_fuzz

mkdir -p "$build"
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Runs one target; its output goes to build/fuzz/<name>.log.
run_target() {
  local name=$1 exe=$2 dict=$3 folders=$4 sub f
  # The seeds are links to the corpus files small enough to be tried whole,
  # made anew on each run; nothing is copied.
  mkdir -p "$seeds/$name"
  IFS=, read -r -a subs <<<"$folders"
  for sub in "${subs[@]}"; do
    [ -d "$corpus/$sub" ] || continue
    find "$corpus/$sub" -maxdepth 1 -type f -size -"$((max_len + 1))"c -print0 |
      while IFS= read -r -d '' f; do ln -s "$f" "$seeds/$name/${sub//\//_}__$(basename "$f")"; done
  done
  # Inputs found on earlier runs stay in the build folder; the saved
  # regression inputs and the fuzz folder's own seeds (fuzz/seeds/, for
  # inputs the corpus lacks) run first with the corpus seeds.
  local work=$build/work/$name
  mkdir -p "$work" "$build/artifacts/$name"
  local dirs=("$work" "$seeds/$name")
  [ -d "fuzz/regressions/$name" ] && dirs+=("fuzz/regressions/$name")
  [ -d "fuzz/seeds/$name" ] && dirs+=("fuzz/seeds/$name")
  "$exe" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -dict="$dict" -artifact_prefix="$build/artifacts/$name/" -print_final_stats=1 \
    "${dirs[@]}" >"$build/$name.log" 2>&1
}

# The targets run side by side, as many at a time as there are CPUs.
slots=$(nproc 2>/dev/null || echo 2)
names=()
while IFS=$'\t' read -r name exe dict folders; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  echo "== fuzz $name for ${seconds}s"
  names+=("$name")
  rm -f "$build/$name.rc"
  (
    rc=0
    run_target "$name" "$exe" "$dict" "$folders" || rc=$?
    echo "$rc" >"$build/$name.rc"
  ) &
done <"$brintel_sanitize/fuzz/targets.tsv"
wait

passed=()
failed=()
for name in "${names[@]}"; do
  if [ "$(cat "$build/$name.rc" 2>/dev/null)" = 0 ]; then
    passed+=("$name")
    echo "-- $name: $(grep -E '^Done' "$build/$name.log")"
  else
    failed+=("$name")
    tail -n 60 "$build/$name.log"
    echo "fuzz $name FAILED: input saved under $build/artifacts/$name/, full log $build/$name.log" >&2
  fi
done

echo "fuzz: ${#passed[@]} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed fuzz targets: ${failed[*]}" >&2
  exit 1
fi
