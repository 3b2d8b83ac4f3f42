# SPDX-License-Identifier: GPL-3.0-or-later
r"""A desktop notification service of the tests' own on the session bus.

It owns org.freedesktop.Notifications, writes every notification it is sent to LOG as lines of
FIELD<tab>VALUE (backslashes and line breaks in VALUE written as \\ and \n) and a line "end", and
says "ready" on standard error once it listens. With --markup it says it takes
markup in the body, as most desktops' services do.

    service.py LOG [--markup]
"""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


class Notifications(dbus.service.Object):
    def __init__(self, bus, log, markup):
        super().__init__(bus, PATH)
        self.log = log
        self.markup = markup
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"] if self.markup else ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("kadrimo-tests", "kadrimo", "1", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        fields = [
            ("app_name", app_name),
            ("replaces_id", replaces_id),
            ("app_icon", app_icon),
            ("summary", summary),
            ("body", body),
            ("actions", " ".join(actions)),
            ("timeout", timeout),
        ]
        fields += [("hint:" + key, value) for key, value in hints.items()]
        with open(self.log, "a", encoding="utf-8") as out:
            for field, value in fields:
                out.write(f"{field}\t{escape(str(value))}\n")
            out.write("end\n")
        return self.last_id

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


def main():
    log = sys.argv[1]
    markup = "--markup" in sys.argv[2:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus, log, markup)
    print("ready", file=sys.stderr, flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
