# SPDX-License-Identifier: GPL-3.0-or-later
"""SIGTERM while one of the save dialog's questions or messages is open: Kadrimo ends by that
signal, as a logout or kill ends it at any other moment, and leaves every file as it was."""

import fcntl
import os
import signal
import struct

from . import Failure, say
from .bank import bank_bytes

F_OFD_SETLK = 37  # fcntl's open-file-description lock, the writers' lock; not in Python's fcntl


def hold_writer_lock(path):
    """Opens path and takes the writer lock that Kadrimo and qorbank take; answers the
    descriptor, which holds it until closed."""
    fd = os.open(path, os.O_RDWR)
    fcntl.fcntl(fd, F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
    return fd


def question_window(run, main, dialog):
    """The box Kadrimo shows over the save dialog, under the dialog's title (not the popup of
    the name field's completion, which comes and goes while the path is typed)."""
    title = run.window_name(dialog)
    return run.wait_for(
        "the question over the save dialog",
        lambda: next((w for w in run.visible_windows("--pid", str(run.kadrimo.pid))
                      if w not in (main, dialog) and run.window_name(w) == title), None),
    )


def answer_with_signal(run, typed, what):
    """Types typed into the save dialog, waits for the window that asks or tells what, and
    ends Kadrimo with SIGTERM while it is up."""
    main, dialog = run.start_kadrimo()
    run.activate(dialog)
    run.xdotool("type", "--delay", "20", typed)
    run.xdotool("key", "Return")
    window = question_window(run, main, dialog)
    say(f'{what}: "{run.window_name(window)}" is up ({run.geometry(window)})')
    run.screenshot(f"kadrimo-signal-{what.replace(' ', '-')}.png")
    run.kadrimo.send_signal(signal.SIGTERM)
    run.wait_for("Kadrimo to end after SIGTERM", lambda: run.kadrimo.poll() is not None,
                 watch=False)
    status = run.kadrimo.returncode
    if status != -signal.SIGTERM:
        how = f"signal {-status}" if status < 0 else f"status {status}"
        raise Failure(f"{what}: Kadrimo ended by {how} after SIGTERM, expected the signal itself")
    say(f"{what}: Kadrimo ended by SIGTERM")


def phase_signal(run):
    """Each question the save dialog asks, and its message about a folder that is not there,
    with SIGTERM sent while it is open."""
    banks = run.temp / "banks"
    banks.mkdir()
    bank = banks / "kit.qorbank"
    original = bank_bytes([(b"kick.wav", b"\x01\x00\x02\x00" * 64),
                           (b"snare.wav", b"\x03\x00\x04\x00" * 32)])
    bank.write_bytes(original)
    notes = banks / "notes.txt"
    notes.write_bytes(b"not a bank\n")
    # (what is up when the signal comes, the path typed, whether the bank is held by a writer)
    cases = [
        ("existing bank", bank, False),
        ("bank in use", bank, True),
        ("not a bank", notes, False),
        ("missing folder", banks / "no1" / "no2" / "x.qorbank", False),
    ]
    for what, typed, held in cases:
        lock = hold_writer_lock(bank) if held else None
        try:
            answer_with_signal(run, str(typed), what)
        finally:
            if lock is not None:
                os.close(lock)
        if bank.read_bytes() != original or notes.read_bytes() != b"not a bank\n":
            raise Failure(f"{what}: a file changed")
        if (banks / "no1").exists():
            raise Failure(f"{what}: a folder was made")
    say("every question and message ended cleanly by SIGTERM, the bank as it was")
