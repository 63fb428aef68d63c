#!/usr/bin/env bash
# Builds the Debian package and installs it with apt into a fresh Debian 12
# chroot made by debootstrap, then uses it there as an ordinary user against a
# local station of the host (the chroot shares the host's network). Outside CI:
# it downloads a base system. Needs root. Usage: scripts/test-package.sh [MIRROR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mirror=${1:-http://deb.debian.org/debian}
"$root/scripts/install-deps.sh"
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

BUILD_TYPE=Release "$root/scripts/build.sh" "$root/build-release" -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF
(cd "$root/build-release" && rm -f ./*.deb && cpack -G DEB >/dev/null)
package=$(ls "$root"/build-release/kestrova_*.deb)
echo "== $(basename "$package")"
dpkg-deb --field "$package" Depends Recommends

scratch=$(mktemp -d /tmp/kestrova-package-XXXXXX)
chmod 755 "$scratch" # icecast2 runs as its own user
chroot=$scratch/root
cleanup() {
  umount "$chroot/proc" 2>/dev/null || true
  if [ -n "${station_pid:-}" ]; then kill "$station_pid" 2>/dev/null || true; wait "$station_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== debootstrap bookworm (minbase)"
time debootstrap --variant=minbase bookworm "$chroot" "$mirror" >"$scratch/debootstrap.log"
mount -t proc proc "$chroot/proc"
cp "$package" "$chroot/tmp/"
echo "== apt install ./$(basename "$package")"
time chroot "$chroot" env DEBIAN_FRONTEND=noninteractive sh -c \
  "apt-get update -qq && apt-get install -y -qq /tmp/$(basename "$package") >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }"
chroot "$chroot" dpkg -L kestrova | grep -E '^/usr/(bin|lib|share/(applications|metainfo|man|kestrova))/' | sort

# A local station on the host: icecast2 fed by ffmpeg, stopped by its PID.
ROOT="$root" python3 - "$scratch" >"$scratch/station.url" <<'PY' &
import os, signal, sys, time
sys.path.insert(0, os.path.join(os.environ.get("ROOT", "."), "bench"))
import localstation
folder = sys.argv[1]
media = localstation.make_tone(folder, "tone.mp3", ["-b:a", "128k"], seconds=10)
station = localstation.Station(os.path.join(folder, "station"), media, name="Package Test Radio")
print(station.url, flush=True)
signal.signal(signal.SIGTERM, lambda *_: (station.close(), sys.exit(0)))
while True:
    time.sleep(1)
PY
station_pid=$!
for _ in $(seq 100); do [ -s "$scratch/station.url" ] && break; sleep 0.3; done
url=$(cat "$scratch/station.url")

as_user() {
  chroot --userspec=nobody:nogroup "$chroot" env -i HOME=/tmp/home PATH=/usr/bin:/bin \
    LANG=C.UTF-8 SDL_AUDIODRIVER=dummy "$@"
}
chroot "$chroot" sh -c 'mkdir -p /tmp/home && chown nobody:nogroup /tmp/home'
echo "== as nobody in the chroot"
as_user kestrova --version
as_user kestrova-cli --languages
as_user kestrova-cli --plugins
as_user kestrova-cli --seconds 5 "$url" | tee "$scratch/play.log"
grep -q "Package Test Radio" "$scratch/play.log"
# The desktop program with its window on Qt's offscreen platform; SIGTERM
# ends it as the Exit command does.
as_user timeout --preserve-status -s TERM 8 env QT_QPA_PLATFORM=offscreen kestrova "$url"
echo "the desktop program exited with $?"
as_user sh -c 'ls -l $HOME/.config/kestrova'
as_user sh -c "grep -c '$url' \$HOME/.config/kestrova/kestrova.xml"
echo "== package test passed"
