#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address+undefined sanitizers) and
# runs each one for a while on a copy of its seed corpus, so that the
# committed corpora do not grow.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  run time of each target (default 20)
#   TARGET   names without "fuzz_" (default: every fuzz/*.cpp)
# Environment: FUZZ_BUILD (build folder, default build-fuzz; one already set
# up with KESTROVA_FUZZ=ON keeps its own options), FUZZ_WORK
# (scratch folder for corpora and findings, default a new temporary one),
# FUZZ_TIMEOUT (seconds one input may take before it counts as a hang,
# default 10; long runs beside other work want more, since a starved process
# is not a hung one).
#
# Prints the executions of every target and exits non-zero when any target
# found a crash, leak, timeout or failed check, or did not build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
build=${FUZZ_BUILD:-$root/build-fuzz}

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

# Inputs larger than a target's consumer ever sees waste the run.
max_len() {
  case $1 in
    tag_rules | command_line) echo 1024 ;;
    text_helpers | http_response | stream_head) echo 2048 ;;
    mp3_frame_scanner | ogg_page_splitter | icy_splitter) echo 8192 ;;
    playlist_parsers) echo 16385 ;; # the playlist probe and its type byte
    *) echo 4096 ;;
  esac
}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# A folder already set up for fuzzing (the CI's address-sanitizer build, say)
# is used as it is.
if ! grep -qs '^KESTROVA_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
  CXX=clang++ CC=clang cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTROVA_FUZZ=ON -DKESTROVA_SANITIZE=address -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF \
    -DKESTROVA_WERROR=ON "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=${FUZZ_WORK:-$(mktemp -d /tmp/kestrova-fuzz-XXXXXX)}
mkdir -p "$work"
failed=()
summary=()
for target in "${targets[@]}"; do
  corpus=$work/$target/corpus
  findings=$work/$target/findings
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings"
  if [ -d "$root/fuzz/corpus/$target" ]; then
    cp "$root/fuzz/corpus/$target"/* "$corpus"/
  fi
  log=$work/$target/log
  echo "fuzz: $target for ${seconds}s (log $log)"
  status=0
  "$build/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
    -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    failed+=("$target")
    summary+=("$(printf '%-20s %12s execs  FINDING (exit %s): %s' "$target" "${runs:-?}" \
      "$status" "$(ls "$findings" | tr '\n' ' ')")")
    tail -n 40 "$log"
  else
    summary+=("$(printf '%-20s %12s execs  ok' "$target" "${runs:-?}")")
  fi
done

echo
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs in $work/<target>/findings"
  exit 1
fi
echo "fuzz: no findings ($work)"
