#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# CI=true adds a formatting check and warnings-as-errors, builds the suite the
# way scripts/run.sh builds the program (Release, -O3, with warnings of its
# own), then runs the suite under the address+undefined sanitizers, the
# engine's tests under the thread sanitizer, and every fuzz target briefly.
# SANITIZE=1 adds the sanitizer passes without CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

werror=OFF
build_type=${BUILD_TYPE:-RelWithDebInfo}
if [ "${CI:-}" = "true" ]; then
  werror=ON
  build_type=Release
  "$root/scripts/check-format.sh"
fi

BUILD_TYPE=$build_type "$root/scripts/build.sh" "$root/build" -DKESTROVA_WERROR=$werror
(cd "$root/build" && ctest --output-on-failure --timeout 300 -j "$(nproc)")

if [ "${CI:-}" = "true" ] || [ "${SANITIZE:-}" = "1" ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DKESTROVA_WERROR=$werror -DKESTROVA_SANITIZE=address -DKESTROVA_BENCH=OFF
  (cd "$root/build-asan" && ctest --output-on-failure --timeout 600 -j "$(nproc)")

  # The engine's test programs only: its threads are where races live, and
  # kestrova-cli's and the desktop program's tests add hours under the
  # thread sanitizer for little more.
  engine=(foundation settings core player audio recording audio_module)
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTROVA_WERROR=$werror -DKESTROVA_SANITIZE=thread -DKESTROVA_BENCH=OFF >/dev/null
  cmake --build "$root/build-tsan" --parallel "$(nproc)" --target "${engine[@]/%/_tests}"
  labels=$(IFS='|'; echo "${engine[*]}")
  (cd "$root/build-tsan" && ctest --output-on-failure -L "^($labels)\$" -j "$(nproc)")
fi

if [ "${CI:-}" = "true" ]; then
  "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-5}"
fi
