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
  peers    the desktop program beside the desktop players a listener might
           run instead, in a real X session: Xvfb with openbox, a private
           session bus and a private PulseAudio whose one null sink every
           player plays to, each program with a HOME and XDG folders of its
           own. kestrova (xcb, peak meter on, and again with it off),
           kestrova-cli, goodvibes, audacious (its default interface, and its
           Qt interface with the VU meter turned on), qmmp (its skinned main
           window with the analyser), VLC's Qt interface (as nobody, since it
           refuses root) and mpv (its window and on-screen controls), each
           on two local icecast2 stations: a steady tone, and pink noise with
           a tone whose level jumps every quarter second, as music moves a
           meter. Each program's first start is not measured (a listener has
           run it before). Each run waits until the sink's monitor carries
           sound (a player that never plays is reported, not measured), lets
           it settle, then takes --seconds of the player's process tree's CPU,
           the X server's and the sound server's over the same window, and
           its peak memory; --rounds rounds, each program once in every
           round. Medians per program, and kestrova's ratios to goodvibes and
           its memory against the smallest peer. Programs not installed are
           skipped; --peers chooses some. A screenshot of each program's
           first measured run is kept.

Usage: bench/desktop_bench.py [--bin DIR] [--measure start|cpu|station-start|peers ...]
                              [--seconds 60] [--start-runs 7]
                              [--starts 15] [--warmup 2] [--presets updated|bundled]
                              [--against DIR] [--rounds 3] [--settle 5]
                              [--peers kestrova,goodvibes,...]
Without --measure every measure but peers runs (it takes over an hour and
needs the desktop players installed)."""

import argparse
import gzip
import os
import pwd
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import localstation  # noqa: E402
import sessionbus  # noqa: E402
from playback_bench import peak_rss_mib, run_for  # noqa: E402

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


def write_settings(config, log_window=False, peak_meter=True):
    """A settings file that asks no first-start questions (and, when asked,
    shows the log window at start or turns the peak meter off)."""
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
                  + ('' if peak_meter else
                     '   <PeakMeter>\n      <Enabled type="bool">false</Enabled>\n'
                     '   </PeakMeter>\n')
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


# ---------------------------------------------------------------------------
# peers

PEER_SINK = "bench_peers"

# Audacious 4.2's Qt window as it saves it once the VU meter is turned on,
# with the meter's floating dock moved below the main window (it comes up
# half hidden behind it) and made 640x160.
AUDACIOUS_QT_LAYOUT = (
    "[General]\n"
    "geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\x3!"
    "\\0\\0\\x2\\f\\0\\0\\0\\x1\\0\\0\\0\\x14\\0\\0\\x3 \\0\\0\\x2\\a\\0\\0\\0\\0\\0\\0\\0\\0"
    "\\x5\\0\\0\\0\\0\\x1\\0\\0\\0\\x14\\0\\0\\x3 \\0\\0\\x2\\a)\n"
    "windowState=@ByteArray(\\0\\0\\0\\xff\\0\\0\\0\\0\\xfd\\0\\0\\0\\x1\\0\\0\\0\\0\\0\\0\\0"
    "\\0\\0\\0\\0\\0\\xfc\\x2\\0\\0\\0\\x1\\xfb\\0\\0\\0\\x14\\0v\\0u\\0m\\0\\x65\\0t\\0\\x65"
    "\\0r\\0-\\0q\\0t\\x3\\0\\0\\0\\x64\\0\\0\\x2\\x58\\0\\0\\x2\\x80\\0\\0\\0\\xa0\\0\\0\\x3 "
    "\\0\\0\\x1\\xa0\\0\\0\\0\\x4\\0\\0\\0\\x4\\0\\0\\0\\b\\0\\0\\0\\b\\xfc\\0\\0\\0\\x1\\0\\0"
    "\\0\\x2\\0\\0\\0\\x1\\0\\0\\0\\x16\\0M\\0\\x61\\0i\\0n\\0T\\0o\\0o\\0l\\0\\x42\\0\\x61\\0r"
    "\\x1\\0\\0\\0\\0\\xff\\xff\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n")


def make_music(folder, name, seconds=120):
    """Pink noise and a 220 Hz tone whose level jumps on every quarter second
    and wobbles at 5 Hz in between: level meters move nearly all the time,
    as with music."""
    path = os.path.join(folder, name)
    level = "2*(0.1+0.9*abs(sin(floor(t*4)*12.9898)))*(0.55+0.45*sin(2*PI*5*t))"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-filter_complex",
                    f"anoisesrc=d={seconds}:c=pink:a=0.3:r=44100[n];"
                    f"sine=f=220:d={seconds}:r=44100[t];"
                    f"[n][t]amix=inputs=2,volume=eval=frame:volume='{level}',"
                    "aformat=channel_layouts=stereo",
                    "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", path],
                   check=True, timeout=120)
    return path


def stat_fields(pid):
    """/proc/PID/stat after the command name, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def cpu_ticks(pid, children=False):
    """user+sys of a process (with children=True also that of its children
    it has waited for)."""
    fields = stat_fields(pid)
    if fields is None:
        return 0
    used = int(fields[11]) + int(fields[12])
    return used + (int(fields[13]) + int(fields[14]) if children else 0)


