#!/usr/bin/env bash
# Installs what is missing, builds and starts the player: the desktop program
# when there is a display to show it on, kestrova-cli otherwise. Arguments go
# to the player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
BUILD_TYPE=Release "$root/scripts/build.sh" "$root/build-release" -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF
if [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ]; then
  exec "$root/build-release/bin/kestrova" "$@"
fi
exec "$root/build-release/bin/kestrova-cli" "$@"
