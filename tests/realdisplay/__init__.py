# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs Kadrimo on a real X server the way a person uses it, and checks the bank it writes.

The run brings up its own X server (Xvfb, on a free display), the Openbox window manager and a
private session bus, then drives the real windows with xdotool:

  start  Kadrimo starts with its window and save dialog; a bank path is typed into the dialog;
         the title and status line change; the window is closed through the window manager
         (Alt+F4); Kadrimo exits 0 leaving an empty, typed bank of 42 bytes.
  drop   as start, but before closing, five files (three sounds, two that Kadrimo refuses) are
         selected in a pcmanfm window and dragged onto Kadrimo's window; the status line counts
         three and the bank holds the three sounds in the order they were dropped.

The status line is read through the accessibility bus (AT-SPI), as a screen reader reads it.
Screenshots go to <build>/screenshots. Every process the run starts is stopped when it ends.

  python3 -m realdisplay --phase start|drop [--build-dir DIR] [--kadrimo PROGRAM]
                         [--fixtures DIR] [--keep]

(from the tests folder, or with it on PYTHONPATH). The package's parts:

  session        the X server, session bus and window manager; the processes the run starts;
                 windows, screen grabs and waiting
  screen         screen grabs as pixels, to see that something was drawn
  accessibility  the window's labels read back through the accessibility bus
  bank           the bank file, read from its byte layout alone
  test           what a person does with Kadrimo and the file manager, and the phases
"""

import time


class Failure(Exception):
    """A check that did not hold, or something the run waited for in vain."""


STARTED = time.monotonic()


def say(message):
    print(f"[{time.monotonic() - STARTED:5.1f}s] {message}", flush=True)
