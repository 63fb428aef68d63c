#!/usr/bin/env python3
"""Takes the screenshots of the desktop program that the README and the
AppStream data show, on a private X server (Xvfb) against a local icecast2
station: the main window playing, at scale factors 1 and 2; the Favorites
menu opened; the log window after a few titles; each page of the
preferences; the Find Station dialog with the hits of the fake station
directory (tests/support/fake_radio_browser.py). Needs xvfb, imagemagick,
x11-utils and xdotool; everything started here is stopped by its PID.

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


def geometry(display, window):
    info = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True).stdout
    values = {key: int(value) for key, value in re.findall(
        r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", info)}
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
            values["Height"])


def capture(display, box, path):
    x, y, width, height = box
    subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                    path], env=dict(os.environ, DISPLAY=display), check=True)


def wait_for_window(display, title_part, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = window_id(display, title_part)
        if found:
            return found
        time.sleep(0.2)
    raise RuntimeError(f"no window titled like {title_part!r}")


def start(program, config, url, display, scale):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="xcb",
               QT_SCALE_FACTOR=str(scale))
    return subprocess.Popen([program, "--config-dir", config, url], env=env,
                            stdin=subprocess.DEVNULL)


def press(display, window, *keys):
    """Gives `window` the keyboard and presses `keys` one after the other."""
    env = dict(os.environ, DISPLAY=display)
    # No window manager: the window gets the keyboard by xdotool's focus.
    subprocess.run(["xdotool", "windowfocus", "--sync", str(int(window, 16))], env=env)
    subprocess.run(["xdotool", "key", *keys], env=env, check=True)


def open_favorites_menu(display):
    """Waits for the playing main window and opens its Favorites menu."""
    found = wait_for_window(display, "Morning Tone")
    time.sleep(0.5)
    press(display, found, "alt+a")
    time.sleep(0.5)
    return found


def shoot_main(program, config, url, display, scale, path):
    process = start(program, config, url, display, scale)
    try:
        # Playing, the title shown and the meter moving.
        found = wait_for_window(display, "Morning Tone")
        time.sleep(1.5)
        capture(display, geometry(display, found), path)
    finally:
        localstation.stop(process)


def shoot_favorites(program, config, url, display, path, scale=1):
    process = start(program, config, url, display, scale)
    try:
        found = open_favorites_menu(display)
        time.sleep(0.5)
        capture(display, geometry(display, found), path)
    finally:
        localstation.stop(process)


def suffix(scale):
    return "" if scale == 1 else f"@{scale}x"


PREFERENCE_PAGES = ("general", "more", "recording", "encoding", "advanced")


def shoot_preferences(program, config, url, display, out, scale=1):
    process = start(program, config, url, display, scale)
    try:
        # Alt+S is the Stop button's: open Favorites, step left to
        # Settings and take its last item, Preferences.
        found = open_favorites_menu(display)
        press(display, found, "Left", "Up", "Return")
        sheet = wait_for_window(display, "Kestrova Preferences")
        time.sleep(0.5)
        for page in PREFERENCE_PAGES:
            capture(display, geometry(display, sheet),
                    os.path.join(out, f"screenshot-prefs-{page}{suffix(scale)}.png"))
            # The tabs take Ctrl+Tab from any control of a page.
            press(display, sheet, "ctrl+Tab")
            time.sleep(0.5)
        press(display, sheet, "Escape")
    finally:
        localstation.stop(process)


def shoot_about(program, config, url, display, path, scale=1):
    process = start(program, config, url, display, scale)
    try:
        # From Favorites three menus right to Help, whose last item is About.
        found = open_favorites_menu(display)
        press(display, found, "Right", "Right", "Right", "Up", "Return")
        box = wait_for_window(display, "About Kestrova Radio")
        time.sleep(0.5)
        capture(display, geometry(display, box), path)
        press(display, box, "Escape")
    finally:
        localstation.stop(process)


def start_directory(folder, station_url):
    """The fake station directory on 127.0.0.1: its process and base address."""
    port_file = os.path.join(folder, "directory-port")
    process = subprocess.Popen(
        [sys.executable, os.path.join(ROOT, "tests", "support", "fake_radio_browser.py"),
         "--port-file", port_file, "--station", station_url],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    localstation.wait_for(lambda: os.path.exists(port_file), 20, "the fake directory")
    with open(port_file, encoding="utf-8") as port:
        return process, "http://127.0.0.1:" + port.read().strip()


def use_directory(config, base):
    """Points "Directory/Server" of the settings write_settings made at base."""
    path = os.path.join(config, "kestrova.xml")
    with open(path, encoding="utf-8") as settings:
        text = settings.read()
    text = text.replace("</Kestrova>", '   <Directory>\n      <Server type="string">' + base +
                        "</Server>\n   </Directory>\n</Kestrova>")
    with open(path, "w", encoding="utf-8") as settings:
        settings.write(text)


def shoot_find_station(program, config, url, display, path, scale=1):
    process = start(program, config, url, display, scale)
    try:
        # The second item of the Favorites menu; the name field has the
        # keyboard when the dialog opens.
        found = open_favorites_menu(display)
        press(display, found, "Down", "Return")
        dialog = wait_for_window(display, "Find Station")
        time.sleep(1)
        press(display, dialog, "r", "a", "d", "i", "o", "Return")
        time.sleep(1.5)
        capture(display, geometry(display, dialog), path)
        press(display, dialog, "Escape")
    finally:
        localstation.stop(process)


def shoot_log(program, config, url, display, station, path):
    process = start(program, config, url, display, 1)
    try:
        wait_for_window(display, "Morning Tone")
        for title in ("Night Owls - Slow Hours", "Dawn Chorus - Morning Tone"):
            time.sleep(2.5)
            station.set_title(title)
        time.sleep(2.5)
        capture(display, geometry(display, wait_for_window(display, "Log Window")), path)
    finally:
        localstation.stop(process)


FAVORITES = """<?xml version="1.0" encoding="UTF-8"?>
<Kestrova><Station title="Kestrova Test FM"><Source>{url}</Source></Station>
<Station title="-"/>
<Group title="Jazz"><Station title="Late Night Jazz"><Source>http://127.0.0.1:9/jazz</Source></Station></Group>
<Group title="News"><Station title="City News"><Source>http://127.0.0.1:9/news</Source></Station></Group>
<Station title="Classic Rock &amp; Blues"><Source>http://127.0.0.1:9/rock</Source></Station>
</Kestrova>
"""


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
            shoot_main(program, config, station.url, display, scale,
                       os.path.join(options.out, name))
        for scale in (1, 2):
            config = os.path.join(folder, f"config-favorites-{scale}")
            write_settings(config)
            with open(os.path.join(config, "favorites.xml"), "w", encoding="utf-8") as out:
                out.write(FAVORITES.format(url=station.url))
            shoot_favorites(program, config, station.url, display,
                            os.path.join(options.out, f"screenshot-favorites{suffix(scale)}.png"),
                            scale)
        for scale in (1, 2):
            config = os.path.join(folder, f"config-prefs-{scale}")
            write_settings(config)
            shoot_preferences(program, config, station.url, display, options.out, scale)
            config = os.path.join(folder, f"config-about-{scale}")
            write_settings(config)
            shoot_about(program, config, station.url, display,
                        os.path.join(options.out, f"screenshot-about{suffix(scale)}.png"), scale)
        directory, base = start_directory(folder, station.url)
        try:
            for scale in (1, 2):
                config = os.path.join(folder, f"config-find-{scale}")
                write_settings(config)
                use_directory(config, base)
                shoot_find_station(
                    program, config, station.url, display,
                    os.path.join(options.out, f"screenshot-find-station{suffix(scale)}.png"), scale)
        finally:
            localstation.stop(directory)
        config = os.path.join(folder, "config-log")
        write_settings(config, log_window=True)
        shoot_log(program, config, station.url, display, station,
                  os.path.join(options.out, "screenshot-log.png"))
    finally:
        if station is not None:
            station.close()
        localstation.stop(xvfb)
        localstation.remove(folder)


if __name__ == "__main__":
    main()
