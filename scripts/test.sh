#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# CI=true adds a formatting check and warnings-as-errors, builds the suite the
# way scripts/run.sh builds the program (Release, -O3, with warnings of its
# own), then runs the suite under the address+undefined sanitizers, the
# engine's tests under the thread sanitizer, and every fuzz target briefly.
# SANITIZE=1 adds the sanitizer passes without CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS
# Prints how long each pass took, so that CI's time can be read off the log.
timed() {
  local name=$1 from=$SECONDS
  shift
  "$@"
  echo "test.sh: $name took $((SECONDS - from)) s ($((SECONDS - started)) s in all)"
}

timed "installing what is missing" "$root/scripts/install-deps.sh"

werror=OFF
build_type=${BUILD_TYPE:-RelWithDebInfo}
if [ "${CI:-}" = "true" ]; then
  werror=ON
  build_type=Release
  "$root/scripts/check-format.sh"
fi

# Most tests spend their time waiting on a stream that plays in real time, so
# twice as many run at once as there are cores.
jobs=$((2 * $(nproc)))

timed "the build" env BUILD_TYPE="$build_type" "$root/scripts/build.sh" "$root/build" \
  -DKESTROVA_WERROR=$werror
timed "the tests" bash -c "cd '$root/build' && ctest --output-on-failure --timeout 300 -j $jobs"

if [ "${CI:-}" = "true" ] || [ "${SANITIZE:-}" = "1" ]; then
  # One clang build serves the address+undefined pass and the fuzz targets,
  # which saves building the engine a fourth time.
  timed "the address-sanitizer build" env CXX=clang++ CC=clang "$root/scripts/build.sh" \
    "$root/build-asan" -DKESTROVA_WERROR=$werror -DKESTROVA_SANITIZE=address -DKESTROVA_FUZZ=ON \
    -DKESTROVA_BENCH=OFF
  timed "the tests under the address sanitizer" \
    bash -c "cd '$root/build-asan' && ctest --output-on-failure --timeout 600 -j $jobs"

  # The engine's test programs only: its threads are where races live, and
  # kestrova-cli's and the desktop program's tests add hours under the
  # thread sanitizer for little more.
  engine=(foundation settings core player audio recording audio_module)
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTROVA_WERROR=$werror -DKESTROVA_SANITIZE=thread -DKESTROVA_BENCH=OFF >/dev/null
  timed "the thread-sanitizer build" \
    cmake --build "$root/build-tsan" --parallel "$(nproc)" --target "${engine[@]/%/_tests}"
  labels=$(IFS='|'; echo "${engine[*]}")
  timed "the engine's tests under the thread sanitizer" \
    bash -c "cd '$root/build-tsan' && ctest --output-on-failure -L '^($labels)\$' -j $(nproc)"
fi

if [ "${CI:-}" = "true" ]; then
  timed "fuzzing" env FUZZ_BUILD="$root/build-asan" "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-5}"
fi
