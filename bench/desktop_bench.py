#!/usr/bin/env python3
"""Whole-process figures of the desktop program, against kestrova-cli where
there is a peer, in one run:

  start    time from starting the program to its main window shown (Qt's
           offscreen platform; the program prints a line when the window is
           first shown while KESTROVA_REPORT_READY is set), against kestrova-cli
           reaching the same point (the core up and its first log line
           printed); median of runs, no station played
  cpu      user+sys seconds of playing the local icecast2 station for
           --seconds with the peak meter on, kestrova (offscreen, SDL's dummy
           output) against kestrova-cli (SDL's dummy output), once with a
           steady tone and once with a tone whose level keeps moving
  station-start
           CPU that the running kestrova spends on starting a station, as a
           listener's desktop starts one: the MPRIS OpenUri call on a private
           session bus, until the player's PlaybackStatus "Playing" signal
           (watched with dbus-monitor, the player is never polled). The
           program runs offscreen with SDL's dummy output, a private HOME and
           XDG_CONFIG_HOME and default settings, and its presets are either
           1,000 stations in 25 groups as a presets update writes them
           (--presets updated) or the shipped presets.bundled.xml (--presets
           bundled); kestrova-cli --presets checks which file is read. Between
           starts the player is stopped and left to rest; the starts alternate
           between two local icecast2 stations. Per start: user+sys of the
           process (/proc/PID/stat, 10 ms steps), the UI thread's own CPU
           (schedstat, in ns) and the wall time (icecast2 holds each new
           listener about 280 ms); and the CPU again once the UI thread has
           also run what the start queued for it after "Playing" (two
           property reads over the bus, each answered on the UI thread after
           the events queued before it). The "Playing" signal goes out ahead
           of the refresh queued on reaching Playing, so the first figures
           catch that refresh only now and then: compare the second ones.
           Median, mean, quartiles and range. With --against DIR a second
           build runs beside the first, and the two programs' starts take
           turns, so that a before/after comparison sees the same load on
           the machine.

Usage: bench/desktop_bench.py [--bin DIR] [--measure start|cpu|station-start ...]
                              [--seconds 60] [--start-runs 7]
                              [--starts 15] [--warmup 2] [--presets updated|bundled]
                              [--against DIR]
Without --measure every measure runs."""

import argparse
import gzip
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import localstation  # noqa: E402
import sessionbus  # noqa: E402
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


def measure_start(desktop, cli, config, env, runs):
    starts = {"kestrova": [], "kestrova-cli": []}
    for _ in range(runs):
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


def measure_cpu(desktop, cli, folder, config, env, seconds):
    secs = str(int(seconds)) if seconds == int(seconds) else str(seconds)
    # A steady tone lets the meter rest once its bars settle; a tone with a
    # 3 Hz tremolo moves them on nearly every tick, as music does.
    for label, shaping in (("steady tone", []),
                           ("tone with tremolo", ["-af", "tremolo=f=3:d=0.9"])):
        media = localstation.make_tone(folder, label.replace(" ", "-") + ".mp3",
                                       shaping + ["-c:a", "libmp3lame", "-b:a", "128k"])
        station = localstation.Station(folder, media)
        try:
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
        finally:
            station.close()


# ---------------------------------------------------------------------------
# station-start

TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu_ms(pid):
    """user+sys of the whole process, threads that ended included (10 ms steps)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / TICKS


def ui_thread_cpu_ms(pid):
    """Time on a CPU of the main (UI) thread alone, to the nanosecond."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e6


