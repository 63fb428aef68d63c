"""A local radio station for the whole-process benchmarks: icecast2 on
127.0.0.1 fed by the ffmpeg program, a plain streaming server of our own
(DirectStation), and a private PulseAudio with null sinks. Every process
started here is stopped by its PID."""

import base64
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def make_tone(folder, name, codec_args, seconds=30, frequency=440):
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency={frequency}:duration={seconds}", "-ac", "2",
                    "-ar", "44100", *codec_args, path], check=True)
    return path


class Station:
    """icecast2 with one mount (MP3 unless told otherwise: container is
    ffmpeg's muxer, "ogg" or "adts") fed in a loop at real-time pace."""

    def __init__(self, folder, media, mount="/stream.mp3", content_type="audio/mpeg",
                 name="Bench Radio", container="mp3"):
        self.folder = folder
        self.port = free_port()
        self.password = "bench-" + os.urandom(6).hex()
        self.mount = mount
        self.icecast = None
        self.source = None
        self._start_icecast()
        self.source = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", media, "-c", "copy", "-flush_packets", "1",
             "-content_type", content_type, "-ice_name", name, "-f", container,
             f"icecast://source:{self.password}@127.0.0.1:{self.port}{mount}"],
            stdin=subprocess.DEVNULL)
        wait_for(self._mount_up, 30, "the source to reach icecast")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}{self.mount}"

    def _start_icecast(self):
        logs = os.path.join(self.folder, "icecast-log")
        os.makedirs(logs, exist_ok=True)
        owner = ""
        if os.geteuid() == 0:
            # icecast refuses to run as root unless it may change to its own user.
            user = pwd.getpwnam("icecast2")
            os.chown(logs, user.pw_uid, user.pw_gid)
            owner = ("<security><chroot>0</chroot><changeowner><user>icecast2</user>"
                     "<group>icecast</group></changeowner></security>")
        config = os.path.join(self.folder, "icecast.xml")
        with open(config, "w") as f:
            f.write(f"""<icecast>
<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>
<burst-size>65536</burst-size></limits>
<authentication><source-password>{self.password}</source-password>
<admin-user>admin</admin-user><admin-password>{self.password}</admin-password></authentication>
<hostname>127.0.0.1</hostname>
<listen-socket><port>{self.port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>{logs}</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
{owner}
</icecast>
""")
        os.chmod(self.folder, 0o755)
        os.chmod(config, 0o644)
        self.icecast = subprocess.Popen(["icecast2", "-c", config], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def answers():
            try:
                with socket.create_connection(("127.0.0.1", self.port), 0.5):
                    return True
            except OSError:
                return False

        wait_for(answers, 20, "icecast to listen")

    def _mount_up(self):
        try:
            with urllib.request.urlopen(self.url, timeout=2) as response:
                return len(response.read(1024)) > 0
        except OSError:
            return False

    def set_title(self, title):
        """Sets the track title through icecast's admin metadata call."""
        query = urllib.parse.urlencode({"mount": self.mount, "mode": "updinfo", "song": title})
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.port}/admin/metadata?{query}",
            headers={"Authorization": "Basic " + base64.b64encode(
                f"admin:{self.password}".encode()).decode()})
        with urllib.request.urlopen(request, timeout=5) as response:
            response.read()

    def close(self):
        stop(self.source)
        stop(self.icecast)


class DirectStation:
    """A live MP3 station served by a few lines of our own on 127.0.0.1: the
    response head at once, then a burst of the last 64 KiB before the live
    point, then the stream at real-time pace.

    icecast2 2.4 holds every listener back: it hands out the source's bytes
    in blocks of 1400 and serves a new listener's head and burst on later
    blocks, so at 128 kbit/s no client sees audio before about 280 ms. This
    station shows what the players themselves take."""

    BURST = 64 * 1024

    def __init__(self, media, byte_rate=16000, mount="/direct.mp3"):
        with open(media, "rb") as f:
            self.data = f.read()
        self.byte_rate = byte_rate
        self.mount = mount
        self.started = time.monotonic()
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.closing = threading.Event()
        self.clients = []
        self.acceptor = threading.Thread(target=self._accept)
        self.acceptor.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}{self.mount}"

    def _live(self):
        return self.BURST + int((time.monotonic() - self.started) * self.byte_rate)

    def _bytes(self, start, end):
        """The stream's bytes from start to end, the file played in a loop."""
        size = len(self.data)
        out = bytearray()
        while start < end:
            offset = start % size
            count = min(end - start, size - offset)
            out += self.data[offset:offset + count]
            start += count
        return bytes(out)

    def _accept(self):
        self.server.settimeout(0.2)
        while not self.closing.is_set():
            try:
                connection, _ = self.server.accept()
            except socket.timeout:
                continue
            worker = threading.Thread(target=self._serve, args=(connection,))
            self.clients.append(worker)
            worker.start()

    def _serve(self, connection):
        with connection:
            try:
                connection.settimeout(5)
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = connection.recv(4096)
                    if not chunk:
                        return
                    request += chunk
                connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"
                                   b"icy-name: Direct Radio\r\n\r\n")
                sent = self._live()
                connection.sendall(self._bytes(sent - self.BURST, sent))
                while not self.closing.wait(0.026):
                    live = self._live()
                    if live > sent:
                        connection.sendall(self._bytes(sent, live))
                        sent = live
            except OSError:
                return

    def close(self):
        self.closing.set()
        self.acceptor.join()
        for worker in self.clients:
            worker.join()
        self.server.close()


def first_audio_byte_ms(url):
    """Milliseconds from connecting to the first byte of the response body:
    the floor that no player of this station can start under."""
    rest = url.split("://", 1)[1]
    hostport, path = rest.split("/", 1)
    host, port = hostport.split(":")
    start = time.monotonic()
    with socket.create_connection((host, int(port)), 5) as s:
        s.sendall(f"GET /{path} HTTP/1.0\r\nUser-Agent: floor\r\n\r\n".encode())
        received = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return None
            received += chunk
            head_end = received.find(b"\r\n\r\n")
            if head_end >= 0 and len(received) > head_end + 4:
                return (time.monotonic() - start) * 1000.0


class PrivatePulse:
    """A PulseAudio of our own with null sinks, reached through PULSE_SERVER."""

    def __init__(self, folder, sinks=("bench_a",)):
        self.runtime = os.path.join(folder, "pulse-runtime")
        os.makedirs(self.runtime, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.socket = os.path.join(self.runtime, "native")
        args = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                "--disallow-exit", "--use-pid-file=no", "--system=false",
                f"-Lmodule-native-protocol-unix socket={self.socket} auth-anonymous=1"]
        for sink in sinks:
            args.append(f"-Lmodule-null-sink sink_name={sink}")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                        PULSE_SERVER="unix:" + self.socket, HOME=folder)
        self.process = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.socket), 20, "pulseaudio to listen")

    def warm_up(self, sink):
        """Plays half a second of tone. A fresh server holds its first
        playback stream back for about 1.6 s whoever the client is (pacat
        and mpv alike), which a long-running desktop server never does."""
        tone = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=0.5", "-ac", "2", "-ar", "44100",
                               "-f", "s16le", "-"], check=True, capture_output=True).stdout
        subprocess.run(["pacat", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                        "-d", sink], input=tone, env=self.env, check=True, timeout=30)

    def close(self):
        stop(self.process)


def scratch():
    folder = tempfile.mkdtemp(prefix="kestrova-bench-")
    os.chmod(folder, 0o755)
    return folder


def remove(folder):
    shutil.rmtree(folder, ignore_errors=True)
