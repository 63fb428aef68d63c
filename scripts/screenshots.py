#!/usr/bin/env python3
"""Takes the screenshots of the desktop program that the README and the
AppStream data show: the main window playing a local icecast2 station, at
scale factors 1 and 2, on a private X server (Xvfb). Needs xvfb, imagemagick
and x11-utils; everything started here is stopped by its PID.

Usage: scripts/screenshots.py [--bin build-release/bin] [--out docs]
"""

import argparse
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import localstation  # noqa: E402
from desktop_bench import write_settings  # noqa: E402


def window_id(display, title_part):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True).stdout
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "([^"]*)"', line)
        if match and title_part in match.group(2):
            return match.group(1)
    return None


def shoot(program, config, url, display, scale, path):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="xcb",
               QT_SCALE_FACTOR=str(scale))
    process = subprocess.Popen([program, "--config-dir", config, url], env=env,
                               stdin=subprocess.DEVNULL)
    try:
        # Playing, the title shown and the meter moving.
        deadline = time.monotonic() + 20
        found = None
        while time.monotonic() < deadline:
            found = window_id(display, "Morning Tone")
            if found:
                break
            time.sleep(0.2)
        if not found:
            raise RuntimeError("the main window never showed the track")
        time.sleep(1.5)
        # The frame as the X server has it (the device size at a scale factor),
        # cut out of the whole screen.
        info = subprocess.run(["xwininfo", "-id", found], env=env, capture_output=True,
                              text=True).stdout
        geometry = {key: int(value) for key, value in re.findall(
            r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", info)}
        crop = (f"{geometry['Width']}x{geometry['Height']}+{geometry['Absolute upper-left X']}"
                f"+{geometry['Absolute upper-left Y']}")
        subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], env=env,
                       check=True)
    finally:
        localstation.stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-release", "bin"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    options = parser.parse_args()
    program = os.path.join(options.bin, "kestrova")
    folder = localstation.scratch()
    display = ":97"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    station = None
    try:
        time.sleep(1)
        # Loud enough for the meter to show.
        media = localstation.make_tone(folder, "tone.mp3",
                                       ["-af", "volume=5", "-c:a", "libmp3lame", "-b:a", "128k"])
        station = localstation.Station(folder, media, name="Kestrova Test FM")
        station.set_title("Dawn Chorus - Morning Tone")
        for scale, name in ((1, "screenshot-main.png"), (2, "screenshot-main@2x.png")):
            # A folder each, so the window starts centred on the screen.
            config = os.path.join(folder, f"config-{scale}")
            write_settings(config)
            shoot(program, config, station.url, display, scale, os.path.join(options.out, name))
    finally:
        if station is not None:
            station.close()
        localstation.stop(xvfb)
        localstation.remove(folder)


if __name__ == "__main__":
    main()
