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

  codecs   per codec (MP3, Ogg Vorbis, Ogg Opus, AAC-LC) a station of its
           own, played --codec-seconds by kestrova-cli, cvlc and mpv: CPU and
           peak memory, with kestrova-cli's ratio to each peer. HE-AAC is left
           out: Debian's ffmpeg has no HE-AAC encoder (libfdk_aac is non-free).
           KESTROVA_FFMPEG_CODECS=all in the environment makes kestrova-cli
           decode every codec through FFmpeg, for comparison.

Usage: bench/playback_bench.py [--cli PATH] [--seconds 60] [--start-runs 5]
                               [--codec-seconds 20] [--only-codecs | --skip-codecs]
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


def peak_rss_mib(pid, seen):
    """The process's own peak resident memory so far (VmHWM), at least seen."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return max(seen, int(line.split()[1]) / 1024.0)
    except OSError:
        pass
    return seen


def run_for(args, seconds, env=None, own_stop=False, user=None):
    """Runs a process for `seconds` (or until it exits by itself when it stops
    on its own) and answers (user+sys seconds, peak RSS in MiB)."""
    # The process is our own child even when it runs as another user, so
    # that wait4 reports its own resource usage. Its peak memory is read from
    # /proc instead: wait4's ru_maxrss also counts the memory of this Python
    # process that the child had before its exec.
    process = subprocess.Popen(args, env=env, user=user, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + seconds + (30 if own_stop else 0)
    peak = 0.0
    # Reaped only through wait4, so that its resource usage is not lost.
    while time.monotonic() < deadline:
        peak = peak_rss_mib(process.pid, peak)
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            process.returncode = status
            return usage.ru_utime + usage.ru_stime, peak
        time.sleep(0.02)
    peak = peak_rss_mib(process.pid, peak)
    process.send_signal(signal.SIGTERM)
    while True:
        peak = peak_rss_mib(process.pid, peak)
        pid, _, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            break
        time.sleep(0.01)
    process.returncode = 0
    return usage.ru_utime + usage.ru_stime, peak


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


# name, file, encoder arguments, muxer, content type
CODECS = [
    ("MP3", "tone.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"], "mp3", "audio/mpeg"),
    ("Ogg Vorbis", "tone.ogg", ["-c:a", "libvorbis", "-q:a", "4"], "ogg", "application/ogg"),
    ("Ogg Opus", "tone.opus", ["-ar", "48000", "-c:a", "libopus", "-b:a", "96k"], "ogg",
     "audio/ogg"),
    ("AAC-LC", "tone.aac", ["-c:a", "aac", "-b:a", "128k", "-f", "adts"], "adts", "audio/aac"),
]


def codec_figures(cli, folder, config, seconds):
    """CPU and peak memory per codec for kestrova-cli, cvlc and mpv."""
    vlc_home = os.path.join(folder, "vlc-home")
    os.makedirs(vlc_home, exist_ok=True)
    shutil.chown(vlc_home, "nobody")
    secs = str(int(seconds)) if seconds == int(seconds) else str(seconds)
    table = []
    for codec, name, args, container, content_type in CODECS:
        media = localstation.make_tone(folder, name, args)
        station = localstation.Station(folder, media, mount="/" + name,
                                       content_type=content_type, container=container)
        try:
            players = [
                ("kestrova-cli", [cli, "--config-dir", config, "--seconds", secs, station.url],
                 dict(os.environ, SDL_AUDIODRIVER="dummy"), True, None),
                ("cvlc", ["cvlc", "--aout=dummy", "--no-video", "--intf=dummy", station.url],
                 {"HOME": vlc_home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}, False,
                 "nobody" if os.geteuid() == 0 else None),
                ("mpv", ["mpv", "--no-config", "--ao=null", "--no-video", "--really-quiet",
                         station.url], None, False, None),
            ]
            figures = {}
            for player, player_args, env, own_stop, user in players:
                figures[player] = run_for(player_args, seconds, env, own_stop, user)
            table.append((codec, figures))
        finally:
            station.close()
        print(f"  {codec:11s} " + "   ".join(
            f"{player} cpu {cpu:6.3f} s rss {rss:6.1f} MiB"
            for player, (cpu, rss) in figures.items()), flush=True)
    print(f"\nPer codec, {secs} s of playback: kestrova-cli's CPU and peak memory as a "
          "ratio to each peer's (below 1: kestrova-cli uses less)")
    print(f"  {'codec':11s} {'cpu/cvlc':>9s} {'cpu/mpv':>9s} {'rss/cvlc':>9s} {'rss/mpv':>9s}")
    for codec, figures in table:
        ours_cpu, ours_rss = figures["kestrova-cli"]
        cells = []
        for what, index in (("cpu", 0), ("rss", 1)):
            for peer in ("cvlc", "mpv"):
                theirs = figures[peer][index]
                ours = ours_cpu if index == 0 else ours_rss
                cells.append(f"{ours / theirs:9.2f}" if theirs > 0 else f"{'-':>9s}")
        print(f"  {codec:11s} " + " ".join(cells))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build-release", "bin", "kestrova-cli"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--start-runs", type=int, default=5)
    parser.add_argument("--skip-cpu", action="store_true")
    parser.add_argument("--codec-seconds", type=float, default=20)
    codecs = parser.add_mutually_exclusive_group()
    codecs.add_argument("--only-codecs", action="store_true")
    codecs.add_argument("--skip-codecs", action="store_true")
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
        if not options.skip_codecs:
            config = os.path.join(folder, "codec-config")
            os.makedirs(config, exist_ok=True)
            codec_figures(options.cli, folder, config, options.codec_seconds)
            if options.only_codecs:
                return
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
