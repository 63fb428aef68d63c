#!/usr/bin/env python3
"""A hostile station for tests, on 127.0.0.1 only.

It serves an MP3 stream the way the other test stations do ("ICY 200 OK",
icy-* headers, an ICY metadata block after every --metaint audio bytes, the
media sent again and again at its byte rate after a lead of --lead seconds),
and misbehaves in the way a connection asks for. The fault of a connection is
the first part of its path ("/drop/live.mp3" drops); a path that names no
fault gets --fault (default "ok"). "--fault refuse" binds the port but never
listens, so that every connection is refused.

Faults:
  ok                the stream as it should be
  refuse            the connection is reset as soon as the request is read
  silent            accepts, reads the request, never answers
  stall             the head and some audio, then nothing, connection kept
  drop              the head and some audio, then the connection closes
  garbage           the head of an MP3 stream, then random bytes
  big-meta          every metadata block at the largest size, 4080 bytes
  bad-meta          malformed metadata blocks: no quotes, NULs, bytes that
                    are no text, an unterminated title
  titles            a new title every 100 ms
  trickle           the head, then one byte of the stream a second
  redirect-loop     302 to itself, again and again
  endless-playlist  a PLS playlist whose body never ends
  huge-length       the stream without ICY, announced as a file of 2^63-1 bytes

Usage: fault_server.py --media FILE [--byte-rate N] [--fault NAME]
                       [--port-file PATH] [--port N] [--metaint N]
                       [--cycle SECONDS]
The port goes to --port-file (written once listening) and to standard
output. SIGTERM ends the server.
"""

import argparse
import os
import random
import signal
import socket
import sys
import threading
import time

FAULTS = (
    "ok", "refuse", "silent", "stall", "drop", "garbage", "big-meta", "bad-meta",
    "titles", "trickle", "redirect-loop", "endless-playlist", "huge-length",
)

STATION_NAME = "Kestrova Fault Station"

CYCLE = "cycle"


class Schedule:
    """The faults that "cycle" connections get in turn, "ok" between them."""

    def __init__(self):
        self.order = [f for fault in FAULTS if fault != "ok" for f in ("ok", fault)]
        self.next = 0
        self.connections = 0
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            fault = self.order[self.next]
            self.next = (self.next + 1) % len(self.order)
            return fault

    def number(self):
        with self.lock:
            self.connections += 1
            return self.connections


def log_line(text):
    # One write per line: the connection threads print at the same time.
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Stream:
    """The MP3 media at its byte rate, cut into ICY blocks."""

    def __init__(self, media, byte_rate, metaint, lead):
        self.media = media
        self.byte_rate = byte_rate
        self.metaint = metaint
        self.lead = lead


def head():
    return ("ICY 200 OK\r\n"
            "icy-name: " + STATION_NAME + "\r\n"
            "icy-genre: Test\r\n"
            "icy-br: 128\r\n"
            "icy-metaint: %d\r\n"
            "Content-Type: audio/mpeg\r\n\r\n")


