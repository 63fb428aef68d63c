#!/usr/bin/env python3
"""Installs the build into a scratch prefix and uses it as an ordinary user
would: as "nobody" with a home of its own when run as root, else as the
caller with a scratch home. The installed kestrova-cli plays a local icecast2
station; then its settings (with the history) and favorites must be in the
user's ~/.config/kestrova, the shipped languages and the example plug-in
found in the prefix, and nothing below the prefix changed.

Usage: installed_program_test.py BUILD_FOLDER"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import localstation  # noqa: E402

FAVORITES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>

<Kestrova version="Kestrova Radio Favorites">
   <Group title="Local">
      <Station title="Install Test Radio" url="">
         <Source>{url}</Source>
      </Station>
   </Group>
</Kestrova>
"""


def snapshot(folder):
    """Every path below folder with what a write would change."""
    seen = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            info = os.lstat(path)
            seen[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return seen


class User:
    """Runs commands as the test's user, with a clean environment."""

    def __init__(self, scratch):
        self.home = os.path.join(scratch, "home")
        os.makedirs(self.home)
        self.switch = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.home, nobody.pw_uid, nobody.pw_gid)
            self.switch = ["runuser", "-u", "nobody", "--"]
        self.environment = {"HOME": self.home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                            "SDL_AUDIODRIVER": "dummy"}

    def run(self, command, timeout=60):
        result = subprocess.run(self.switch + ["env", "-i"] +
                                [f"{k}={v}" for k, v in self.environment.items()] + command,
                                capture_output=True, text=True, timeout=timeout)
        print("$", " ".join(command), "->", result.returncode)
        print(result.stdout, result.stderr, sep="", end="")
        return result

    def write(self, relative, text):
        """Writes a file in the home as the user, as the user's editor would."""
        path = os.path.join(self.home, relative)
        subprocess.run(self.switch + ["mkdir", "-p", os.path.dirname(path)], check=True)
        subprocess.run(self.switch + ["tee", path], input=text, text=True, check=True,
                       stdout=subprocess.DEVNULL)


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)
    print("ok:", what)


def main():
    build = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="kestrova-install-")
    os.chmod(scratch, 0o755)  # the user must reach the prefix
    station = None
    try:
        prefix = os.path.join(scratch, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        before = snapshot(prefix)
        cli = os.path.join(prefix, "bin", "kestrova-cli")
        app_id = "org.kestrova_radio.Kestrova"
        desktop = os.path.join(prefix, "share", "applications", app_id + ".desktop")
        metainfo = os.path.join(prefix, "share", "metainfo", app_id + ".metainfo.xml")
        for path in [os.path.join(prefix, "bin", "kestrova"), cli, desktop, metainfo,
                     os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                  "kestrova.svg"),
                     os.path.join(prefix, "share", "icons", "hicolor", "48x48", "apps",
                                  "kestrova.png"),
                     os.path.join(prefix, "share", "man", "man1", "kestrova.1.gz"),
                     os.path.join(prefix, "share", "man", "man1", "kestrova-cli.1.gz")]:
            check(os.path.isfile(path), "installed " + os.path.relpath(path, prefix))
        if shutil.which("desktop-file-validate"):
            check(subprocess.run(["desktop-file-validate", desktop]).returncode == 0,
                  "the desktop entry validates")
        if shutil.which("appstreamcli"):
            check(subprocess.run(["appstreamcli", "validate", "--no-net", metainfo]).returncode
                  == 0, "the AppStream metadata validates")

        elves = [os.path.join(top, name) for top, _, files in os.walk(prefix) for name in files
                 if name.endswith(".so") or top.endswith("/bin")]
        missing = [path for path in elves if "not found" in subprocess.run(
            ["ldd", path], capture_output=True, text=True).stdout]
        check(len(elves) >= 6 and not missing, f"every library is found ({missing})")

        user = User(scratch)
        check(user.run([os.path.join(prefix, "bin", "kestrova"), "--version"]).returncode == 0,
              "the installed desktop program starts")
        version = user.run([cli, "--version"]).stdout.split()[-1].lstrip("v")
        newest = ElementTree.parse(metainfo).getroot().find("releases/release").get("version")
        check(newest == version, f"the newest AppStream release is this version ({version})")

        languages = user.run([cli, "--languages"]).stdout
        shipped = os.path.join(prefix, "share", "kestrova", "languages")
        check(f"English: {shipped}/lang.english.xml" in languages and
              f"Deutsch: {shipped}/lang.deutsch.xml" in languages and
              f"Italiano: {shipped}/lang.italiano.xml" in languages,
              "the shipped languages are listed from the prefix")

        media = localstation.make_tone(scratch, "tone.mp3", ["-b:a", "128k"], seconds=10)
        station = localstation.Station(os.path.join(scratch, "station"), media,
                                       name="Install Test Radio")
        config = os.path.join(user.home, ".config", "kestrova")
        user.write(".config/kestrova/favorites.xml", FAVORITES.format(url=station.url))
        favorites = user.run([cli, "--favorites"]).stdout
        lines = [line.strip() for line in favorites.splitlines()]
        check(lines == ["Local/", "Install Test Radio", station.url],
              "the favorites are read from ~/.config/kestrova")
        presets = user.run([cli, "--presets"]).stdout.splitlines()
        check(len(presets) > 10 and presets[0] == "News and talk/",
              "the shipped presets are found in the prefix")
        plugins = user.run([cli, "--plugins"]).stdout
        check(os.path.join(prefix, "lib", "kestrova", "plugins", "dsp_eq3.so") + ": " in plugins,
              "the example plug-in is loaded from the prefix")

        played = user.run([cli, "--seconds", "4", station.url])
        check(played.returncode == 0 and "Install Test Radio" in played.stdout,
              "the installed kestrova-cli plays the local station")
        settings = os.path.join(config, "kestrova.xml")
        check(os.path.isfile(settings), "the settings are in ~/.config/kestrova")
        with open(settings, encoding="utf-8") as f:
            check(station.url in f.read(), "the history in the settings names the station")
        if os.geteuid() == 0:
            check(os.stat(settings).st_uid == pwd.getpwnam("nobody").pw_uid,
                  "the settings belong to the user")
        check(snapshot(prefix) == before, "nothing below the prefix was written")
        print("PASSED")
    finally:
        if station is not None:
            station.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
