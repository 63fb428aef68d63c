#!/usr/bin/env python3
"""Whole-process figures of the desktop program against kestrova-cli, in one run:

  start    time from starting the program to its main window shown (Qt's
           offscreen platform; the program prints a line when the window is
           first shown while KESTROVA_REPORT_READY is set), against kestrova-cli
           reaching the same point (the core up and its first log line
           printed); median of runs, no station played
  cpu      user+sys seconds of playing the local icecast2 station for
           --seconds with the peak meter on, kestrova (offscreen, SDL's dummy
           output) against kestrova-cli (SDL's dummy output), once with a
           steady tone and once with a tone whose level keeps moving

Usage: bench/desktop_bench.py [--bin DIR] [--seconds 60] [--start-runs 7]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import localstation  # noqa: E402
from playback_bench import run_for  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def time_to_line(args, env, stream, marker, limit=20):
    """Milliseconds from starting `args` until a line containing `marker`
    appears on its stdout or stderr; None when it never does."""
    start = time.monotonic()
    process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if stream == "stdout" else subprocess.DEVNULL,
                               stderr=subprocess.PIPE if stream == "stderr" else subprocess.DEVNULL,
                               text=True)
    pipe = process.stdout if stream == "stdout" else process.stderr
    found = None
    try:
        for line in pipe:
            if marker in line:
                found = (time.monotonic() - start) * 1000.0
                break
            if time.monotonic() - start > limit:
                break
    finally:
        localstation.stop(process)
    return found


def write_settings(config, log_window=False):
    """A settings file that asks no first-start questions (and, when asked,
    shows the log window at start)."""
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "kestrova.xml"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n\n'
                  '<Kestrova target="Kestrova Radio" version="v0.4.4">\n'
                  '   <AutoUpdate>\n'
                  '      <AskOnStartup type="bool">false</AskOnStartup>\n'
                  '      <KestrovaVersion type="bool">false</KestrovaVersion>\n'
                  '      <Presets type="bool">false</Presets>\n'
                  '   </AutoUpdate>\n'
                  '   <General>\n'
                  '      <LanguageSelected type="bool">true</LanguageSelected>\n'
                  '   </General>\n'
                  + ('   <Session>\n      <LogWindow type="bool">true</LogWindow>\n'
                     '   </Session>\n' if log_window else '')
                  + '</Kestrova>\n')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-release", "bin"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--start-runs", type=int, default=7)
    options = parser.parse_args()
    desktop = os.path.join(options.bin, "kestrova")
    cli = os.path.join(options.bin, "kestrova-cli")
    for program in (desktop, cli):
        if not os.path.exists(program):
            sys.exit(f"{program} not found: build with scripts/build.sh build-release first")

    folder = localstation.scratch()
    station = None
    try:
        config = os.path.join(folder, "config")
        write_settings(config)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="offscreen",
                   KESTROVA_REPORT_READY="1")

        starts = {"kestrova": [], "kestrova-cli": []}
        for _ in range(options.start_runs):
            starts["kestrova"].append(time_to_line(
                [desktop, "--config-dir", config], env, "stderr", "window shown"))
            starts["kestrova-cli"].append(time_to_line(
                [cli, "--config-dir", config], env, "stdout", "::"))
        print("Start to the main window shown (kestrova, offscreen) and to the first log "
              "line (kestrova-cli), ms:")
        medians = {}
        for name, values in starts.items():
            seen = [v for v in values if v is not None]
            medians[name] = statistics.median(seen) if seen else None
            shown = ", ".join("none" if v is None else f"{v:.0f}" for v in values)
            median = "never" if medians[name] is None else f"{medians[name]:.0f}"
            print(f"  {name:14s} median {median:>6s}   runs: {shown}")
        if None not in medians.values():
            print(f"  kestrova takes {medians['kestrova'] - medians['kestrova-cli']:.0f} ms more "
                  f"({medians['kestrova'] / medians['kestrova-cli']:.2f}x)")

        seconds = options.seconds
        secs = str(int(seconds)) if seconds == int(seconds) else str(seconds)
        # A steady tone lets the meter rest once its bars settle; a tone with a
        # 3 Hz tremolo moves them on nearly every tick, as music does.
        for label, shaping in (("steady tone", []),
                               ("tone with tremolo", ["-af", "tremolo=f=3:d=0.9"])):
            media = localstation.make_tone(folder, label.replace(" ", "-") + ".mp3",
                                           shaping + ["-c:a", "libmp3lame", "-b:a", "128k"])
            station = localstation.Station(folder, media)
            print(f"\nPlaying the local icecast2 station ({label}) for {secs} s:")
            cpu = {}
            for name, args, own_stop in (
                    ("kestrova", [desktop, "--config-dir", config, station.url], False),
                    ("kestrova-cli", [cli, "--config-dir", config, "--seconds", secs,
                                      station.url], True)):
                used, rss = run_for(args, seconds, env, own_stop)
                cpu[name] = used
                print(f"  {name:14s} cpu {used:7.3f} s   peak rss {rss:7.1f} MiB", flush=True)
            print(f"  CPU with the peak meter on, kestrova / kestrova-cli: "
                  f"{cpu['kestrova'] / cpu['kestrova-cli']:.2f}x")
            station.close()
            station = None
    finally:
        if station is not None:
            station.close()
        localstation.remove(folder)


if __name__ == "__main__":
    main()
