#!/usr/bin/env python3
"""Whole-process figures for playing a local MP3 station, each beside its peer
in one run:

  cpu      user+sys seconds for --seconds of playback: kestrova-cli (SDL's
           dummy output) against the decode floor (the ffmpeg program decoding
           the same stream to null), mpv (--ao=null) and VLC (cvlc with its
           dummy output, run as nobody since it refuses root)
  memory   peak resident memory of the same runs
  start    time from starting the player to the first audible sample on a
           private PulseAudio null sink, kestrova-cli against mpv, on the
           icecast2 station and on a station of our own that serves its head
           and burst at once (icecast2 holds every listener back for about
           280 ms); beside each, the station's floor: the time a bare socket
           waits for the first byte of audio

Usage: bench/playback_bench.py [--cli PATH] [--seconds 60] [--start-runs 5]
mpv and VLC are installed with apt when missing.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import localstation  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def ensure_peers():
    missing = [p for p, exe in (("mpv", "mpv"), ("vlc-bin", "cvlc"), ("vlc-plugin-base", None))
               if exe is not None and shutil.which(exe) is None]
    if missing:
        prefix = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(prefix + ["apt-get", "install", "-y", "--no-install-recommends",
                                 "mpv", "vlc-bin", "vlc-plugin-base"],
                       check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def run_for(args, seconds, env=None, own_stop=False, user=None):
    """Runs a process for `seconds` (or until it exits by itself when it stops
    on its own) and answers (user+sys seconds, peak RSS in MiB)."""
    # The process is our own child even when it runs as another user, so
    # that wait4 reports its own resource usage.
    process = subprocess.Popen(args, env=env, user=user, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + seconds + (30 if own_stop else 0)
    # Reaped only through wait4, so that its resource usage is not lost.
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            process.returncode = status
            return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0
        time.sleep(0.05)
    process.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


class FirstSound:
    """Watches a sink's monitor and notes when the first non-silent sample arrives."""

    def __init__(self, pulse, sink):
        self.pulse = pulse
        self.sink = sink
        self.heard = None
        self.recorder = subprocess.Popen(
            ["parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=44100",
             "--channels=2", "--latency-msec=5"],
            env=pulse.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._listen, daemon=False)
        self.armed = threading.Event()
        self.thread.start()

    def _listen(self):
        while True:
            chunk = self.recorder.stdout.read(440)  # 2.5 ms of 16-bit stereo
            if not chunk:
                return
            if not self.armed.is_set():
                continue
            samples = memoryview(chunk).cast("h") if len(chunk) % 2 == 0 else []
            if any(abs(s) > 200 for s in samples):
                self.heard = time.monotonic()
                self.armed.clear()

    def close(self):
        localstation.stop(self.recorder)
        self.thread.join()


def time_to_sound(args, env, listener, limit=15):
    listener.heard = None
    time.sleep(0.3)
    listener.armed.set()
    start = time.monotonic()
    process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while listener.heard is None and time.monotonic() - start < limit:
        time.sleep(0.002)
    heard = listener.heard
    localstation.stop(process)
    listener.armed.clear()
    return None if heard is None else (heard - start) * 1000.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build-release", "bin", "kestrova-cli"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--start-runs", type=int, default=5)
    parser.add_argument("--skip-cpu", action="store_true")
    options = parser.parse_args()
    if not os.path.exists(options.cli):
        sys.exit(f"{options.cli} not found: build with scripts/build.sh build-release first")
    ensure_peers()

    folder = localstation.scratch()
    station = None
    direct = None
    pulse = None
    listener = None
    try:
        media = localstation.make_tone(folder, "tone.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"])
        station = localstation.Station(folder, media)
        url = station.url
        config = os.path.join(folder, "config")
        os.makedirs(config, exist_ok=True)
        seconds = options.seconds
        secs = str(int(seconds)) if seconds == int(seconds) else str(seconds)

        if not options.skip_cpu:
            vlc_home = os.path.join(folder, "vlc-home")
            os.makedirs(vlc_home, exist_ok=True)
            shutil.chown(vlc_home, "nobody")
            players = [
                ("kestrova-cli", [options.cli, "--config-dir", config, "--seconds", secs, url],
                 dict(os.environ, SDL_AUDIODRIVER="dummy"), True, None),
                ("ffmpeg decode floor", ["ffmpeg", "-v", "error", "-nostdin", "-i", url, "-t", secs,
                                         "-f", "null", "-"], None, True, None),
                ("mpv --ao=null", ["mpv", "--no-config", "--ao=null", "--no-video",
                                   "--really-quiet", url], None, False, None),
                ("cvlc (nobody)", ["cvlc", "--aout=dummy", "--no-video", "--intf=dummy", url],
                 {"HOME": vlc_home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}, False,
                 "nobody" if os.geteuid() == 0 else None),
            ]
            results = {}
            for name, args, env, own_stop, user in players:
                cpu, rss = run_for(args, seconds, env, own_stop, user)
                results[name] = (cpu, rss)
                print(f"  {name:22s} cpu {cpu:7.3f} s   peak rss {rss:7.1f} MiB", flush=True)
            ours_cpu, ours_rss = results["kestrova-cli"]
            print(f"\nCPU for {secs} s of playback (user+sys), ratio kestrova-cli / peer:")
            for name, (cpu, rss) in results.items():
                if name != "kestrova-cli":
                    print(f"  vs {name:22s} {ours_cpu / cpu:6.2f}x   (peak memory {ours_rss / rss:5.2f}x)")

        direct = localstation.DirectStation(media)
        pulse = localstation.PrivatePulse(folder, ("bench_a",))
        listener = FirstSound(pulse, "bench_a")
        pulse.warm_up("bench_a")
        pulse_env = dict(pulse.env, SDL_AUDIODRIVER="pulseaudio")
        for title, station_url in (("icecast2 station", url), ("direct station", direct.url)):
            starts = {"kestrova-cli": [], "mpv": [], "floor": []}
            for _ in range(options.start_runs):
                starts["floor"].append(localstation.first_audio_byte_ms(station_url))
                starts["kestrova-cli"].append(time_to_sound(
                    [options.cli, "--config-dir", config, station_url], pulse_env, listener))
                starts["mpv"].append(time_to_sound(
                    ["mpv", "--no-config", "--ao=pulse", "--no-video", "--really-quiet",
                     station_url], pulse.env, listener))
            print(f"\nStart to first audible sample on a PulseAudio null sink, {title} "
                  "(ms, median of runs; floor: a bare socket's first audio byte):")
            for name, values in starts.items():
                heard = [v for v in values if v is not None]
                shown = ", ".join("none" if v is None else f"{v:.0f}" for v in values)
                median = f"{statistics.median(heard):.0f}" if heard else "never"
                print(f"  {name:14s} median {median:>6s}   runs: {shown}")
            ours = [v for v in starts["kestrova-cli"] if v is not None]
            theirs = [v for v in starts["mpv"] if v is not None]
            floor = [v for v in starts["floor"] if v is not None]
            if ours and theirs:
                print(f"  ratio kestrova-cli / mpv: "
                      f"{statistics.median(ours) / statistics.median(theirs):.2f}")
            if ours and floor:
                print(f"  kestrova-cli's own share (median minus the floor): "
                      f"{statistics.median(ours) - statistics.median(floor):.0f} ms")
    finally:
        if direct is not None:
            direct.close()
        if listener is not None:
            listener.close()
        if pulse is not None:
            pulse.close()
        if station is not None:
            station.close()
        localstation.remove(folder)


if __name__ == "__main__":
    main()
