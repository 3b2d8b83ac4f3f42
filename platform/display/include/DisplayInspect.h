// What the display shows, read back from the widgets, for tests and scripted runs.
// Call on any thread but the GUI thread: it waits for the GUI thread to answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Display.h"

namespace display::inspect {

struct View {
    std::string name;
    std::string kind;   // "box", "label" or "plain"
    Rect frame;         // relative to its parent
    std::string text;   // labels
    Align align = Align::Left;
    Border border = Border::None;
    std::vector<View> children;
};

struct TopLevel {
    std::string kind; // "window" or "save-dialog"
    std::string title;
    Rect frame;       // content area on the screen
    bool visible = false;
    bool modal = false;
    std::vector<View> views; // windows only
};

// Every top-level widget the display has made and not yet destroyed.
std::vector<TopLevel> Snapshot();

// Saves as if the user had typed name into the showing save dialog's folder and pressed Save.
bool AcceptSaveDialog(const std::string& folder, const std::string& name);
// Asks the first window titled title to close, as the window manager's close button does.
bool RequestClose(const std::string& title);
// Drops paths onto the first window titled title, as a file manager's drag would.
bool DropFiles(const std::string& title, const std::vector<std::string>& paths);

} // namespace display::inspect
