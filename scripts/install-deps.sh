#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: asks
# apt only when something is missing, so a warm machine pays nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
  # libraries
  libexpat1-dev zlib1g-dev libssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsdl2-dev libmp3lame-dev libmpg123-dev qt6-base-dev libxcb1-dev
  libvorbis-dev libogg-dev libopusfile-dev libfaad-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 openssl ffmpeg icecast2 pulseaudio xdg-user-dirs procps
  # the tray and media-control tests: a private session bus, an MPRIS client
  # and an X server for the icon's host
  dbus-daemon playerctl xvfb xauth
  # the desktop session the desktop program's session tests run in: a window
  # manager, a notification server, a panel with a tray host, and the tools
  # that read them (xprop, gdbus, dbus-monitor); imagemagick for screenshots
  openbox dunst lxqt-panel x11-utils libglib2.0-bin dbus-bin imagemagick
  # the install: its checkers and the Debian package's dependency reader
  desktop-file-utils appstream dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
