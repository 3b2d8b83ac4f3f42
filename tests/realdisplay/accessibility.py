# SPDX-License-Identifier: GPL-3.0-or-later
"""The labels of a window read back through the accessibility bus (AT-SPI), as a screen reader
reads them; the run's programs reach the bus through the session bus it started."""

import re

from . import Failure, say
from .session import WAIT_SECONDS

ACCESSIBILITY_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"  # started by the session bus
PROPERTIES = ("org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible")
REGISTRY = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
MAX_NODES = 200  # of one window's tree; a window of this program has a handful


class Accessibility:
    def __init__(self, session):
        self.session = session
        self.address = None  # of the accessibility bus, once asked

    def bus(self):
        if self.address is None:
            out = self.session.command(
                ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                 "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                timeout=WAIT_SECONDS,
            )
            match = re.search(r"'([^']+)'", out)
            if match is None:
                raise Failure(f"the accessibility bus gave no address: {out!r}")
            self.address = match.group(1)
        return self.address

    def call(self, bus, path, method, *args):
        return self.session.command(
            ["gdbus", "call", "--address", self.bus(), "--dest", bus,
             "--object-path", path, "--method", method, *args],
            check=False,
            timeout=5,
        )

    def children(self, bus, path):
        out = self.call(bus, path, "org.a11y.atspi.Accessible.GetChildren")
        return re.findall(r"\('([^']*)', objectpath '([^']*)'\)", out)

    def text(self, bus, path, method, *args):
        # gdbus prints ('text',) or (<'text'>,), in double quotes when the text has a quote.
        out = self.call(bus, path, method, *args).strip()
        match = re.search(r"""^\(<?(['"])(.*)\1>?,\)$""", out)
        return match.group(2) if match else None

    def name(self, node):
        return self.text(*node, *PROPERTIES, "Name")

    def window_labels(self, title):
        """Texts of the labels inside the application window titled title, as the
        accessibility bus shows them; None while no such window is there."""
        for app in self.children(*REGISTRY):
            for window in self.children(*app):
                if self.name(window) != title:
                    continue
                labels, pending, seen = [], [window], 0
                while pending and seen < MAX_NODES:
                    node = pending.pop(0)
                    seen += 1
                    if self.text(*node, "org.a11y.atspi.Accessible.GetRoleName") == "label":
                        labels.append(self.name(node))
                    pending.extend(self.children(*node))
                return labels
        return None

    def wait_for_status(self, title, text):
        labels = []

        def showing():
            labels[:] = self.window_labels(title) or []
            return text in labels

        try:
            self.session.wait_for(f'the status line of window "{title}" to read "{text}"',
                                  showing)
        except Failure as failure:
            raise Failure(f"{failure}; its labels read {labels}") from None
        say(f'window "{title}" shows "{text}"')
