// SPDX-License-Identifier: GPL-3.0-or-later
// What the display shows, read back from its widgets (Qt) or its plain model (headless), and
// the user's side of it driven, for tests. Each backend has its own implementation, linked with
// it. Call on any thread but the GUI thread: each call waits for the GUI thread to answer
// (false or empty when called on it, or when the display is not open).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Display.h"

namespace display::readback {

struct View {
    enum class Kind { Box, Label, Plain, List };
    std::string name;
    Kind kind = Kind::Plain;
    Rect frame;       // relative to its parent
    std::string text; // labels
    std::string toolTip;
    Align align = Align::Left;
    Border border = Border::None;
    bool visible = false;
    std::string accessibleName;
    std::vector<std::string> columns; // lists: the headings
    std::vector<Row> rows;            // lists
    int selected = -1;                // lists: the selected row, -1 for none
    std::vector<View> children;
};

struct TopLevel {
    enum class Kind { Window, SaveDialog, Alert };
    Kind kind = Kind::Window;
    std::string title;
    Rect frame; // content area on the screen
    bool visible = false;
    bool modal = false;
    bool resizable = false;
    bool closable = false;
    bool busy = false;                // windows: the busy cursor shows over it
    int iconWidth = 0;                // the widest size of its icon; 0 without one
    std::string folder;               // save dialogs: the folder shown
    std::string fileName;             // save dialogs: the name in the name field
    std::vector<std::string> filters; // save dialogs: the file type filters offered
    std::string text;                 // alerts: the message
    std::vector<View> views;          // windows only
};

// Every top-level widget the display has made and not yet destroyed, oldest first.
std::vector<TopLevel> Snapshot();
// The first view named name in views or below them, depth first; null without one.
const View* FindView(const std::vector<View>& views, const std::string& name);

// The first window titled title in a snapshot, or nothing.
std::optional<TopLevel> FindWindow(const std::string& title);

// How to answer the dialog's question whether to replace a file that exists. A question asked
// in its place is answered with its first button for Yes and its cancelling one for No.
enum class Replace { Yes, No };

// Saves as if the user had typed name into the showing save dialog's folder and pressed Save;
// true when the dialog took the name.
bool AcceptSaveDialog(const std::string& folder, const std::string& name,
                      Replace replace = Replace::Yes);
// What AcceptSaveDialogAnswering saw: whether the dialog took the name, and the question or
// message it showed before (empty text when it showed none).
struct Answered {
    bool saved = false;
    std::string question;
    std::vector<std::string> buttons;   // without the '&' of a mnemonic
    std::vector<std::string> mnemonics; // each button's key, such as "Alt+R"; empty for none
    std::string defaultButton;          // the one Enter chooses
    bool stillAsking = false;           // a box was up again after the answer
};
// As an answer: the Enter key pressed in the box, rather than a button clicked.
constexpr const char* kPressEnter = "<Enter>";
// Saves as AcceptSaveDialog does, and answers the question or message shown then, the
// dialog's own or one in its place, with the button labelled answer (without the '&' of a
// mnemonic), or with kPressEnter; a label that is none of its buttons answers as Escape.
Answered AcceptSaveDialogAnswering(const std::string& folder, const std::string& name,
                                   const std::string& answer);
// Asks the first window titled title to close, as the window manager's close button does.
bool RequestClose(const std::string& title);
// Drops paths onto the first window titled title, as a file manager's drag would. Absolute
// paths are offered as file URLs; entries holding "://" as the URLs they spell. True when the
// window took the drop.
bool DropFiles(const std::string& title, const std::vector<std::string>& paths);
// Selects row of the list view named list in the first window titled title, as a click on it
// would; true when there is such a row.
bool SelectRow(const std::string& title, const std::string& list, int row);
// Double-clicks row of that list view, as the user would.
bool InvokeRow(const std::string& title, const std::string& list, int row);
// Closes the oldest message box up with its button, as the user would; its text, or nothing
// when none is up.
std::optional<std::string> DismissAlert();

// What a screen reader finds in the first window titled title: its accessible objects with
// their roles ("window", "tree", "tree item", "static text", "menu bar", ...: the kinds of
// object a screen reader is told of) and names.
struct Accessible {
    std::string role;
    std::string name;
    std::vector<Accessible> children;
};
std::optional<Accessible> AccessibleTree(const std::string& title);

// Resizes the first window titled title as the user dragging its corner would.
bool ResizeWindow(const std::string& title, int width, int height);
// Moves the content area of the first window titled title as the user dragging it would.
bool MoveWindow(const std::string& title, int x, int y);

// The content area of the first window titled title as drawn, row by row, 0xAARRGGBB; nothing
// from a display that draws nothing.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};
std::optional<Image> Grab(const std::string& title);

} // namespace display::readback
