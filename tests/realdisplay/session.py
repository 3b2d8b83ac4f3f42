# SPDX-License-Identifier: GPL-3.0-or-later
"""The run's own X session: an X server, a private session bus and a window manager; the
processes started in it, with their output kept in logs and every one of them stopped at the
end; the windows on the screen, screen grabs and waiting for things to happen."""

import os
import re
import secrets
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
from pathlib import Path

from . import STARTED, Failure, say
from .screen import Image

TOTAL_SECONDS = 100  # the whole run, set-up and clean-up included, stays under two minutes
WAIT_SECONDS = 20  # any single thing the run waits for
SCREEN = "1024x768x24"
MARKER = "KADRIMO_REAL_DISPLAY_RUN"  # in the environment of everything the run starts

REQUIRED_COMMANDS = {
    "Xvfb": "xvfb",
    "xauth": "xauth",
    "openbox": "openbox",
    "xdotool": "xdotool",
    "xprop": "x11-utils",
    "xwininfo": "x11-utils",
    "import": "imagemagick",
    "dbus-daemon": "dbus-x11",
    "gdbus": "libglib2.0-bin",
}


class Session:
    """screenshots: the folder the screenshots go to; window_manager_config: Openbox's rc.xml."""

    def __init__(self, screenshots, window_manager_config):
        self.deadline = STARTED + TOTAL_SECONDS
        self.temp = Path(tempfile.mkdtemp(prefix="kadrimo-real-display-"))
        self.logs = self.temp / "logs"
        self.logs.mkdir()
        self.screenshots = Path(screenshots).resolve()
        self.screenshots.mkdir(parents=True, exist_ok=True)
        self.window_manager_config = window_manager_config
        self.marker = secrets.token_hex(8)
        self.processes = []  # (name, Popen), in the order started
        self.watched = None  # (name, Popen) whose early exit fails the run
        self.env = None
        self.copiers = {}  # name: thread that copies the program's terminal into its log

    # -- processes --

    def spawn(self, name, argv, env=None, cwd=None, pass_fds=(), terminal=False):
        """Starts argv with its output in the run's logs. terminal: its standard output is a
        terminal, which the C library writes line by line, so that the log holds every line
        printed so far, also when the run has to stop the program."""
        out_path = self.logs / f"{name}.out"
        with open(out_path, "wb") as out, open(self.logs / f"{name}.err", "wb") as err:
            reader, writer = os.openpty() if terminal else (None, out.fileno())
            if terminal:
                tty.setraw(writer)  # passes the bytes as written
            try:
                process = subprocess.Popen(
                    argv,
                    env=env or self.env,
                    cwd=cwd,
                    stdin=subprocess.DEVNULL,
                    stdout=writer,
                    stderr=err,
                    pass_fds=pass_fds,
                    start_new_session=True,  # its own process group, stopped as a whole
                )
            finally:
                if terminal:
                    os.close(writer)
        if terminal:
            copier = threading.Thread(target=copy_terminal, args=(reader, out_path), daemon=True)
            copier.start()
            self.copiers[name] = copier
        self.processes.append((name, process))
        return process

    def output(self, name):
        """What the program printed; for one started on a terminal, once it has ended."""
        if name in self.copiers:
            self.copiers[name].join(5)
        return (self.logs / f"{name}.out").read_bytes().decode(errors="replace")

    def spawn_and_read(self, name, argv_for, what, env=None):
        """Starts a program that tells on a descriptor it is given, argv_for(descriptor), when
        it is ready; answers the line it wrote."""
        ready, tell = os.pipe()
        try:
            self.spawn(name, argv_for(tell), env=env, pass_fds=(tell,))
            os.close(tell)
            tell = None
            return read_line(ready, WAIT_SECONDS, what).strip()
        finally:
            os.close(ready)
            if tell is not None:
                os.close(tell)

    def stop_everything(self):
        """Stops what the run started, newest first, then anything that still carries the run's
        marker (programs that the session bus or Openbox started on our behalf)."""
        for _, process in reversed(self.processes):
            signal_group(process.pid, signal.SIGTERM)
        end = time.monotonic() + 3
        for _, process in reversed(self.processes):
            try:
                process.wait(max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            signal_group(process.pid, signal.SIGKILL)
            try:
                process.wait(2)
            except subprocess.TimeoutExpired:
                say(f"process {process.pid} ({process.args[0]}) did not stop")
        for pid, command in marked_processes(self.marker):
            say(f"stopping {command} (process {pid}), left behind by the run")
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def watch(self, name, process):
        """From now on, waiting fails as soon as process has exited."""
        self.watched = (name, process)

    def alive(self):
        if self.watched is not None:
            name, process = self.watched
            if process.poll() is not None:
                raise Failure(f"{name} exited early with status {process.returncode}")

    def remaining(self):
        return self.deadline - time.monotonic()

    def wait_for(self, what, probe, timeout=WAIT_SECONDS, interval=0.1, watch=True):
        end = min(time.monotonic() + timeout, self.deadline)
        while True:
            if watch:
                self.alive()
            value = probe()
            if value:
                return value
            if time.monotonic() >= end:
                raise Failure(f"timed out waiting for {what}")
            time.sleep(interval)

    def command(self, argv, timeout=10, check=True):
        timeout = max(1.0, min(timeout, self.remaining()))
        try:
            result = subprocess.run(
                argv, env=self.env, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL
            )
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(argv)} did not finish within {timeout:.0f} s") from None
        if check and result.returncode != 0:
            raise Failure(
                f"{' '.join(argv)} failed ({result.returncode}): "
                + result.stderr.decode(errors="replace").strip()
            )
        return result.stdout.decode(errors="replace")

    def xdotool(self, *args, check=True):
        return self.command(["xdotool", *args], check=check)

    # -- the X session --

    def start_display(self):
        authority = self.temp / "Xauthority"
        cookie = secrets.token_hex(16)
        # The server takes every cookie in its file, whatever display it names; clients look
        # theirs up by display, so the real number is added once Xvfb has chosen it.
        self.command(["xauth", "-f", str(authority), "add", ":0", ".", cookie])
        number = self.spawn_and_read(
            "Xvfb",
            lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", SCREEN, "-nolisten", "tcp",
                        "-noreset", "-auth", str(authority)],
            "Xvfb to report its display",
            env=self.base_env(),
        )
        if not number.isdigit():
            raise Failure(f"Xvfb reported display {number!r}")
        display = f":{number}"
        self.command(["xauth", "-f", str(authority), "add", display, ".", cookie])
        self.env = self.base_env()
        self.env.update(DISPLAY=display, XAUTHORITY=str(authority))
        say(f"Xvfb runs display {display}")

    def kill_display(self):
        """Kills Xvfb at once, as a crash of the X server would end it."""
        server = single([process for name, process in self.processes if name == "Xvfb"])
        server.kill()
        server.wait(10)
        say("Xvfb killed")

    def base_env(self):
        home = self.temp / "home"
        runtime = self.temp / "runtime"
        for folder in (home, runtime):
            folder.mkdir(exist_ok=True)
        runtime.chmod(0o700)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "XDG_RUNTIME_DIR": str(runtime),
            "TMPDIR": str(self.temp),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            MARKER: self.marker,
        }
        # A sanitizer build's settings reach the program under test.
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        return env

    def start_session_bus(self):
        # Without a bus of their own, Qt and GLib would start one for the display themselves,
        # outside the run's reach.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.spawn_and_read(
            "dbus-daemon",
            lambda fd: ["dbus-daemon", "--session", "--nofork", f"--print-address={fd}"],
            "the session bus to report its address",
        )

    def start_window_manager(self):
        self.spawn(
            "openbox",
            ["openbox", "--sm-disable", "--config-file", str(self.window_manager_config)],
        )

        def managing():
            root = self.command(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
            return "window id" in root

        self.wait_for("Openbox to manage the screen", managing)
        say("Openbox manages the screen")

    # -- windows --

    def visible_windows(self, *criteria):
        out = self.xdotool("search", "--onlyvisible", *criteria, check=False)
        return [line for line in out.split() if line.isdigit()]

    def window_name(self, window):
        return self.xdotool("getwindowname", window, check=False).rstrip("\n")

    def geometry(self, window):
        """The window's content area on the screen: x, y, width, height. (xdotool's own answer
        counts the window manager's frame twice.)"""
        out = self.command(["xwininfo", "-id", window])
        fields = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        values = dict(re.findall(r"^\s*([^:\n]+):\s+(-?\d+)\s*$", out, re.MULTILINE))
        try:
            return tuple(int(values[field]) for field in fields)
        except KeyError:
            raise Failure(f"xwininfo gave no geometry for window {window}: {out!r}") from None

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window, check=False)
        self.wait_for(
            f"window {window} to take the focus",
            lambda: self.xdotool("getactivewindow", check=False).strip() == window,
            timeout=5,
        )

    def grab(self):
        return Image(subprocess_bytes(["import", "-window", "root", "ppm:-"], self.env))

    def screenshot(self, name):
        path = self.screenshots / name
        self.command(["import", "-window", "root", str(path)])
        say(f"screenshot {path}")
        return path

    # -- failure report --

    def report_failure(self, phase):
        print(f"\n---- what the screen showed ({phase}) ----", flush=True)
        if self.env and "DISPLAY" in self.env:
            try:
                self.deadline = max(self.deadline, time.monotonic() + 10)
                self.screenshot(f"failure-{phase}.png")
                for window in self.visible_windows("--name", "."):
                    print(f"  window {window} {self.window_name(window)!r} "
                          f"at {self.geometry(window)}")
            except Exception as error:  # the report goes on without the screen
                print(f"  (no screenshot: {error})")
        self.report_state()
        for name, process in self.processes:
            state = "running" if process.poll() is None else f"exited {process.returncode}"
            print(f"---- {name}: {state}")
            for stream in ("out", "err"):
                text = (self.logs / f"{name}.{stream}").read_bytes().decode(errors="replace")
                if text.strip():
                    print(f"  std{stream}:")
                    for line in text.strip().splitlines()[-60:]:
                        print(f"    {line}")
        sys.stdout.flush()

    def report_state(self):
        """What the test has to add to a failure report, after the screen."""


def signal_group(pid, signum):
    try:
        os.killpg(pid, signum)
    except (ProcessLookupError, PermissionError):
        pass


def marked_processes(marker):
    wanted = f"{MARKER}={marker}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if wanted in (entry / "environ").read_bytes().split(b"\0"):
                command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
                found.append((int(entry.name), command))
        except OSError:
            continue
    return found


def copy_terminal(reader, path):
    with open(path, "ab") as log:
        while True:
            try:
                chunk = os.read(reader, 4096)
            except OSError:  # the last writer closed its end
                break
            if not chunk:
                break
            log.write(chunk)
            log.flush()
    os.close(reader)


def read_line(fd, timeout, what):
    data = b""
    end = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"timed out waiting for {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise Failure(f"no answer while waiting for {what}")
        data += chunk
    return data.decode()


def subprocess_bytes(argv, env):
    result = subprocess.run(argv, env=env, capture_output=True, timeout=15)
    if result.returncode != 0:
        raise Failure(f"{' '.join(argv)} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout


def single(windows):
    return windows[0] if len(windows) == 1 else None
