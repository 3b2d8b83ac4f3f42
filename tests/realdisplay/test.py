# SPDX-License-Identifier: GPL-3.0-or-later
"""The test itself: what a person does with Kadrimo and the file manager on the run's screen,
the sounds dropped, the checks of the bank, and the phases."""

import argparse
import os
import re
import shutil
import signal
import sys
import time
from pathlib import Path

from . import Failure, say
from . import __doc__ as about
from .accessibility import ACCESSIBILITY_BUS_LAUNCHER, Accessibility
from .bank import BANK_TYPE, EMPTY_BANK_SIZE, BankError, channels, describe_bank, read_bank
from .bank import type_attribute
from .session import REQUIRED_COMMANDS, Session, single

ROOT = Path(__file__).resolve().parents[2]  # of the source tree
FIXTURES = Path(__file__).resolve().parent  # the settings of Openbox and pcmanfm

MAIN_TITLE = "Kadrimo v0.1"
BANK_NAME = "kit"

TEST_COMMANDS = {"getfattr": "attr", "ffmpeg": "ffmpeg"}
DROP_COMMANDS = {"pcmanfm": "pcmanfm"}
NOTIFY_COMMANDS = {"dunst": "dunst", "dunstctl": "dunst", "dbus-send": "dbus"}


class Run(Session):
    def __init__(self, args):
        super().__init__(Path(args.build_dir) / "screenshots", args.fixtures / "openbox-rc.xml")
        self.args = args
        self.a11y = Accessibility(self)
        self.kadrimo = None
        self.bank = None  # once its name is typed

    # -- Kadrimo --

    def start_kadrimo(self):
        work = self.temp / "work"
        work.mkdir()
        env = dict(self.env)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.kadrimo = self.spawn("kadrimo", [str(self.args.kadrimo)], env=env, cwd=work,
                                  terminal=True)
        self.watch("Kadrimo", self.kadrimo)
        main = self.wait_for(
            f'the window "{MAIN_TITLE}"',
            lambda: single(self.visible_windows("--name", f"^{re.escape(MAIN_TITLE)}$")),
        )
        dialog = self.wait_for(
            "the save dialog",
            lambda: single([w for w in self.visible_windows("--pid", str(self.kadrimo.pid))
                            if w != main]),
        )
        say(f'window "{MAIN_TITLE}" ({self.geometry(main)}) and save dialog '
            f'"{self.window_name(dialog)}" ({self.geometry(dialog)}) are up')
        self.a11y.wait_for_status(MAIN_TITLE, "Please Set a File!")
        return main, dialog

    def save_bank(self, main, dialog):
        banks = self.temp / "banks"
        banks.mkdir()
        bank = banks / BANK_NAME
        self.bank = bank
        before = self.grab()
        self.activate(dialog)
        self.xdotool("type", "--delay", "20", str(bank))
        if self.args.phase == "start":
            time.sleep(0.3)  # for the typed name to be drawn
            self.screenshot("kadrimo-save-dialog.png")
        self.xdotool("key", "Return")
        self.wait_for(f"the title to become {BANK_NAME!r}",
                      lambda: self.window_name(main) == BANK_NAME)
        self.wait_for("the save dialog to close", lambda: dialog not in self.visible_windows())
        self.a11y.wait_for_status(BANK_NAME, "Drag and Drop files here!")
        box = self.geometry(main)
        self.wait_for("the new status line on screen",
                      lambda: self.grab().region(box) != before.region(box))
        header = bank.read_bytes()
        if read_bank(header, growing=True).samples or len(header) != 26:
            raise Failure(f"a new bank holds its 26-byte header alone, not {len(header)} bytes")
        if type_attribute(bank) is not None:
            raise Failure("the bank has its type before it is complete")
        say(f"bank {bank} created, title {BANK_NAME!r}")
        return bank

    def close_kadrimo(self, main):
        self.activate(main)
        self.xdotool("key", "--clearmodifiers", "alt+F4")  # Openbox's close: WM_DELETE_WINDOW
        self.wait_for("Kadrimo to exit after its window was closed",
                      lambda: self.kadrimo.poll() is not None, watch=False)
        status = self.kadrimo.returncode
        say(f"Kadrimo exited with status {status}")
        if status != 0:
            raise Failure(f"Kadrimo exited with status {status}, expected 0")

    def check_complete(self, bank):
        data = bank.read_bytes()
        try:
            contents = read_bank(data)
        except BankError as error:
            raise Failure(f"bank {bank} ({len(data)} bytes): {error}") from None
        kind = type_attribute(bank)
        if kind != BANK_TYPE:
            raise Failure(f"user.mime_type of the bank is {kind!r}, expected {BANK_TYPE!r}")
        return contents, len(data)

    # -- the file manager --

    def write_file_manager_settings(self):
        config = Path(self.env["XDG_CONFIG_HOME"])
        for source, target in (("pcmanfm.conf", "pcmanfm/default/pcmanfm.conf"),
                               ("libfm.conf", "libfm/libfm.conf")):
            (config / target).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(self.args.fixtures / source, config / target)

    def open_file_manager(self, folder):
        self.write_file_manager_settings()
        env = dict(self.env, NO_AT_BRIDGE="1")  # the file manager needs no accessibility
        self.spawn("pcmanfm", ["pcmanfm", str(folder)], env=env)
        window = self.wait_for(
            "the pcmanfm window",
            lambda: single(self.visible_windows("--name", f"^{re.escape(folder.name)}$")),
        )
        box = self.geometry(window)
        # The folder's files are listed once the view stops changing.
        previous = [None]

        def settled():
            region = self.grab().region(box)
            same = region == previous[0]
            previous[0] = region
            return same

        self.wait_for("the pcmanfm window to settle", settled, interval=0.4)
        say(f"pcmanfm shows {folder} ({box})")
        return window, box

    def select_all(self, window, box):
        """Selects every file in the view; answers a point on the first selected icon."""
        x, y, width, height = box
        self.activate(window)
        # A click on empty space of the view gives it the keyboard, away from the location bar.
        self.xdotool("mousemove", str(x + width - 40), str(y + height - 60), "click", "1")
        time.sleep(0.3)
        before = self.grab()
        presses = []

        def selected():
            # Pressed again while nothing shows: the files may have been listed after the first.
            if len(presses) % 5 == 0:
                self.xdotool("key", "ctrl+a")
            presses.append(None)
            return before.changed(self.grab(), box)

        changed = self.wait_for("pcmanfm to show the selection", selected, timeout=8,
                                interval=0.2)
        # The topmost highlighted pixels belong to the first icon; the status bar below changes
        # too.
        top = min(py for _, py in changed)
        band = [(px, py) for px, py in changed if py < top + 24]
        left = min(px for px, _ in band)
        spot = [(px, py) for px, py in band if px < left + 24]
        self.xdotool("key", "ctrl+a")  # whatever came into the view meanwhile is selected too
        time.sleep(0.3)
        return (sum(px for px, _ in spot) // len(spot), sum(py for _, py in spot) // len(spot))

    def drag(self, start, target):
        (sx, sy), (tx, ty) = start, target
        say(f"dragging from {start} to {target}")
        self.xdotool("mousemove", str(sx), str(sy))
        time.sleep(0.2)
        self.xdotool("mousedown", "1")
        steps = 25
        for i in range(1, steps + 1):
            self.xdotool("mousemove", str(sx + (tx - sx) * i // steps),
                         str(sy + (ty - sy) * i // steps))
            time.sleep(0.03)
        # The drop target answers each position; give it time before letting go.
        for dx in (3, 0):
            time.sleep(0.3)
            self.xdotool("mousemove", str(tx + dx), str(ty))
        time.sleep(0.3)
        self.xdotool("mouseup", "1")

    def report_state(self):
        if self.bank is not None:
            print(f"---- bank {self.bank}: {describe_bank(self.bank)}")


# ---- Sounds to drop -----------------------------------------------------------------------

# (file name, ffmpeg arguments, frames at 44,100 Hz, source is mono); frames None: refused.
SOUNDS = [
    ("kick.wav",
     ["-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=0.5",
      "-c:a", "pcm_s16le"], 22050, True),
    ("snare roll.flac",
     ["-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=0.4",
      "-f", "lavfi", "-i", "sine=frequency=990:sample_rate=48000:duration=0.4",
      "-filter_complex", "amerge=inputs=2", "-c:a", "flac"], 17640, False),
    ("hihat é.mp3",
     ["-f", "lavfi", "-i", "sine=frequency=1760:sample_rate=22050:duration=0.3",
      "-c:a", "libmp3lame", "-b:a", "64k"], 13230, True),
    ("surround.wav",
     ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.2",
      "-ac", "6", "-c:a", "pcm_s16le"], None, False),
    ("trio.wav",
     ["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=0.2",
      "-ac", "3", "-c:a", "pcm_s16le"], None, False),
]
NOT_A_SOUND = "broken.wav"


def make_sounds(run, folder):
    folder.mkdir()
    for name, arguments, _, _ in SOUNDS:
        run.command(["ffmpeg", "-nostdin", "-v", "error", *arguments, str(folder / name)],
                    timeout=30)
    (folder / NOT_A_SOUND).write_bytes(b"these bytes are no sound of any kind\n" * 16)
    return {name: (frames, mono) for name, _, frames, mono in SOUNDS}


def check_samples(contents, dropped, sounds):
    """The accepted files, in the order Kadrimo was given them, each with a plausible sound."""
    accepted = [name for name in dropped if sounds.get(name, (None,))[0] is not None]
    names = [name.decode(errors="replace") for name, _ in contents.samples]
    if names != accepted:
        raise Failure(f"the bank holds samples {names}, expected {accepted}")
    for (name, sound), leaf in zip(contents.samples, accepted):
        frames, mono = sounds[leaf]
        if len(sound) == 0 or len(sound) % 4:
            raise Failure(f"{leaf}: SAMPLE_DATA of {len(sound)} bytes, not whole 4-byte frames")
        count = len(sound) // 4
        # Compressed sources announce their length with their coder's padding.
        if abs(count - frames) > frames // 20 + 1200:
            raise Failure(f"{leaf}: {count} frames, expected about {frames}")
        left, right = channels(sound)
        peak = max(max(map(abs, left)), max(map(abs, right)))
        if peak < 1000:
            raise Failure(f"{leaf}: the sound is near silence (peak {peak})")
        if mono and left != right:
            raise Failure(f"{leaf}: a mono source must give equal left and right samples")
        if not mono and left == right:
            raise Failure(f"{leaf}: the two channels of a stereo source came out the same")
        say(f"sample {leaf!r}: {count} frames, peak {peak}, "
            f"{'left = right' if mono else 'two channels'}")


# ---- Phases -------------------------------------------------------------------------------


def phase_start(run):
    main, dialog = run.start_kadrimo()
    bank = run.save_bank(main, dialog)
    run.screenshot("kadrimo-window.png")
    run.close_kadrimo(main)
    contents, size = run.check_complete(bank)
    if contents.samples or size != EMPTY_BANK_SIZE:
        raise Failure(f"the empty bank has {size} bytes and {len(contents.samples)} samples")
    say(f"empty bank complete: {size} bytes, type {BANK_TYPE.decode()}")


def drop_sounds(run):
    """Starts Kadrimo, saves the bank and drops the sounds onto it from the file manager;
    answers the window, the bank and the sounds once every sample is in."""
    sounds_folder = run.temp / "sounds"
    sounds = make_sounds(run, sounds_folder)
    main, dialog = run.start_kadrimo()
    bank = run.save_bank(main, dialog)
    manager, view = run.open_file_manager(sounds_folder)
    start = run.select_all(manager, view)
    x, y, width, height = run.geometry(main)
    before = run.grab()
    run.drag(start, (x + width // 2, y + height // 2))
    expected = sum(1 for frames, _ in sounds.values() if frames is not None)

    def imported():
        return len(read_bank(bank.read_bytes(), growing=True).samples) >= expected

    run.wait_for(f"{expected} samples in the bank", imported)
    run.a11y.wait_for_status(BANK_NAME, f"File In Bank : {expected:3d}")
    box = (x, y, width, height)
    run.wait_for("the count on screen", lambda: run.grab().region(box) != before.region(box))
    return main, bank, sounds


def check_dropped(run, contents, sounds):
    output = run.output("kadrimo")
    dropped = re.findall(r"^try lo load (.*)$", output, re.MULTILINE)
    every = [name for name, *_ in SOUNDS] + [NOT_A_SOUND]
    if sorted(dropped) != sorted(every):
        raise Failure(f"Kadrimo was given {dropped}, expected each of {every} once")
    say(f"Kadrimo was given, in this order: {dropped}")
    check_samples(contents, dropped, sounds)


def phase_drop(run):
    main, bank, sounds = drop_sounds(run)
    run.screenshot("kadrimo-drop.png")
    run.close_kadrimo(main)
    contents, size = run.check_complete(bank)
    check_dropped(run, contents, sounds)
    say(f"bank complete: {size} bytes, {len(contents.samples)} samples, "
        f"type {BANK_TYPE.decode()}")


def phase_lost(run):
    """The X server killed under Kadrimo with its bank open and filled: the bank is completed
    as closing the window completes it, and Kadrimo exits with a failure status of its own,
    neither crashing nor staying behind."""
    _, bank, sounds = drop_sounds(run)
    run.kill_display()
    run.wait_for("Kadrimo to exit after its display was lost",
                 lambda: run.kadrimo.poll() is not None, watch=False)
    status = run.kadrimo.returncode
    say(f"Kadrimo exited with status {status} once Xvfb was killed")
    if status <= 0:
        how = f"signal {-status}" if status < 0 else "status 0"
        raise Failure(f"Kadrimo ended by {how} after losing its display, expected a failure "
                      "status")
    contents, size = run.check_complete(bank)
    check_dropped(run, contents, sounds)
    say(f"bank complete after the display was lost: {size} bytes, "
        f"{len(contents.samples)} samples, type {BANK_TYPE.decode()}")


def start_notification_daemon(run):
    """dunst, the desktop's notification service, on the run's display and session bus."""
    run.spawn("dunst", ["dunst", "-config", str(run.args.fixtures / "dunstrc")])

    def serving():
        names = run.command(["dbus-send", "--session", "--print-reply",
                             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.ListNames"], check=False)
        return '"org.freedesktop.Notifications"' in names

    run.wait_for("dunst to serve org.freedesktop.Notifications", serving)
    say("dunst serves the notifications")


def notifications_shown(run):
    return int(run.command(["dunstctl", "count", "displayed"]).strip() or 0)


def notification_history(run):
    """dunst's history of closed notifications, asked over the run's session bus. Not through
    "dunstctl history": that one asks systemd's busctl, which a machine without systemd lacks,
    and then says that dunst is not running."""
    return run.command(["dbus-send", "--session", "--print-reply",
                        "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        "org.dunstproject.cmd0.NotificationListHistory"])


def phase_folder(run):
    """A folder dragged from the file manager: every file below it is tried in natural order,
    the sounds are added, the two sounds a bank cannot take are refused, on standard error and
    in one desktop notification, which the screenshot shows, and the file that holds no sound
    is left out with one line on standard error."""
    start_notification_daemon(run)
    library = run.temp / "library"
    library.mkdir()
    sounds = make_sounds(run, library / "kit")
    main, dialog = run.start_kadrimo()
    bank = run.save_bank(main, dialog)
    manager, view = run.open_file_manager(library)
    start = run.select_all(manager, view)  # the one folder
    x, y, width, height = run.geometry(main)
    run.drag(start, (x + width // 2, y + height // 2))
    expected = sum(1 for frames, _ in sounds.values() if frames is not None)
    run.a11y.wait_for_status(BANK_NAME, f"File In Bank : {expected:3d}")
    run.wait_for("the notification of the refused files", lambda: notifications_shown(run) >= 1)
    time.sleep(0.5)  # drawn, and no second one on its way
    run.screenshot("kadrimo-notification.png")
    shown = notifications_shown(run)
    if shown != 1:
        raise Failure(f"{shown} notifications on the screen after one drop, expected 1")

    refused = sorted(name for name, (frames, _) in sounds.items() if frames is None)
    said = (run.logs / "kadrimo.err").read_text(errors="replace")
    lines = re.findall(r"^kadrimo: refused (.*?): (.*)$", said, re.MULTILINE)
    if sorted(Path(path).name for path, _ in lines) != refused:
        raise Failure(f"standard error names the refused files {lines}, expected {refused}")
    left_out = f"kadrimo: left out 1 file that holds no sound: {NOT_A_SOUND}\n"
    if left_out not in said:
        raise Failure(f"standard error does not say {left_out!r}: {said}")

    # Closed, the notification goes to dunst's history, where its text can be read.
    run.command(["dunstctl", "close-all"])
    history = notification_history(run)
    for expected_text in ["Kadrimo", f"{len(refused)} files not added to the bank", *refused]:
        if expected_text not in history:
            raise Failure(f"the notification does not say {expected_text!r}: {history}")
    say(f"one notification named the refused files {refused}")

    run.close_kadrimo(main)
    contents, size = run.check_complete(bank)
    output = run.output("kadrimo")
    dropped = re.findall(r"^try lo load (.*)$", output, re.MULTILINE)
    every = sorted([name for name, *_ in SOUNDS] + [NOT_A_SOUND], key=natural_key)
    if dropped != every:
        raise Failure(f"Kadrimo tried {dropped}, expected the folder's files in natural order "
                      f"{every}")
    check_samples(contents, dropped, sounds)
    say(f"folder added: {size} bytes, {len(contents.samples)} samples")


def natural_key(name):
    """ls -v's order for these names: runs of digits by their value."""
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name)]


PHASES = {"start": phase_start, "drop": phase_drop, "lost": phase_lost, "folder": phase_folder}


def main():
    parser = argparse.ArgumentParser(prog="python3 -m realdisplay",
                                     description=about.split("\n\n")[0])
    parser.add_argument("--phase", choices=PHASES, default="start")
    parser.add_argument("--build-dir", default=str(ROOT / "build" / "plain"),
                        help="build folder; screenshots go to its screenshots/")
    parser.add_argument("--kadrimo", help="the program (default: <build-dir>/src/kadrimo)")
    parser.add_argument("--fixtures", type=Path, default=FIXTURES)
    parser.add_argument("--keep", action="store_true", help="keep the run's temporary folder")
    args = parser.parse_args()
    args.kadrimo = Path(args.kadrimo or Path(args.build_dir) / "src" / "kadrimo").resolve()

    commands = dict(REQUIRED_COMMANDS, **TEST_COMMANDS)
    if args.phase in ("drop", "lost", "folder"):
        commands.update(DROP_COMMANDS)
    if args.phase == "folder":
        commands.update(NOTIFY_COMMANDS)
    missing = [f"{c} (package {p})" for c, p in commands.items() if shutil.which(c) is None]
    if not Path(ACCESSIBILITY_BUS_LAUNCHER).exists():
        missing.append(f"{ACCESSIBILITY_BUS_LAUNCHER} (package at-spi2-core)")
    if missing:
        print("realdisplay: missing " + ", ".join(missing)
              + "; tools/install-deps installs them", file=sys.stderr)
        return 2
    if not os.access(args.kadrimo, os.X_OK):
        print(f"realdisplay: no program at {args.kadrimo}", file=sys.stderr)
        return 2

    # ctest and a person's Ctrl+C end the run through the same clean-up.
    def interrupted(signum, _frame):
        raise Failure(f"interrupted by signal {signum}")

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, interrupted)

    run = Run(args)
    (run.screenshots / f"failure-{args.phase}.png").unlink(missing_ok=True)
    status = 1
    try:
        run.start_display()
        run.start_session_bus()
        run.start_window_manager()
        PHASES[args.phase](run)
        status = 0
        say(f"phase {args.phase}: passed")
    except Failure as failure:
        say(f"FAILED: {failure}")
        run.report_failure(args.phase)
    finally:
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)  # the clean-up is short and runs to its end
        run.stop_everything()
        if args.keep:
            say(f"kept {run.temp}")
        else:
            shutil.rmtree(run.temp, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
