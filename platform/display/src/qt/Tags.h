// SPDX-License-Identifier: GPL-3.0-or-later
// How the display marks its own widgets, so that they can be told apart from Qt's (a dialog's
// inner widgets, popups) when they are read back.
#pragma once

namespace display::tags {

// Dynamic property holding one of the kinds below.
constexpr const char* kKind = "kadrimo-kind";
// Dynamic property of views: their id within the window.
constexpr const char* kViewId = "kadrimo-view";
// Dynamic property of views: their tool tip as plain text.
constexpr const char* kToolTip = "kadrimo-tooltip";
// Dynamic property of top-level widgets: the order in which they were made.
constexpr const char* kSerial = "kadrimo-serial";

constexpr const char* kWindow = "window";
constexpr const char* kSaveDialog = "save-dialog";
constexpr const char* kAlert = "alert";
constexpr const char* kBox = "box";
constexpr const char* kLabel = "label";
constexpr const char* kPlain = "plain";
constexpr const char* kList = "list";
// The object name of the question a save dialog asks in place of its replace question.
constexpr const char* kQuestion = "kadrimo-question";

// The next serial number for a top-level widget; GUI thread only.
int NextSerial();

} // namespace display::tags
