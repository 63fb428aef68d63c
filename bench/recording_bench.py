#!/usr/bin/env python3
"""CPU (user+sys) of recording a local MP3 station for --seconds:

  kestrova-cli --record      against the same program only playing (target:
                             at most 1.1 times) and against streamripper
                             recording the same station (target: below it);
                             beside them the decode floor (the ffmpeg program
                             decoding the stream to null), which a player
                             pays and a program that only saves bytes does not

For --record the CPU of the recorder's own thread (the one that writes
the files, named "kestrova-rec") is shown beside the whole process.

Each configuration runs --runs times, interleaved so that a change in the
machine's load reaches all of them alike; medians and ratios are printed.

Usage: bench/recording_bench.py [--cli PATH] [--seconds 60] [--runs 3]
streamripper is installed with apt when missing.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import localstation  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def ensure_streamripper():
    if shutil.which("streamripper") is None:
        prefix = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(prefix + ["apt-get", "install", "-y", "--no-install-recommends",
                                 "streamripper"],
                       check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


THREAD_TICKS = os.sysconf("SC_CLK_TCK")


def thread_cpu(pid, name):
    """User+sys seconds so far of the process's threads called `name`."""
    total = 0.0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        if comm == name:
            fields = stat[stat.rindex(")") + 2:].split()
            total += (int(fields[11]) + int(fields[12])) / THREAD_TICKS
    return total


def run_for(args, seconds, env=None, thread=None):
    """Runs a process that stops by itself after `seconds` (stopped with
    SIGTERM 30 s later if it has not) and answers its user+sys seconds; with
    `thread`, also the last seen CPU of its threads of that name."""
    process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + seconds + 30
    seen = 0.0
    # Reaped only through wait4, so that its resource usage is not lost.
    while time.monotonic() < deadline:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            process.returncode = status
            cpu = usage.ru_utime + usage.ru_stime
            return (cpu, seen) if thread else cpu
        if thread:
            now = thread_cpu(process.pid, thread)
            seen = now if now is not None else seen
        time.sleep(0.05)
    process.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(process.pid, 0)
    process.returncode = 0
    cpu = usage.ru_utime + usage.ru_stime
    return (cpu, seen) if thread else cpu


def folder_bytes(folder):
    total = 0
    for base, _, files in os.walk(folder):
        total += sum(os.path.getsize(os.path.join(base, name)) for name in files)
    return total


def write_settings(config, recordings):
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "kestrova.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Kestrova><Recording>'
                f'<Path type="string">{recordings}</Path>'
                '</Recording></Kestrova>\n')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.path.join(ROOT, "build-release", "bin", "kestrova-cli"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    if not os.path.exists(options.cli):
        sys.exit(f"{options.cli} not found: build with scripts/build.sh build-release first")
    ensure_streamripper()

    folder = localstation.scratch()
    station = None
    try:
        media = localstation.make_tone(folder, "tone.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"])
        station = localstation.Station(folder, media)
        url = station.url
        seconds = options.seconds
        secs = str(int(seconds)) if seconds == int(seconds) else str(seconds)
        dummy = dict(os.environ, SDL_AUDIODRIVER="dummy")
        recorder_cpus = []
        play_config = os.path.join(folder, "config-play")
        os.makedirs(play_config, exist_ok=True)

        def ours_recording(run):
            recordings = os.path.join(folder, f"kestrova-rec-{run}")
            config = os.path.join(folder, f"config-rec-{run}")
            write_settings(config, recordings)
            cpu, recorder = run_for([options.cli, "--config-dir", config, "--seconds", secs,
                                     "--record", url], seconds, dummy, thread="kestrova-rec")
            recorder_cpus.append(recorder)
            return cpu, folder_bytes(recordings) if os.path.isdir(recordings) else 0

        def ours_playing(_):
            return run_for([options.cli, "--config-dir", play_config, "--seconds", secs, url],
                           seconds, dummy), 0

        def streamripper(run):
            recordings = os.path.join(folder, f"streamripper-{run}")
            os.makedirs(recordings, exist_ok=True)
            cpu = run_for(["streamripper", url, "-d", recordings, "-l", secs, "--quiet"],
                          seconds)
            return cpu, folder_bytes(recordings)

        def decode_floor(_):
            # What any player spends at least: reading and decoding the
            # stream, with nothing played and nothing saved.
            return run_for(["ffmpeg", "-v", "error", "-nostdin", "-i", url, "-t", secs,
                            "-f", "null", "-"], seconds), 0

        configurations = [("kestrova-cli --record", ours_recording),
                          ("kestrova-cli (playing only)", ours_playing),
                          ("streamripper", streamripper),
                          ("ffmpeg decode floor", decode_floor)]
        cpus = {name: [] for name, _ in configurations}
        written = {name: [] for name, _ in configurations}
        for run in range(options.runs):
            for name, measure in configurations:
                cpu, size = measure(run)
                cpus[name].append(cpu)
                written[name].append(size)
                extra = f"   wrote {size / 1024:8.1f} KiB" if size else ""
                print(f"  run {run + 1}  {name:28s} cpu {cpu:7.3f} s{extra}", flush=True)

        medians = {name: statistics.median(values) for name, values in cpus.items()}
        print(f"\nCPU for {secs} s (user+sys seconds, median of {options.runs} runs):")
        for name, value in medians.items():
            print(f"  {name:28s} {value:7.3f}")
        print(f"  {'  of which recorder thread':28s} {statistics.median(recorder_cpus):7.3f}")
        ours = medians["kestrova-cli --record"]
        print("\nRatios:")
        print(f"  --record / playing only     {ours / medians['kestrova-cli (playing only)']:6.2f}x"
              "   (target <= 1.10x)")
        print(f"  --record / streamripper     {ours / medians['streamripper']:6.2f}x"
              "   (target < 1.00x)")
        print(f"  --record / decode floor     {ours / medians['ffmpeg decode floor']:6.2f}x")
        print(f"  decode floor / streamripper "
              f"{medians['ffmpeg decode floor'] / medians['streamripper']:6.2f}x")
    finally:
        if station is not None:
            station.close()
        localstation.remove(folder)


if __name__ == "__main__":
    main()