def metadata_block(text):
    """A length byte and the text, NUL-padded to a multiple of 16."""
    data = text if isinstance(text, bytes) else text.encode("utf-8")
    data = data[:255 * 16]
    data += b"\0" * (-len(data) % 16)
    return bytes([len(data) // 16]) + data


def bad_metadata(n):
    choices = (
        b"StreamTitle=Unquoted title;",
        b"StreamTitle='Unterminated",
        b"StreamTitle='With\0NUL';",
        b"StreamTitle='" + bytes(range(0x80, 0x100)) + b"';",
        b";;;=='';StreamUrl=",
        b"\xff\xfe\x00S\x00t",
    )
    return metadata_block(choices[n % len(choices)])


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data and b"\n\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data.decode("latin-1")


def path_of(request):
    line = request.split("\n", 1)[0].split()
    return line[1] if len(line) >= 2 else "/"


class Listener:
    """Sends the stream of one connection with the fault it asked for."""

    def __init__(self, conn, stream, fault, path):
        self.conn = conn
        self.stream = stream
        self.fault = fault
        self.path = path
        self.sent = 0          # audio bytes sent
        self.blocks = 0        # metadata blocks sent
        self.title_at = 0.0    # when the title last changed
        self.title_count = 0
        self.start = time.monotonic()

    def send(self, data):
        self.conn.sendall(data)

    def loop_path(self):
        first, _, rest = self.path.lstrip("/").partition("/")
        if first == CYCLE:
            return "/redirect-loop/" + rest
        return self.path

    def playlist_entry(self):
        # In a cycle the entry leads back to the cycle, should the player
        # ever read a cut-off body as a playlist.
        if self.path.lstrip("/").split("/", 1)[0] == CYCLE:
            port = self.conn.getsockname()[1]
            return b"http://127.0.0.1:%d/cycle/live.mp3" % port
        return b"http://127.0.0.1:9/none.mp3"

    def next_metadata(self):
        self.blocks += 1
        if self.fault == "big-meta":
            return metadata_block("StreamTitle='%s';" % ("Long title " * 400)[:4060])
        if self.fault == "bad-meta":
            return bad_metadata(self.blocks)
        if self.fault == "titles":
            now = time.monotonic()
            if now - self.title_at >= 0.1 or self.blocks == 1:
                self.title_at = now
                self.title_count += 1
                return metadata_block("StreamTitle='Title %d';" % self.title_count)
            return b"\0"
        if self.blocks == 1:
            return metadata_block("StreamTitle='Fault Station Tone';")
        return b"\0"

    def audio(self, n):
        """The next n bytes of the media (garbage for that fault)."""
        if self.fault == "garbage":
            return random.randbytes(n)
        media = self.stream.media
        at = self.sent % len(media)
        out = media[at:at + n]
        while len(out) < n:
            out += media[:n - len(out)]
        return out

    def body(self, limit_seconds=None, rate=None):
        """Sends the body in time with the byte rate; limit_seconds of audio at most."""
        rate = rate or self.stream.byte_rate
        metaint = self.stream.metaint
        lead = self.stream.lead * self.stream.byte_rate
        until_meta = metaint
        while True:
            if limit_seconds is not None and self.sent >= limit_seconds * self.stream.byte_rate:
                return
            due = lead + (time.monotonic() - self.start) * rate
            if self.sent >= due:
                time.sleep(min(0.02, max(0.0, (self.sent - due + 1) / rate)))
                continue
            n = min(until_meta, int(due - self.sent) + 1, 4096)
            if self.fault == "trickle":
                n = 1
            self.send(self.audio(n))
            self.sent += n
            until_meta -= n
            if until_meta == 0:
                self.send(self.next_metadata())
                until_meta = metaint

    def serve(self):
        f = self.fault
        s = self.stream
        if f == "refuse":
            # A reset rather than a close: what a port that refuses gives.
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            return
        if f == "silent":
            while self.conn.recv(4096):
                pass
            return
        if f == "redirect-loop":
            # Named, so that a cycle's loop stays a loop.
            self.send(("HTTP/1.0 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n"
                       % self.loop_path()).encode())
            return
        if f == "endless-playlist":
            self.send(b"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n"
                      b"[playlist]\nNumberOfEntries=1\nFile1=" + self.playlist_entry() + b"\n")
            line = b"; " + b"x" * 70 + b"\n"
            while True:
                self.send(line * 64)
                time.sleep(0.01)
        if f == "titles":
            # A metadata block every 100 ms, so that each can carry a new title.
            s = self.stream = Stream(s.media, s.byte_rate, max(16, s.byte_rate // 10), s.lead)
        if f == "huge-length":
            # No icy-* headers: a plain answer with a length is read as a file.
            self.send(b"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n"
                      b"Content-Length: 9223372036854775807\r\nConnection: close\r\n\r\n")
            self.stream = Stream(s.media, s.byte_rate, 1 << 62, s.lead)
            self.body()
            return
        self.send((head() % s.metaint).encode())
        if f == "trickle":
            self.start = time.monotonic()
            self.stream = Stream(s.media, s.byte_rate, s.metaint, 0)
            self.body(rate=1)
            return
        if f == "stall":
            self.body(limit_seconds=s.lead + 2)
            while self.conn.recv(4096):
                pass
            return
        if f == "drop":
            self.body(limit_seconds=s.lead + 2)
            return
        self.body()


def end_later(conn, seconds, done):
    """Shuts the connection down after seconds unless done is set first."""
    def run():
        if not done.wait(seconds):
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    threading.Thread(target=run, daemon=True).start()


def serve_connection(conn, stream, default_fault, schedule, cycle_seconds):
    done = threading.Event()
    number = None
    fault = None
    listener = None
    try:
        conn.settimeout(None)
        if cycle_seconds is not None:
            end_later(conn, cycle_seconds, done)
        request = read_request(conn)
        if request is None:
            return
        path = path_of(request)
        first = path.lstrip("/").split("/", 1)[0].split("?", 1)[0]
        if first == CYCLE and schedule is not None:
            fault = schedule.take()
        else:
            fault = first if first in FAULTS else default_fault
        if schedule is not None:
            number = schedule.number()
            log_line("connection %d %s" % (number, fault))
        listener = Listener(conn, stream, fault, path)
        listener.serve()
    except OSError:
        pass  # the listener left, or the cycle ended the connection
    finally:
        done.set()
        conn.close()
        if number is not None:
            log_line("closed %d %s %d" % (number, fault, listener.sent if listener else 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--media", required=True, help="MP3 frames to send again and again")
    parser.add_argument("--byte-rate", type=int, default=16000, help="bytes a second (128 kbit/s)")
    parser.add_argument("--fault", default="ok", choices=FAULTS,
                        help="the fault of a connection whose path names none")
    parser.add_argument("--port", type=int, default=0, help="0: one the system picks")
    parser.add_argument("--port-file", help="written with the port once listening")
    parser.add_argument("--metaint", type=int, default=8192)
    parser.add_argument("--lead", type=float, default=1.0,
                        help="seconds of audio sent at once to a new listener")
    parser.add_argument("--cycle", type=float, metavar="SECONDS",
                        help='serve "/cycle/..." with each fault in turn, every connection'
                             " ended after SECONDS")
    args = parser.parse_args()
    schedule = Schedule() if args.cycle is not None else None

    with open(args.media, "rb") as f:
        media = f.read()
    if not media:
        sys.exit("fault_server: empty media")
    stream = Stream(media, args.byte_rate, args.metaint, args.lead)

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    port = server.getsockname()[1]
    if args.fault != "refuse":
        server.listen(16)
    if args.port_file:
        with open(args.port_file + ".part", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".part", args.port_file)
    print("fault_server: 127.0.0.1:%d fault %s" % (port, args.fault), flush=True)
    if args.fault == "refuse":
        signal.pause()
        return
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve_connection,
                         args=(conn, stream, args.fault, schedule, args.cycle),
                         daemon=True).start()


if __name__ == "__main__":
    main()