def wait_quiet(pid, window=0.3, limit=10.0):
    """Waits until the process spends no CPU for `window` seconds; False when
    it never rests within `limit`."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        before = process_cpu_ms(pid)
        time.sleep(window)
        if process_cpu_ms(pid) == before:
            return True
    return False


def write_updated_presets(path, groups=25, per_group=40):
    """Presets as a presets update leaves them: a Group per directory folder
    (top stations, popular tags, countries), 40 stations each with the
    resolved and the entered address. The addresses are never contacted."""
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
             '<Presets version="Kestrova Radio Presets">']
    number = 0
    for group in range(groups):
        lines.append(f'   <Group title="Folder {group + 1:02d}">')
        for _ in range(per_group):
            number += 1
            lines.append(f'      <Station title="Bench Station {number:04d} FM" '
                         f'url="http://127.0.0.1:9/home/{number}" '
                         f'stationuuid="00000000-0000-4000-8000-{number:012d}">')
            lines.append(f'         <Source>http://127.0.0.1:9/live/{number}.mp3</Source>')
            lines.append(f'         <Source>http://127.0.0.1:9/listen/{number}.pls</Source>')
            lines.append('      </Station>')
        lines.append('   </Group>')
    lines.append('</Presets>')
    with gzip.open(path, "wt", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return number


def count_presets(cli, env):
    """The stations kestrova-cli finds in the presets with the same settings
    folder: the check that the desktop program loads the intended file."""
    listed = subprocess.run([cli, "--presets"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=60, check=True).stdout
    return sum(1 for line in listed.splitlines()
               if line.strip() and "://" not in line and not line.rstrip().endswith("/"))


def spread(values, unit="ms"):
    values = sorted(values)
    quartiles = statistics.quantiles(values, n=4) if len(values) >= 2 else values * 3
    # The mean too: the process's figure moves in 10 ms steps, and the mean
    # of many starts sees what a median of steps hides.
    return (f"median {statistics.median(values):6.1f} {unit}   "
            f"mean {statistics.mean(values):6.1f}   "
            f"quartiles {quartiles[0]:.1f}-{quartiles[2]:.1f}   "
            f"range {values[0]:.1f}-{values[-1]:.1f}")


class StartSession:
    """One running kestrova on a private session bus, with a private HOME and
    XDG_CONFIG_HOME, default settings and the chosen presets."""

    def __init__(self, bin_folder, folder, presets):
        self.bin_folder = bin_folder
        self.bus = self.watch = self.player = None
        desktop = os.path.join(bin_folder, "kestrova")
        cli = os.path.join(bin_folder, "kestrova-cli")
        home = os.path.join(folder, "home")
        config_home = os.path.join(home, ".config")
        config = os.path.join(config_home, "kestrova")
        write_settings(config)
        for marker in ("kestrova.xml", "portable"):
            if os.path.exists(os.path.join(bin_folder, marker)):
                sys.exit(f"{bin_folder} holds {marker}: the program would keep its files there")
        if presets == "updated":
            expected = write_updated_presets(os.path.join(config, "presets.xml.gz"))
            self.presets = f"{expected} stations in 25 groups, as a presets update writes them"
        else:
            bundled = os.path.normpath(os.path.join(bin_folder, os.pardir, "share", "kestrova",
                                                    "presets.bundled.xml"))
            if not os.path.exists(bundled):
                sys.exit(f"{bundled} not found: build the kestrova_bundled_presets target")
            with open(bundled, encoding="utf-8") as f:
                expected = f.read().count("<Station ")
            self.presets = "the shipped presets.bundled.xml"
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                              "KESTROVA_REPORT_READY")}
        env.update(HOME=home, XDG_CONFIG_HOME=config_home, XDG_RUNTIME_DIR=runtime,
                   QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy")
        self.found = count_presets(cli, env)
        if self.found != expected:
            sys.exit(f"{desktop} finds {self.found} presets, not the {expected} meant")

        log_path = os.path.join(folder, "kestrova.log")
        try:
            self.bus = sessionbus.PrivateBus()
            self.watch = sessionbus.StatusWatch(self.bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            with open(log_path, "w") as log:
                self.player = subprocess.Popen([desktop], env=env, stdin=subprocess.DEVNULL,
                                               stdout=log, stderr=subprocess.STDOUT)
            localstation.wait_for(lambda: self.player.poll() is not None
                                  or self.bus.has_owner(sessionbus.MPRIS_NAME),
                                  30, f"{desktop} to register its MPRIS service")
            if self.player.poll() is not None:
                with open(log_path) as log:
                    raise RuntimeError(f"{desktop} ended at start (exit "
                                       f"{self.player.returncode}); its output:\n{log.read()}")
        except BaseException:
            self.close()
            raise
        self.pid = self.player.pid
        self.restless = 0 if wait_quiet(self.pid) else 1

    def _call(self, method, *args):
        self.bus.call(sessionbus.MPRIS_NAME, sessionbus.MPRIS_PATH, method, *args)

    def _drain(self):
        # The bus serves a property read on the UI thread after the events
        # queued there before it; two in turn also take in what those events
        # queued themselves.
        for _ in range(2):
            self._call("org.freedesktop.DBus.Properties.Get",
                       f"string:{sessionbus.PLAYER_INTERFACE}", "string:PlaybackStatus")

    def start(self, url):
        """Plays `url`, stops again and lets the program rest; answers (process
        CPU ms to "Playing", UI thread CPU ms to "Playing", wall ms, process
        CPU ms to drained, UI thread CPU ms to drained, dbus-monitor's lag ms)."""
        pid = self.pid
        self.watch.drain()
        cpu0, ui0 = process_cpu_ms(pid), ui_thread_cpu_ms(pid)
        sent = time.monotonic()
        self._call(f"{sessionbus.PLAYER_INTERFACE}.OpenUri", f"string:{url}")
        playing, lag = self.watch.wait_for("Playing", 30)
        cpu1, ui1 = process_cpu_ms(pid), ui_thread_cpu_ms(pid)
        self._drain()
        cpu2, ui2 = process_cpu_ms(pid), ui_thread_cpu_ms(pid)
        self._call(f"{sessionbus.PLAYER_INTERFACE}.Stop")
        self.watch.wait_for("Stopped", 30)
        self._drain()
        if not wait_quiet(pid):
            self.restless += 1
        return (cpu1 - cpu0, ui1 - ui0, (playing - sent) * 1000.0, cpu2 - cpu0, ui2 - ui0,
                lag * 1000.0)

    def close(self):
        if self.player is not None and self.player.poll() is None:
            try:
                self._call("org.mpris.MediaPlayer2.Quit")
                self.player.wait(15)
            except (RuntimeError, subprocess.TimeoutExpired):
                pass
        localstation.stop(self.player)
        if self.watch is not None:
            self.watch.close()
        if self.bus is not None:
            self.bus.close()


def report_starts(session, rows, warmup):
    columns = list(zip(*rows))
    print(f"\n{os.path.join(session.bin_folder, 'kestrova')}: {len(rows)} starts alternating two "
          f"local icecast2 stations (after {warmup} not counted), presets: {session.presets} "
          f"(kestrova-cli --presets lists {session.found})")
    print("  from the OpenUri call to PlaybackStatus \"Playing\":")
    print(f"    CPU, whole process   {spread(columns[0])}")
    print(f"    CPU, UI thread       {spread(columns[1])}")
    print(f"    wall                 {spread(columns[2])}")
    print("  and until the UI thread has also run what the start queued after \"Playing\" "
          "(the refresh on reaching Playing):")
    print(f"    CPU, whole process   {spread(columns[3])}")
    print(f"    CPU, UI thread       {spread(columns[4])}")
    print("  per start (process ms to Playing / to drained, UI thread ms to drained, wall ms): "
          + ", ".join(f"{r[0]:.0f}/{r[3]:.0f}/{r[4]:.1f}/{r[2]:.0f}" for r in rows))
    if max(columns[5]) > 5:
        print(f"  note: dbus-monitor's line came up to {max(columns[5]):.1f} ms after its stamp")
    if session.restless:
        print(f"  note: {session.restless} times kestrova did not rest for 0.3 s within 10 s "
              "before a start")


def measure_station_start(bin_folders, folder, starts, warmup, presets):
    """Station starts in kestrova (one program, or two builds whose starts
    interleave so that both see the same load on the machine)."""
    print("Station start in kestrova (offscreen, SDL's dummy output, MPRIS OpenUri on a "
          "private session bus)")
    stations = []
    sessions = []
    try:
        for frequency in (440, 660):
            # Each icecast2 with a folder of its own for its settings and logs.
            own = os.path.join(folder, f"station-{frequency}")
            os.makedirs(own)
            media = localstation.make_tone(own, "tone.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"],
                                           frequency=frequency)
            stations.append(localstation.Station(own, media, mount=f"/tone{frequency}.mp3",
                                                 name=f"Tone {frequency}"))
        for number, bin_folder in enumerate(bin_folders):
            sessions.append(StartSession(bin_folder, os.path.join(folder, f"program-{number}"),
                                         presets))
        rows = [[] for _ in sessions]
        for index in range(warmup + starts):
            url = stations[index % 2].url
            for session, own_rows in zip(sessions, rows):
                row = session.start(url)
                if index >= warmup:
                    own_rows.append(row)
        for session, own_rows in zip(sessions, rows):
            report_starts(session, own_rows, warmup)
        if len(sessions) == 2:
            ui_first, ui_second = (statistics.median(r[4] for r in own) for own in rows)
            all_first, all_second = (statistics.mean(r[3] for r in own) for own in rows)
            print(f"\nCPU to drained, the second program / the first: UI thread (medians) "
                  f"{ui_second / ui_first:.2f}, whole process (means) "
                  f"{all_second / all_first:.2f}")
    finally:
        for session in sessions:
            session.close()
        for station in stations:
            station.close()


