#!/usr/bin/env python3
"""The soak test: kestrova-cli --record against the fault server cycling
through every fault, for minutes.

It must not crash or hang, keep its memory bounded, reconnect after each
dropped connection, record only whole MP3 frames of what was sent, and leave
a good "kestrova.xml". Builds nothing: it runs the cli of an existing build
folder. Prints a summary and exits 0 when every check passed, 1 otherwise.

Usage: soak_test.py [--minutes M] [--build DIR] [--cycle-seconds S] [--keep]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "tests", "tools", "fault_server.py")
MEDIA_SECONDS = 10
# Past the hard deadline the cli is taken to hang.
DEADLINE_SLACK = 120
RSS_LIMIT = 1.10


class Failures:
    def __init__(self):
        self.items = []

    def check(self, ok, text):
        if not ok:
            self.items.append(text)
        return ok


# --- processes ---------------------------------------------------------------

def stop_process(process, grace=10.0):
    """Ends a process we started, by its PID: SIGTERM, then SIGKILL."""
    if process is None or process.poll() is not None:
        return
    try:
        os.kill(process.pid, signal.SIGTERM)
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait()
    except ProcessLookupError:
        pass


def make_media(path):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i",
                    "sine=frequency=1000:duration=%d:sample_rate=44100" % MEDIA_SECONDS,
                    "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
                    "-write_xing", "0", "-f", "mp3", path], check=True, timeout=120)
    with open(path, "rb") as f:
        return f.read()


class ServerLog:
    """The fault server's lines, each with the monotonic time it arrived."""

    def __init__(self, stream, copy_path):
        self.lines = []
        self.lock = threading.Lock()
        self.copy = open(copy_path, "w")
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            now = time.monotonic()
            with self.lock:
                self.lines.append((now, line))
            self.copy.write("%.3f %s\n" % (now, line))
            self.copy.flush()

    def snapshot(self):
        with self.lock:
            return list(self.lines)


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


# --- MP3 frames --------------------------------------------------------------

BITRATES = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0)
RATES = (44100, 48000, 32000, 0)


def frame_length(data, at):
    """The length of the MPEG-1 Layer III frame whose header is at `at`, or 0."""
    if at + 4 > len(data) or data[at] != 0xFF or (data[at + 1] & 0xFE) != 0xFA:
        return 0
    bitrate = BITRATES[data[at + 2] >> 4]
    rate = RATES[(data[at + 2] >> 2) & 3]
    if bitrate == 0 or rate == 0:
        return 0
    return 144000 * bitrate // rate + ((data[at + 2] >> 1) & 1)


def media_frames(media):
    frames = set()
    at = 0
    while at < len(media):
        n = frame_length(media, at)
        if n == 0 or at + n > len(media):
            sys.exit("soak: the media is not whole MP3 frames at byte %d" % at)
        frames.add(media[at:at + n])
        at += n
    return frames


