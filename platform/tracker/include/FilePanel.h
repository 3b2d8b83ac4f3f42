// SPDX-License-Identifier: GPL-3.0-or-later
// The open and save panels.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Entry.h"
#include "Messenger.h"
#include "SupportDefs.h"

class BMessage;
class BRefFilter;

enum file_panel_mode { B_OPEN_PANEL, B_SAVE_PANEL };

// Node flavours an open panel lets the user pick.
constexpr uint32 B_FILE_NODE = 0x01;
constexpr uint32 B_SYMLINK_NODE = 0x02;
constexpr uint32 B_DIRECTORY_NODE = 0x04;

// What a save panel asks in place of its own replace question when the name chosen is a file
// that exists: the text and the buttons, the last of which cancels (the panel stays up), and
// the one the Enter key chooses (empty: the cancelling one).
struct file_panel_question {
    std::string text;
    std::vector<std::string> buttons;
    std::string defaultButton;
};
// Gives the question for the file name inside directory, or nothing for the panel's own. It
// runs on the display's thread while the panel waits: it must be quick and lock no looper.
using file_panel_asker =
    std::function<std::optional<file_panel_question>(const entry_ref& directory, const char* name)>;

class BFilePanel {
public:
    // target: where the answer goes (the application when null). message: the answer's
    // template; with none, a save panel answers B_SAVE_REQUESTED with the entry_ref
    // "directory" and the string "name". Closing the panel without an answer sends B_CANCEL
    // with the int32 "old_what" (the template's what code). Only B_SAVE_PANEL is provided.
    BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
               const entry_ref* directory = nullptr, uint32 nodeFlavors = 0,
               bool allowMultipleSelection = true, BMessage* message = nullptr,
               BRefFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true);
    ~BFilePanel();
    BFilePanel(const BFilePanel&) = delete;
    BFilePanel& operator=(const BFilePanel&) = delete;

    // A save panel's answer after the asker's question carries the button chosen as the string
    // "answer". Takes effect from the next name the user chooses; null for none.
    void SetExistingFileQuestion(file_panel_asker asker);
    // The kind of file a save panel saves: filters "typeName (*.suffix)" and "All files (*)",
    // ".suffix" for a name typed without one, and stem.suffix (or stem-2.suffix, ...: the first
    // not taken) proposed in each folder shown. Takes effect from the next Show.
    void SetFileType(const std::string& typeName, const std::string& suffix,
                     const std::string& stem);

    // Shows the panel without waiting for its answer; may be called from any thread.
    void Show();
    void Hide();
    bool IsShowing() const;

    file_panel_mode PanelMode() const { return mode_; }
    BMessenger Messenger() const { return target_; }

private:
    struct Impl;
    file_panel_mode mode_;
    BMessenger target_;
    std::unique_ptr<Impl> impl_;
};