MEASURES = ("start", "cpu", "station-start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-release", "bin"))
    parser.add_argument("--measure", action="append", choices=MEASURES,
                        help="run only this measure (may be given more than once; "
                             "default: all)")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--start-runs", type=int, default=7)
    parser.add_argument("--starts", type=int, default=15)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--presets", choices=("updated", "bundled"), default="updated")
    parser.add_argument("--against", metavar="DIR",
                        help="station-start only: a second build's bin folder, whose starts "
                             "interleave with those of --bin")
    options = parser.parse_args()
    measures = options.measure or list(MEASURES)
    desktop = os.path.join(options.bin, "kestrova")
    cli = os.path.join(options.bin, "kestrova-cli")
    programs = [desktop, cli]
    if options.against:
        programs += [os.path.join(options.against, "kestrova"),
                     os.path.join(options.against, "kestrova-cli")]
    for program in programs:
        if not os.path.exists(program):
            sys.exit(f"{program} not found: build with scripts/build.sh build-release first")

    folder = localstation.scratch()
    try:
        config = os.path.join(folder, "config")
        write_settings(config)
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="offscreen",
                   KESTROVA_REPORT_READY="1")
        if "start" in measures:
            measure_start(desktop, cli, config, env, options.start_runs)
        if "cpu" in measures:
            measure_cpu(desktop, cli, folder, config, env, options.seconds)
        if "station-start" in measures:
            print()
            bin_folders = [options.bin] + ([options.against] if options.against else [])
            measure_station_start(bin_folders, os.path.join(folder, "station-start"),
                                  options.starts, options.warmup, options.presets)
    finally:
        localstation.remove(folder)


if __name__ == "__main__":
    main()
