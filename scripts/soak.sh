#!/usr/bin/env bash
# The soak test: kestrova-cli --record against the fault server cycling
# through every fault. Outside the default test run; builds nothing.
#
# Usage: scripts/soak.sh [MINUTES] [BUILD]
#   MINUTES  how long the cli runs (default 30)
#   BUILD    the build folder holding bin/kestrova-cli (default build)
#
# Prints a summary and exits non-zero when a check failed; the scratch
# folder with the logs and recordings is then kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-30}
build=${2:-$root/build}
exec python3 "$root/tests/soak/soak_test.py" --minutes "$minutes" --build "$build"
