#!/usr/bin/env python3
"""Takes the screenshots of the desktop program that the README and the
AppStream data show, on a private X server (Xvfb) against a local icecast2
station: the main window playing, at scale factors 1 and 2; the Favorites
menu opened; the log window after a few titles; each page of the
preferences; the Find Station dialog with the hits of the fake station
directory (tests/support/fake_radio_browser.py). Then the same windows in
each translation and at a large font (one and a half times the default),
named with "-<language>" and "-large". Needs xvfb, imagemagick, x11-utils
and xdotool; everything started here is stopped by its PID.

Usage: scripts/screenshots.py [--bin build-release/bin] [--out docs]
"""

import argparse
import os
import re
import subprocess
import sys
import time
from xml.etree import ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import localstation  # noqa: E402
from desktop_bench import write_settings  # noqa: E402


class Variant:
    """A language and a font size to shoot in; `suffix` goes into the names."""

    def __init__(self, language="english", font_dpi=None, suffix=""):
        self.language = language
        self.font_dpi = font_dpi
        self.suffix = suffix
        root = ElementTree.parse(os.path.join(ROOT, "languages", f"lang.{language}.xml")).getroot()
        self.texts = {}

        def walk(element, path):
            for child in element:
                key = f"{path}/{child.tag}" if path else child.tag
                if child.get("type") == "string":
                    self.texts[key] = child.text or ""
                else:
                    walk(child, key)

        walk(root, "")

    def text(self, key):
        return self.texts[key].replace("&", "")

    def letter(self, key):
        """The access letter of a caption, for Alt and that letter."""
        return self.texts[key][self.texts[key].index("&") + 1].lower()


ENGLISH = Variant()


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


def start(program, config, url, display, scale, variant=ENGLISH):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="xcb",
               QT_SCALE_FACTOR=str(scale))
    if variant.font_dpi:
        env["QT_FONT_DPI"] = str(variant.font_dpi)
    return subprocess.Popen([program, "--config-dir", config, url], env=env,
                            stdin=subprocess.DEVNULL)


def press(display, window, *keys):
    """Gives `window` the keyboard and presses `keys` one after the other."""
    env = dict(os.environ, DISPLAY=display)
    # No window manager: the window gets the keyboard by xdotool's focus.
    subprocess.run(["xdotool", "windowfocus", "--sync", str(int(window, 16))], env=env)
    subprocess.run(["xdotool", "key", *keys], env=env, check=True)


def open_favorites_menu(display, variant=ENGLISH):
    """Waits for the playing main window and opens its Favorites menu."""
    found = wait_for_window(display, "Morning Tone")
    time.sleep(0.5)
    press(display, found, "alt+" + variant.letter("Main/TopMenu/Favorites"))
    time.sleep(0.5)
    return found


def shoot_main(program, config, url, display, scale, path, variant=ENGLISH):
    process = start(program, config, url, display, scale, variant)
    try:
        # Playing, the title shown and the meter moving.
        found = wait_for_window(display, "Morning Tone")
        time.sleep(1.5)
        capture(display, geometry(display, found), path)
    finally:
        localstation.stop(process)


def shoot_favorites(program, config, url, display, path, scale=1, variant=ENGLISH):
    process = start(program, config, url, display, scale, variant)
    try:
        found = open_favorites_menu(display, variant)
        time.sleep(0.5)
        capture(display, geometry(display, found), path)
    finally:
        localstation.stop(process)


def suffix(scale, variant=ENGLISH):
    return variant.suffix + ("" if scale == 1 else f"@{scale}x")


PREFERENCE_PAGES = ("general", "more", "recording", "encoding", "advanced")


def shoot_preferences(program, config, url, display, out, scale=1, variant=ENGLISH):
    process = start(program, config, url, display, scale, variant)
    try:
        found = wait_for_window(display, "Morning Tone")
        time.sleep(0.5)
        press(display, found, "ctrl+comma")
        sheet = wait_for_window(display, variant.text("Preferences/Sheet/Title"))
        time.sleep(0.5)
        for page in PREFERENCE_PAGES:
            capture(display, geometry(display, sheet),
                    os.path.join(out, f"screenshot-prefs-{page}{suffix(scale, variant)}.png"))
            # The tabs take Ctrl+Tab from any control of a page.
            press(display, sheet, "ctrl+Tab")
            time.sleep(0.5)
        press(display, sheet, "Escape")
    finally:
        localstation.stop(process)


