// SPDX-License-Identifier: GPL-3.0-or-later
// Under ThreadSanitizer: Qt is not built with it, so the hand-offs inside Qt (its posted event
// queue, the file dialog's directory-reading threads, implicitly shared data) look like races
// between Qt's own memory accesses. Only accesses made from within Qt's libraries are left
// out; every access made by our code is still checked.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
