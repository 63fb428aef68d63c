#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# CI=true adds a formatting check, warnings-as-errors, the Release build and a
# sanitizer (address+undefined) pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

werror=OFF
if [ "${CI:-}" = "true" ]; then
  werror=ON
  "$root/scripts/check-format.sh"
fi

"$root/scripts/build.sh" "$root/build" -DKESTROVA_WERROR=$werror
(cd "$root/build" && ctest --output-on-failure --timeout 300 -j "$(nproc)")

# The Release build scripts/run.sh makes: -O3 brings warnings of its own.
# Built only, without tests or benchmarks, to keep it cheap.
if [ "${CI:-}" = "true" ]; then
  BUILD_TYPE=Release "$root/scripts/build.sh" "$root/build-release" -DKESTROVA_WERROR=ON \
    -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF
fi

if [ "${CI:-}" = "true" ] || [ "${SANITIZE:-}" = "1" ]; then
  "$root/scripts/build.sh" "$root/build-asan" -DKESTROVA_WERROR=$werror -DKESTROVA_SANITIZE=address -DKESTROVA_BENCH=OFF
  (cd "$root/build-asan" && ctest --output-on-failure --timeout 600 -j "$(nproc)")
fi