def process_tree(root):
    """The process and all its descendants as {pid: start time}."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields is not None:
                parents[int(entry)] = (int(fields[1]), int(fields[19]))
    tree = {}
    todo = [root]
    while todo:
        pid = todo.pop()
        if pid in parents and pid not in tree:
            tree[pid] = parents[pid][1]
            todo.extend(child for child, (parent, _) in parents.items() if parent == pid)
    return tree


def tree_cpu_ticks(root):
    # Children that ended and were waited for show in their parent's figure.
    return sum(cpu_ticks(pid, children=True) for pid in process_tree(root))


def tree_peak_rss_mib(root):
    return sum(peak_rss_mib(pid, 0.0) for pid in process_tree(root))


def stop_within(process, seconds):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_tree(process, seconds=10):
    """SIGTERM, a bounded wait, SIGKILL; then whatever it left behind, each
    by its PID and only while it is still the same process."""
    left = process_tree(process.pid)
    stop_within(process, seconds)
    for pid, started in left.items():
        fields = stat_fields(pid)
        if pid != process.pid and fields is not None and int(fields[19]) == started:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def sound_within(env, seconds):
    """True once the sink's monitor carries a non-silent sample, False when
    none comes within `seconds`."""
    recorder = subprocess.Popen(
        ["parec", "-d", PEER_SINK + ".monitor", "--raw", "--format=s16le", "--rate=44100",
         "--channels=2", "--latency-msec=20"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + seconds
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([recorder.stdout], [], [], min(left, 0.5))
            if not ready:
                continue
            chunk = os.read(recorder.stdout.fileno(), 8192)
            if not chunk:
                return False
            chunk = chunk[:len(chunk) - len(chunk) % 2]
            if any(abs(s) > 200 for s in memoryview(chunk).cast("h")):
                return True
    finally:
        stop_within(recorder, 5)


def give_to(home, user):
    account = pwd.getpwnam(user)
    for folder, _, files in os.walk(home):
        os.chown(folder, account.pw_uid, account.pw_gid)
        for file in files:
            os.chown(os.path.join(folder, file), account.pw_uid, account.pw_gid)


class Desktop:
    """A listener's desktop of our own: Xvfb with openbox, a private session
    bus and a private PulseAudio whose one null sink every player uses."""

    def __init__(self, folder):
        self.folder = folder
        self.x = self.wm = self.bus = self.pulse = None
        self.others_bus = None
        # Screenshots of each program's first measured run, kept after the scratch
        # folder goes.
        self.shots = {}
        self.shot_folder = tempfile.mkdtemp(prefix="kestrova-bench-peers-shots-")
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        read_end, write_end = os.pipe()
        # -ac: VLC runs as another user and must reach the display too.
        self.x = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp", "-ac", "-noreset"],
                                  pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displayfd:
            ready, _, _ = select.select([displayfd], [], [], 20)
            number = displayfd.readline().strip() if ready else ""
        if not number:
            raise RuntimeError("Xvfb did not report a display within 20 s")
        self.display = ":" + number
        self.pulse = localstation.PrivatePulse(self.folder, (PEER_SINK,))
        subprocess.run(["pactl", "set-default-sink", PEER_SINK], env=self.pulse.env,
                       check=True, timeout=10, stdout=subprocess.DEVNULL)
        self.pulse.warm_up(PEER_SINK)
        # Reachable by another user: the socket takes anyone (auth-anonymous),
        # the folder is entered but not listed.
        os.chmod(self.pulse.runtime, 0o711)
        own = self.environment("desktop")
        self.bus = sessionbus.PrivateBus(env=own)
        own["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.wm = subprocess.Popen(["openbox"], env=own, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        if self.wm.poll() is not None:
            raise RuntimeError(f"openbox ended at start (exit {self.wm.returncode})")

    def environment(self, name, user=None):
        """A private HOME and XDG folders for one program, with the display,
        the sound server and (when it is ours) the session bus."""
        home = os.path.join(self.folder, "homes", name)
        config, cache, runtime = (os.path.join(home, part)
                                  for part in (".config", ".cache", "runtime"))
        for path in (config, cache):
            os.makedirs(path, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "DBUS_", "QT_", "SDL_", "KESTROVA_"))
               and key not in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "HOME")}
        env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_CACHE_HOME=cache,
                   XDG_RUNTIME_DIR=runtime, DISPLAY=self.display,
                   PULSE_SERVER=self.pulse.env["PULSE_SERVER"])
        if user is not None:
            give_to(home, user)
            # Another user cannot join our bus: one of its own.
            if self.others_bus is None:
                self.others_bus = sessionbus.PrivateBus(env=env, user=user)
            env["DBUS_SESSION_BUS_ADDRESS"] = self.others_bus.address
        elif self.bus is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        return env

    def screenshot(self, path):
        if shutil.which("import") is None:
            return False
        return subprocess.run(["import", "-display", self.display, "-window", "root", path],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0

    def close(self):
        if self.wm is not None:
            stop_tree(self.wm)
        # The services a bus started on demand end with it.
        for bus in (self.bus, self.others_bus):
            if bus is not None:
                stop_tree(bus.daemon)
        if self.pulse is not None:
            self.pulse.close()
        if self.x is not None:
            stop_tree(self.x)
        if not self.shots:
            os.rmdir(self.shot_folder)


def audacious_with_vu_meter(desktop, env):
    """Turns Audacious's VU meter on in its private settings before every
    run (a run stopped early may save the meter's dock hidden): one short
    headless start writes the plugin registry, where the meter is enabled,
    and the Qt window's layout places the meter's dock in view."""
    folder = os.path.join(env["XDG_CONFIG_HOME"], "audacious")
    registry = os.path.join(folder, "plugin-registry")
    if not os.path.exists(registry):
        first = subprocess.Popen(["audacious", "--headless"], env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(3)
        stop_within(first, 10)
    if not os.path.exists(registry):
        raise RuntimeError("audacious wrote no plugin registry")
    with open(registry) as f:
        lines = f.read().split("\n")
    inside = found = False
    for number, line in enumerate(lines):
        kind = line.split(" ", 1)[0]
        if kind in ("transport", "playlist", "input", "output", "effect", "vis", "general",
                    "iface"):
            inside = line.endswith("/vumeter-qt.so")
        elif inside and line.startswith("enabled "):
            lines[number] = "enabled 1"
            found = True
    if not found:
        raise RuntimeError("audacious's plugin registry lists no vumeter-qt.so")
    with open(registry, "w") as f:
        f.write("\n".join(lines))
    with open(os.path.join(folder, "QtUi.conf"), "w") as f:
        f.write(AUDACIOUS_QT_LAYOUT)


def qmmp_on_pulse(desktop, env):
    # qmmp's default output is ALSA, which has no device here; later runs
    # keep the settings qmmp saved.
    folder = os.path.join(env["HOME"], ".qmmp")
    if not os.path.exists(os.path.join(folder, "qmmprc")):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "qmmprc"), "w") as f:
            f.write("[Output]\ncurrent_plugin=pulse\n")


class Peer:
    """One program to measure: how to start it on a URL, what to prepare in
    its private folders first, which user runs it."""

    def __init__(self, name, args, prepare=None, user=None, env=None, settings=None):
        self.name = name
        self.args = args
        self.program = args[0]
        self.prepare = prepare
        self.user = user
        self.extra_env = env or {}
        self.settings = settings

    def command(self, url, env):
        config = os.path.join(env["XDG_CONFIG_HOME"], "kestrova")
        return [part.replace("{url}", url).replace("{config}", config) for part in self.args]


def peers(bin_folder):
    desktop = os.path.join(bin_folder, "kestrova")
    cli = os.path.join(bin_folder, "kestrova-cli")
    ours = {"QT_QPA_PLATFORM": "xcb", "SDL_AUDIODRIVER": "pulseaudio"}
    vlc_user = "nobody" if os.geteuid() == 0 else None
    return [
        Peer("kestrova", [desktop, "--config-dir", "{config}", "{url}"], env=ours,
             settings=dict(peak_meter=True)),
        Peer("kestrova-nometer", [desktop, "--config-dir", "{config}", "{url}"], env=ours,
             settings=dict(peak_meter=False)),
        Peer("kestrova-cli", [cli, "--config-dir", "{config}", "{url}"], env=ours,
             settings={}),
        Peer("goodvibes", ["goodvibes", "{url}"]),
        Peer("audacious", ["audacious", "{url}"]),
        Peer("audacious-vu", ["audacious", "--qt", "{url}"], prepare=audacious_with_vu_meter),
        Peer("qmmp", ["qmmp", "{url}"], prepare=qmmp_on_pulse),
        # VLC refuses to run as root.
        Peer("vlc", ["vlc", "-I", "qt", "--no-qt-privacy-ask", "{url}"], user=vlc_user),
        Peer("mpv", ["mpv", "--no-config", "--force-window=yes", "{url}"]),
    ]


def run_peer(desktop, peer, url, run_name, seconds, settle, sound_limit=60):
    """One run: start, wait for sound, settle, measure, stop. Answers
    (process, X server, sound server CPU seconds, peak RSS MiB) or raises;
    with seconds None, stops at the first sound and answers None."""
    # One home per program, kept from run to run as a listener's is: only
    # its first run is a first start.
    env = desktop.environment(peer.name, peer.user)
    env.update(peer.extra_env)
    if peer.settings is not None:
        write_settings(os.path.join(env["XDG_CONFIG_HOME"], "kestrova"), **peer.settings)
    if peer.prepare is not None:
        peer.prepare(desktop, env)
    if peer.user is not None:
        # Whatever was written there since belongs to the user too.
        give_to(env["HOME"], peer.user)
    log_path = os.path.join(desktop.folder, f"{run_name}.log")
    with open(log_path, "w") as log:
        process = subprocess.Popen(peer.command(url, env), env=env, user=peer.user,
                                   stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, cwd=env["HOME"])
    try:
        if not sound_within(desktop.pulse.env, sound_limit):
            ended = process.poll()
            with open(log_path, errors="replace") as log:
                said = log.read().strip().splitlines()[-5:]
            raise RuntimeError(("ended (exit %d)" % ended if ended is not None else
                                f"no sound on the sink within {sound_limit} s")
                               + "; the last lines it printed:\n      "
                               + "\n      ".join(said))
        if seconds is None:
            return None
        time.sleep(settle)
        if process.poll() is not None:
            raise RuntimeError(f"ended while settling (exit {process.returncode})")
        x0, pulse0 = cpu_ticks(desktop.x.pid), cpu_ticks(desktop.pulse.process.pid)
        own0 = tree_cpu_ticks(process.pid)
        start = time.monotonic()
        time.sleep(seconds)
        own1 = tree_cpu_ticks(process.pid)
        x1, pulse1 = cpu_ticks(desktop.x.pid), cpu_ticks(desktop.pulse.process.pid)
        window = time.monotonic() - start
        rss = tree_peak_rss_mib(process.pid)
        if process.poll() is not None:
            raise RuntimeError(f"ended while measured (exit {process.returncode})")
        if peer.name not in desktop.shots:
            # Each window as it looked, kept after the run: taken once the
            # figures are read, so it costs the measure nothing.
            shot = os.path.join(desktop.shot_folder, f"{run_name}.png")
            if desktop.screenshot(shot):
                desktop.shots[peer.name] = shot
        per_minute = 60.0 / window / TICKS
        return ((own1 - own0) * per_minute, (x1 - x0) * per_minute,
                (pulse1 - pulse0) * per_minute, rss)
    finally:
        stop_tree(process)


def measure_peers(bin_folder, folder, seconds, rounds, settle, chosen):
    everyone = peers(bin_folder)
    if chosen:
        unknown = set(chosen) - {peer.name for peer in everyone}
        if unknown:
            sys.exit("unknown --peers: " + ", ".join(sorted(unknown))
                     + "; known: " + ", ".join(peer.name for peer in everyone))
        everyone = [peer for peer in everyone if peer.name in chosen]
    programs = []
    for peer in everyone:
        found = peer.program if os.path.isabs(peer.program) else shutil.which(peer.program)
        if found is None or not os.path.exists(found):
            print(f"  {peer.name}: {peer.program} is not installed, skipped", flush=True)
        else:
            programs.append(peer)
    print(f"Desktop players side by side in an X session (Xvfb 1280x1024, openbox), each "
          f"on one PulseAudio null sink: {rounds} round{'s' if rounds != 1 else ''}, "
          f"{settle:g} s to settle after the first sound, then {seconds:g} s measured; "
          "CPU in s per minute", flush=True)
    os.makedirs(folder, exist_ok=True)
    desktop = Desktop(os.path.join(folder, "desktop"))
    stations = []
    try:
        materials = []
        for label, make in (("steady tone", lambda: localstation.make_tone(
                                 folder, "peers-tone.mp3",
                                 ["-c:a", "libmp3lame", "-b:a", "128k"], seconds=120)),
                            ("music-like", lambda: make_music(folder, "peers-music.mp3"))):
            own = os.path.join(folder, "station-" + label.replace(" ", "-"))
            os.makedirs(own)
            stations.append(localstation.Station(own, make()))
            materials.append((label, stations[-1]))
        # A listener has started the program before: its first start (caches
        # built, first-run settings written) is not measured.
        failed = {}
        print("First start of each program (not measured):", flush=True)
        for peer in programs:
            try:
                run_peer(desktop, peer, materials[0][1].url, f"first-{peer.name}", None, 0)
                print(f"  {peer.name:17s} plays", flush=True)
            except RuntimeError as error:
                failed[peer.name] = str(error)
                print(f"  {peer.name:17s} failed: {error}", flush=True)
            finally:
                time.sleep(2)
        for label, station in materials:
            print(f"\n{label}: {station.url}", flush=True)
            figures = {peer.name: [] for peer in programs}
            for round_number in range(1, rounds + 1):
                for peer in programs:
                    if peer.name in failed:
                        continue
                    run_name = f"{label.replace(' ', '-')}-{peer.name}-{round_number}"
                    try:
                        row = run_peer(desktop, peer, station.url, run_name, seconds, settle)
                    except RuntimeError as error:
                        failed[peer.name] = str(error)
                        print(f"  round {round_number} {peer.name:17s} failed: {error}",
                              flush=True)
                        continue
                    finally:
                        time.sleep(2)
                    figures[peer.name].append(row)
                    print(f"  round {round_number} {peer.name:17s} process {row[0]:6.2f}   "
                          f"X {row[1]:6.2f}   pulse {row[2]:6.2f}   peak rss {row[3]:6.1f} MiB",
                          flush=True)
            report_peers(label, figures, failed, seconds)
        if desktop.shots:
            print(f"\nA screenshot of each program's first measured run: {desktop.shot_folder}")
    finally:
        desktop.close()
        for station in stations:
            station.close()


def report_peers(label, figures, failed, seconds):
    print(f"\n{label}, medians of the runs (CPU s per minute of playback):")
    print(f"  {'program':17s} {'process':>8s} {'X server':>9s} {'pulse':>7s} {'sum':>7s} "
          f"{'rss MiB':>8s} runs")
    medians = {}
    for name, rows in figures.items():
        if not rows:
            print(f"  {name:17s} failed: {failed.get(name, 'no run')}")
            continue
        own, x, pulse, rss = (statistics.median(column) for column in zip(*rows))
        medians[name] = (own, own + x + pulse, rss)
        print(f"  {name:17s} {own:8.2f} {x:9.2f} {pulse:7.2f} {own + x + pulse:7.2f} "
              f"{rss:8.1f} {len(rows)}", flush=True)

    def ratio(a, b, index):
        if a in medians and b in medians and medians[b][index] > 0:
            return f"{medians[a][index] / medians[b][index]:.2f}x"
        return "-"

    for ours in ("kestrova", "kestrova-nometer"):
        print(f"  {ours} / goodvibes: process {ratio(ours, 'goodvibes', 0)}, "
              f"with X and sound servers {ratio(ours, 'goodvibes', 1)}")
    others = {name: values for name, values in medians.items()
              if not name.startswith("kestrova")}
    if "kestrova" in medians and others:
        smallest = min(others, key=lambda name: others[name][2])
        print(f"  peak memory, kestrova / the smallest peer ({smallest}): "
              f"{medians['kestrova'][2] / others[smallest][2]:.2f}x "
              f"({medians['kestrova'][2]:.1f} / {others[smallest][2]:.1f} MiB)")


MEASURES = ("start", "cpu", "station-start", "peers")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-release", "bin"))
    parser.add_argument("--measure", action="append", choices=MEASURES,
                        help="run only this measure (may be given more than once; "
                             "default: all but peers)")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--start-runs", type=int, default=7)
    parser.add_argument("--starts", type=int, default=15)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--presets", choices=("updated", "bundled"), default="updated")
    parser.add_argument("--against", metavar="DIR",
                        help="station-start only: a second build's bin folder, whose starts "
                             "interleave with those of --bin")
    parser.add_argument("--rounds", type=int, default=3, help="peers only")
    parser.add_argument("--settle", type=float, default=5,
                        help="peers only: seconds from the first sound to the measure")
    parser.add_argument("--peers", help="peers only: a comma list of the programs to run "
                                        "(default: all)")
    options = parser.parse_args()
    measures = options.measure or [m for m in MEASURES if m != "peers"]
    desktop = os.path.join(options.bin, "kestrova")
    cli = os.path.join(options.bin, "kestrova-cli")
    programs = [desktop, cli]
    if options.against:
        programs += [os.path.join(options.against, "kestrova"),
                     os.path.join(options.against, "kestrova-cli")]
    for program in programs:
        if not os.path.exists(program):
            sys.exit(f"{program} not found: build with scripts/build.sh build-release first")
    if set(measures) - {"start"}:
        # The programs load their audio module from ../lib/kestrova beside
        # their folder; without it they cannot play.
        for folder in [options.bin] + ([options.against] if options.against else []):
            module = os.path.join(folder, os.pardir, "lib", "kestrova", "libkestrova-audio.so")
            if not os.path.exists(module):
                sys.exit(f"{os.path.normpath(module)} not found: the programs in {folder} "
                         "cannot play without their audio module")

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
        if "peers" in measures:
            print()
            chosen = [name.strip() for name in (options.peers or "").split(",") if name.strip()]
            measure_peers(options.bin, os.path.join(folder, "peers"), options.seconds,
                          options.rounds, options.settle, chosen)
    finally:
        localstation.remove(folder)


if __name__ == "__main__":
    main()
