#!/usr/bin/env bash
# Installs what is missing, builds and starts the player. Arguments go to the player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
BUILD_TYPE=Release "$root/scripts/build.sh" "$root/build-release" -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF
exec "$root/build-release/bin/kestrova-cli" "$@"