def is_stretch(data, media):
    """Whether data is a run of bytes of the media sent again and again."""
    if not data:
        return True
    doubled = media + media
    probe = data[:min(len(data), 2048)]
    looped = media * (len(data) // len(media) + 2)
    at = doubled.find(probe)
    while 0 <= at < len(media):
        if looped[at:at + len(data)] == data:
            return True
        at = doubled.find(probe, at + 1)
    return False


def frame_walk(data, frames):
    """Walks the frames of a recorded file: (problem, cut at start, cut at end).

    The recorder keeps the stream byte for byte, so a file may begin with the
    tail of a frame and end with the head of one, where a title change or a
    lost connection cut it; every frame between must be a frame of the media.
    """
    start = 0
    while start < len(data) and start <= 1441:
        n = frame_length(data, start)
        if n and (start + n >= len(data) or frame_length(data, start + n)):
            break
        start += 1
    if start > 1441 or start >= len(data):
        return "no frame in the first 1441 bytes", False, False
    at = start
    count = 0
    while at < len(data):
        n = frame_length(data, at)
        if n == 0 and len(data) - at < 4:
            return "", start > 0, True  # a header cut in two
        if n == 0:
            return "no frame header at byte %d after %d frames" % (at, count), False, False
        if at + n > len(data):
            return "", start > 0, True
        if data[at:at + n] not in frames:
            return "frame %d at byte %d is not a frame of the media" % (count, at), False, False
        at += n
        count += 1
    return "", start > 0, False


def file_problem(data, media, frames):
    """Empty when data is a valid stretch of what was sent; otherwise why not.
    Also whether it was cut inside a frame at its start and at its end, and
    whether it is a fragment: shorter than a frame, with no whole one, as
    when the connection ended just after a title change."""
    problem, cut_start, cut_end = frame_walk(data, frames)
    if problem and len(data) < 1441 and frame_length(data, 0) == 0:
        if is_stretch(data, media):
            return "", True, True, True
        return "a fragment that is no stretch of the stream", False, False, True
    if not problem and not is_stretch(data, media):
        problem = "whole frames, but not one unbroken stretch of the stream"
    return problem, cut_start, cut_end, False


# --- the run -----------------------------------------------------------------

def write_settings(config_dir, recordings):
    os.makedirs(config_dir, exist_ok=True)
    with open(os.path.join(config_dir, "kestrova.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Kestrova><Recording>'
                '<Path type="string">%s</Path></Recording></Kestrova>\n' % escape(recordings))


def start_server(scratch, media_path, byte_rate, cycle_seconds):
    port_file = os.path.join(scratch, "server.port")
    server = subprocess.Popen([sys.executable, SERVER, "--media", media_path,
                               "--byte-rate", str(byte_rate), "--cycle", str(cycle_seconds),
                               "--port-file", port_file],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    log = ServerLog(server.stdout, os.path.join(scratch, "server.log"))
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and server.poll() is None:
        try:
            with open(port_file) as f:
                return server, log, int(f.read())
        except (OSError, ValueError):
            time.sleep(0.05)
    stop_process(server)
    sys.exit("soak: the fault server did not start")


def windows(seconds):
    """The two windows whose RSS peaks are compared, and whether scaled.

    Minutes 5-10 and the last five; a run shorter than ten minutes keeps
    the proportions of a 30-minute run (a sixth to a third, the last sixth).
    """
    if seconds >= 600:
        return (300.0, 600.0), (seconds - 300.0, float(seconds)), False
    return (seconds / 6.0, seconds / 3.0), (seconds * 5.0 / 6.0, float(seconds)), True


def peak(samples, window):
    values = [kib for at, kib in samples if window[0] <= at <= window[1]]
    return max(values) if values else None


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--cycle-seconds", type=float, default=8,
                        help="how long a connection lasts at most")
    parser.add_argument("--sample-seconds", type=float, default=2)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()

    cli_path = os.path.join(os.path.abspath(args.build), "bin", "kestrova-cli")
    if not os.access(cli_path, os.X_OK):
        sys.exit("soak: no %s (build it first)" % cli_path)
    seconds = max(1, int(round(args.minutes * 60)))
    scratch = tempfile.mkdtemp(prefix="kestrova-soak-")
    failures = Failures()
    server = cli = None
    try:
        media_path = os.path.join(scratch, "tone.mp3")
        media = make_media(media_path)
        frames = media_frames(media)
        byte_rate = len(media) // MEDIA_SECONDS
        server, server_log, port = start_server(scratch, media_path, byte_rate,
                                                args.cycle_seconds)
        config_dir = os.path.join(scratch, "config")
        recordings = os.path.join(scratch, "rec")
        os.makedirs(recordings)
        write_settings(config_dir, recordings)
        url = "http://127.0.0.1:%d/cycle/live.mp3" % port

        cli_log_path = os.path.join(scratch, "cli.log")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        print("soak: %s for %d s against %s (scratch %s)" % (cli_path, seconds, url, scratch),
              flush=True)
        with open(cli_log_path, "wb") as cli_log:
            started = time.monotonic()
            started_wall = time.time()
            cli = subprocess.Popen([cli_path, "--config-dir", config_dir, "--record",
                                    "--seconds", str(seconds), url],
                                   stdout=cli_log, stderr=subprocess.STDOUT, env=env,
                                   stdin=subprocess.DEVNULL)
            samples = []
            deadline = started + seconds + DEADLINE_SLACK
            hung = False
            while cli.poll() is None:
                now = time.monotonic()
                if now > deadline:
                    hung = True
                    stop_process(cli)
                    break
                kib = rss_kib(cli.pid)
                if kib is not None:
                    samples.append((now - started, kib))
                time.sleep(min(args.sample_seconds, max(0.05, deadline - now)))
            ended = time.monotonic()
            ended_wall = time.time()
        stop_process(server)
        server = None
        with open(cli_log_path, "rb") as f:
            cli_text = f.read().decode("utf-8", "replace")

        # No crash, no hang.
        code = cli.returncode
        print("exit: code %d after %.0f s (deadline %d s)%s"
              % (code, ended - started, seconds + DEADLINE_SLACK, ", HUNG: killed" if hung else ""))
        failures.check(not hung, "the cli hung and was killed")
        failures.check(code == 0, "exit code %d" % code)

        # Memory.
        early, late, scaled = windows(seconds)
        early_peak, late_peak = peak(samples, early), peak(samples, late)
        if early_peak and late_peak:
            ratio = late_peak / early_peak
            print("rss: peak %d KiB in %.0f-%.0f s, peak %d KiB in %.0f-%.0f s, ratio %.3f "
                  "(limit %.2f, %d samples)%s"
                  % (early_peak, early[0], early[1], late_peak, late[0], late[1], ratio,
                     RSS_LIMIT, len(samples),
                     "; windows scaled from minutes 5-10 and 25-30 of a 30-minute run"
                     if scaled else ""))
            failures.check(ratio <= RSS_LIMIT, "RSS grew by a factor %.3f" % ratio)
            # The curve behind the two peaks: growth shows as a slope.
            step = max(60.0, seconds / 30.0)
            marks = []
            at = 0.0
            while at < seconds:
                top = peak(samples, (at, at + step))
                if top:
                    marks.append(str(top))
                at += step
            print("rss: peak KiB per %.0f s: %s" % (step, " ".join(marks)))
        else:
            print("rss: too few samples (%d)" % len(samples))
            failures.check(False, "no RSS samples in both windows")

        # Reconnection: every connection the server ended was followed by a
        # new one, unless the run was ending anyway.
        lines = server_log.snapshot()
        opened = {}
        closed = {}
        for at, line in lines:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "connection":
                opened[int(parts[1])] = (at, parts[2])
            elif len(parts) >= 4 and parts[0] == "closed":
                closed[int(parts[1])] = (at, parts[2], int(parts[3]))
        grace = max(60.0, 4 * args.cycle_seconds)
        stop_at = started + seconds
        starts = sorted(at for at, _ in opened.values())
        unanswered = []
        longest_gap = 0.0
        for number, (at, fault, _) in sorted(closed.items()):
            if at > stop_at - grace:
                continue
            later = [s for s in starts if s > opened[number][0]]
            gap = (min(later) - at) if later else None
            if gap is None or gap > grace:
                unanswered.append("%d (%s)" % (number, fault))
            elif gap > longest_gap:
                longest_gap = gap
        by_fault = {}
        for _, fault in opened.values():
            by_fault[fault] = by_fault.get(fault, 0) + 1
        cli_lines = cli_text.splitlines()
        connecting = sum(1 for line in cli_lines if "Connecting to " in line)
        lost = sum(1 for line in cli_lines if "Connection lost.." in line)
        reconnecting = sum(1 for line in cli_lines if "Trying to reconnect.." in line
                           or "Reconnecting from scratch" in line)
        gave_up = sum(1 for line in cli_lines if "All sources failed, giving up!" in line)
        print("connections: %d at the server (%s); cli log: %d \"Connecting to\", "
              "%d \"Connection lost..\", %d reconnect lines, %d give-ups; longest wait for a "
              "new connection %.1f s"
              % (len(opened), ", ".join("%s %d" % kv for kv in sorted(by_fault.items())),
                 connecting, lost, reconnecting, gave_up, longest_gap))
        failures.check(not unanswered,
                       "no new connection within %.0f s after connection %s"
                       % (grace, ", ".join(unanswered)))
        failures.check(gave_up == 0, "the cli gave up")
        cycled = [f for f in by_fault if f != "ok"]
        failures.check(len(cycled) > 0, "no fault was served")

        # Recordings.
        checked_files = checked_bytes = cut_starts = cut_ends = fragments = 0
        for folder, _, names in os.walk(recordings):
            for name in sorted(names):
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    data = f.read()
                checked_files += 1
                checked_bytes += len(data)
                problem, cut_start, cut_end, fragment = file_problem(data, media, frames)
                cut_starts += cut_start
                cut_ends += cut_end
                fragments += fragment
                failures.check(not problem, "%s: %s" % (os.path.relpath(path, recordings),
                                                        problem))
        print("recordings: %d files, %d bytes checked frame by frame and as unbroken stretches "
              "of the media; %d begin and %d end inside a frame (cut there by a title change "
              "or a lost connection), the rest on frame boundaries; %d shorter than a frame"
              % (checked_files, checked_bytes, cut_starts, cut_ends, fragments))
        failures.check(checked_files > 0, "nothing was recorded")

        # Settings saved at exit.
        settings_path = os.path.join(config_dir, "kestrova.xml")
        try:
            root = ET.parse(settings_path).getroot()
            saved = os.stat(settings_path).st_mtime
            path = root.findtext("Recording/Path")
            at_exit = started_wall + seconds - 1 <= saved <= ended_wall + 1
            print("settings: kestrova.xml parses, root <%s>, saved %.1f s after the start "
                  "(run %.1f s), Recording/Path %s"
                  % (root.tag, saved - started_wall, ended_wall - started_wall,
                     "kept" if path == recordings else "LOST"))
            failures.check(root.tag == "Kestrova", "kestrova.xml's root is <%s>" % root.tag)
            failures.check(at_exit, "kestrova.xml was not saved at exit")
            failures.check(path == recordings, "kestrova.xml lost Recording/Path")
        except (OSError, ET.ParseError) as error:
            print("settings: %s" % error)
            failures.check(False, "kestrova.xml: %s" % error)
    finally:
        stop_process(cli)
        stop_process(server)

    if failures.items:
        print("soak: FAIL")
        for item in failures.items[:40]:
            print("  " + item)
        if len(failures.items) > 40:
            print("  ... and %d more" % (len(failures.items) - 40))
        print("soak: kept %s" % scratch)
        return 1
    print("soak: PASS")
    if args.keep:
        print("soak: kept %s" % scratch)
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
