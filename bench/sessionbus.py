"""A private D-Bus session bus for the desktop benches: a dbus-daemon of our
own, method calls through dbus-send, and a watch on the MPRIS player's
PlaybackStatus that listens to its PropertiesChanged signals through
dbus-monitor, so that the player under test is never polled. Every process
started here is stopped by its PID."""

import queue
import re
import select
import subprocess
import threading
import time

import localstation

MPRIS_NAME = "org.mpris.MediaPlayer2.kestrova"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player"


def read_line(pipe, seconds, what):
    """The next line of a child's pipe, waiting at most `seconds`."""
    ready, _, _ = select.select([pipe], [], [], seconds)
    if not ready:
        raise RuntimeError(f"timed out after {seconds} s waiting for {what}")
    line = pipe.readline()
    if not line:
        raise RuntimeError(f"{what}: the process ended without saying it")
    return line.strip()


class PrivateBus:
    """dbus-daemon --session on a socket of its own; `address` goes into the
    DBUS_SESSION_BUS_ADDRESS of the programs that should use it."""

    def __init__(self, env=None, user=None):
        # The services it starts on demand (dconf, gvfs) inherit `env`: a
        # private HOME keeps what they write out of the real one.
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=env, user=user, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        try:
            self.address = read_line(self.daemon.stdout, 10, "dbus-daemon's address")
        except RuntimeError:
            self.close()
            raise

    def call(self, destination, path, method, *args, seconds=10):
        """dbus-send's printed reply; raises when the call fails or takes
        longer than `seconds`."""
        result = subprocess.run(
            ["dbus-send", f"--bus={self.address}", "--print-reply",
             f"--reply-timeout={int(seconds * 1000)}", f"--dest={destination}", path, method,
             *args],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=seconds + 5)
        if result.returncode != 0:
            raise RuntimeError(f"{method} on {destination} failed: {result.stderr.strip()}")
        return result.stdout

    def has_owner(self, name):
        return "boolean true" in self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.NameHasOwner", f"string:{name}")

    def close(self):
        localstation.stop(self.daemon)


class StatusWatch:
    """The MPRIS player's PlaybackStatus changes as (monotonic time, status),
    read from dbus-monitor as they are signalled."""

    VARIANT = re.compile(r'variant\s+string "([^"]*)"')
    STAMP = re.compile(r"time=(\d+\.\d+)")

    def __init__(self, bus):
        self.changes = queue.Queue()
        self.monitor = subprocess.Popen(
            ["dbus-monitor", "--address", bus.address,
             f"type='signal',path='{MPRIS_PATH}',interface='org.freedesktop.DBus.Properties',"
             "member='PropertiesChanged'"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, bufsize=1)
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read)
        self.reader.start()
        if not self.ready.wait(10):
            self.close()
            raise RuntimeError("timed out after 10 s waiting for dbus-monitor to become a monitor")

    def _read(self):
        in_change = False
        status_next = False
        sent = None
        for line in self.monitor.stdout:
            if not line.startswith(" "):
                stamp = self.STAMP.search(line)
                sent = float(stamp.group(1)) if stamp else None
                # Its own name is taken away once it has become a monitor.
                if "member=NameLost" in line:
                    self.ready.set()
                in_change = "member=PropertiesChanged" in line
                status_next = False
            elif in_change and line.strip() == 'string "PlaybackStatus"':
                status_next = True
            elif status_next:
                status_next = False
                found = self.VARIANT.search(line)
                if found:
                    # How late dbus-monitor's line came after its own stamp.
                    lag = time.time() - sent if sent is not None else 0.0
                    self.changes.put((time.monotonic(), found.group(1), lag))

    def drain(self):
        while True:
            try:
                self.changes.get_nowait()
            except queue.Empty:
                return

    def wait_for(self, status, seconds):
        """(monotonic time at which the player's `status` was read, seconds
        the line came after dbus-monitor's own time stamp)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f'timed out after {seconds} s waiting for the player to '
                                   f'report PlaybackStatus "{status}"')
            try:
                when, said, lag = self.changes.get(timeout=left)
            except queue.Empty:
                continue
            if said == status:
                return when, lag

    def close(self):
        localstation.stop(self.monitor)
        self.reader.join()