def shoot_about(program, config, url, display, path, scale=1, variant=ENGLISH):
    process = start(program, config, url, display, scale, variant)
    try:
        found = wait_for_window(display, "Morning Tone")
        time.sleep(0.5)
        press(display, found, "F1")
        box = wait_for_window(display, variant.text("Dialogs/About/Title"))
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


def shoot_find_station(program, config, url, display, path, scale=1, variant=ENGLISH):
    process = start(program, config, url, display, scale, variant)
    try:
        # The name field has the keyboard when the dialog opens.
        found = wait_for_window(display, "Morning Tone")
        time.sleep(0.5)
        press(display, found, "ctrl+f")
        dialog = wait_for_window(display, variant.text("Dialogs/FindStation/Title"))
        time.sleep(1)
        press(display, dialog, "r", "a", "d", "i", "o", "Return")
        time.sleep(1.5)
        capture(display, geometry(display, dialog), path)
        press(display, dialog, "Escape")
    finally:
        localstation.stop(process)


def shoot_log(program, config, url, display, station, path, variant=ENGLISH):
    process = start(program, config, url, display, 1, variant)
    try:
        wait_for_window(display, "Morning Tone")
        for title in ("Night Owls - Slow Hours", "Dawn Chorus - Morning Tone"):
            time.sleep(2.5)
            station.set_title(title)
        time.sleep(2.5)
        capture(display, geometry(display, wait_for_window(display,
                                                           variant.text("Dialogs/Log/Title"))),
                path)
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


def use_language(config, variant):
    """Sets the language file in the settings write_settings made."""
    path = os.path.join(config, "kestrova.xml")
    with open(path, encoding="utf-8") as settings:
        text = settings.read()
    text = text.replace("   <General>\n", "   <General>\n      <LanguageFile type=\"string\">"
                        f"languages/lang.{variant.language}.xml</LanguageFile>\n")
    with open(path, "w", encoding="utf-8") as settings:
        settings.write(text)


# Each translation at scale factors 1 and 2; English at a large font.
VARIANTS = ((Variant("deutsch", suffix="-deutsch"), (1, 2)),
            (Variant("italiano", suffix="-italiano"), (1, 2)),
            (Variant(font_dpi=144, suffix="-large"), (1,)))


def shoot_variant(program, folder, station, base, display, out, variant, scales):
    def settings(name, scale, **options):
        config = os.path.join(folder, f"config{variant.suffix}-{name}-{scale}")
        write_settings(config, **options)
        use_language(config, variant)
        return config

    for scale in scales:
        shoot_main(program, settings("main", scale), station.url, display, scale,
                   os.path.join(out, f"screenshot-main{suffix(scale, variant)}.png"), variant)
        config = settings("favorites", scale)
        with open(os.path.join(config, "favorites.xml"), "w", encoding="utf-8") as favorites:
            favorites.write(FAVORITES.format(url=station.url))
        shoot_favorites(program, config, station.url, display,
                        os.path.join(out, f"screenshot-favorites{suffix(scale, variant)}.png"),
                        scale, variant)
        shoot_preferences(program, settings("prefs", scale), station.url, display, out, scale,
                          variant)
        shoot_about(program, settings("about", scale), station.url, display,
                    os.path.join(out, f"screenshot-about{suffix(scale, variant)}.png"), scale,
                    variant)
        config = settings("find", scale)
        use_directory(config, base)
        shoot_find_station(program, config, station.url, display,
                           os.path.join(out, f"screenshot-find-station{suffix(scale, variant)}.png"),
                           scale, variant)
    shoot_log(program, settings("log", 1, log_window=True), station.url, display, station,
              os.path.join(out, f"screenshot-log{variant.suffix}.png"), variant)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-release", "bin"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    parser.add_argument("--variants-only", action="store_true",
                        help="only the translations and the large font")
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
        directory, base = start_directory(folder, station.url)
        try:
            variants = VARIANTS if options.variants_only else ((ENGLISH, (1, 2)),) + VARIANTS
            for variant, scales in variants:
                shoot_variant(program, folder, station, base, display, options.out, variant,
                              scales)
        finally:
            localstation.stop(directory)
    finally:
        if station is not None:
            station.close()
        localstation.stop(xvfb)
        localstation.remove(folder)


if __name__ == "__main__":
    main()
