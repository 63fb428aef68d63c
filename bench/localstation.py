"""A local radio station for the whole-process benchmarks: icecast2 on
127.0.0.1 fed by the ffmpeg program, plus a private PulseAudio with null sinks.
Every process started here is stopped by its PID."""

import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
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
    """icecast2 with one MP3 mount fed in a loop at real-time pace."""

    def __init__(self, folder, media, mount="/stream.mp3", content_type="audio/mpeg",
                 name="Bench Radio"):
        self.folder = folder
        self.port = free_port()
        self.password = "bench-" + os.urandom(6).hex()
        self.mount = mount
        self.icecast = None
        self.source = None
        self._start_icecast()
        self.source = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", media, "-c", "copy",
             "-content_type", content_type, "-ice_name", name, "-f", "mp3",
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

    def close(self):
        stop(self.source)
        stop(self.icecast)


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

    def close(self):
        stop(self.process)


def scratch():
    folder = tempfile.mkdtemp(prefix="kestrova-bench-")
    os.chmod(folder, 0o755)
    return folder


def remove(folder):
    shutil.rmtree(folder, ignore_errors=True)
