// SPDX-License-Identifier: GPL-3.0-or-later
// The display backend: Qt's application object, its GUI thread and the widgets that stand for
// windows, views and the save dialog. Shared by the application, interface and tracker kits;
// no Qt type shows here.
//
// Threads: every call below may be made from any thread, and none waits for the GUI thread:
// calls are queued to it and carried out there in the order they were made. Callbacks run on
// the GUI thread; they must not block (post a message and return).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace display {

// The GUI thread's event loop, on the thread that opens it (the main thread).
namespace loop {
// Creates the Qt application once per process, on the calling thread, which becomes the GUI
// thread. The platform comes from QT_QPA_PLATFORM as usual ("offscreen" in tests).
void Open();
bool IsOpen();
// On the GUI thread, outside Run: runs what is still queued, then destroys the Qt application;
// a later Open makes a new one. Tasks posted while closed wait for that Open. A process that
// ends with the display open closes it on its way out.
void Close();
// Runs the event loop until a Quit's turn comes. Quit is queued like a task, behind those
// posted before it: a Quit made before Run ends the next Run once they have run, and the tasks
// posted after it wait for the Run after that.
void Run();
void Quit();
// Queues task to run on the GUI thread. Tasks run in the order posted.
void Post(std::function<void()> task);
bool OnGuiThread();
// Sets what to do when the display goes away under a running loop (the X server ended, or the
// connection to it broke): the loop cannot go on, and the process is already on its way out.
// handler runs on the thread that found the loss; when it returns the process ends with status
// 1 at once, its output flushed, without the rest of its exit (which would tear down what
// other threads still use). The headless display is never lost.
void OnLost(std::function<void()> handler);
} // namespace loop

// A pixel rectangle: left, top, width, height.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

enum class Border { Plain, Fancy, None };
enum class Align { Left, Center, Right };

// How a view follows its parent's resizing: which parent edge each of its edges keeps its
// distance to.
struct Follow {
    enum Edge { None, Top, Left, Bottom, Right, HCenter, VCenter };
    Edge left = Left, top = Top, right = Left, bottom = Top;
};

using ViewId = std::int32_t;
constexpr ViewId kRootView = 0; // the window's content area

// A column of a list view: its heading, how its cells are aligned, and its width in pixels (0:
// the room the other columns leave).
struct Column {
    std::string title;
    Align align = Align::Left;
    int width = 0;
};
// One row of a list view: a text for each column.
using Row = std::vector<std::string>;

// What a window looks like to the window manager.
struct WindowLook {
    enum class Kind { Titled, Document, Modal, Bordered, Floating };
    Kind kind = Kind::Titled; // Modal blocks input to the application's other windows
    bool resizable = true;
    bool closable = true;
    bool zoomable = true;
    bool minimizable = true;
};

// One top-level window and its views.
class Window {
public:
    struct Callbacks {
        std::function<void()> closeRequested; // the window manager's close button
        // Local files dropped onto the window, as absolute paths in the order given.
        std::function<void(std::vector<std::string> paths)> filesDropped;
        // The content area moved on the screen or changed size (by the user or by Resize).
        std::function<void(int x, int y)> moved;
        std::function<void(int width, int height)> resized;
        // A list view's selected row changed (-1: none), by the user or by SelectListRow.
        std::function<void(ViewId list, int row)> rowSelected;
        // A row was double-clicked, or Enter pressed on it.
        std::function<void(ViewId list, int row)> rowInvoked;
    };

    // frame is the content area on the screen. The window is created hidden. Callbacks left
    // empty are not called.
    Window(Rect frame, const std::string& title, const WindowLook& look, Callbacks callbacks);
    Window(Rect frame, const std::string& title, bool resizable, Callbacks callbacks);
    // Destroys the widgets; no callback runs after the destructor returns.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void SetTitle(const std::string& title);
    void Show();
    void Hide();
    void Activate();
    // Sets the content area's size; views follow their resizing rules.
    void Resize(int width, int height);

    // Views get their ids at once, so that later calls can name them before the GUI thread has
    // made their widgets.
    ViewId AddBox(ViewId parent, Rect frame, const std::string& name, Follow follow, Border border);
    ViewId AddLabel(ViewId parent, Rect frame, const std::string& name, const std::string& text,
                    Follow follow, Align align);
    ViewId AddPlain(ViewId parent, Rect frame, const std::string& name, Follow follow);
    // A list of rows in columns that scrolls itself. Its rows are held by one model behind one
    // widget, which draws only the rows in sight, so that thousands cost no more than a few.
    ViewId AddList(ViewId parent, Rect frame, const std::string& name, std::vector<Column> columns,
                   Follow follow);
    // Appends rows after the list's last one.
    void AddListRows(ViewId list, std::vector<Row> rows);
    void ClearList(ViewId list);
    // Selects row (-1: none) and scrolls it into sight.
    void SelectListRow(ViewId list, int row);
    // What a screen reader calls the view; its role follows from its kind.
    void SetAccessibleName(ViewId view, const std::string& name);
    void SetLabelText(ViewId label, const std::string& text);
    void SetLabelAlignment(ViewId label, Align align);
    // The text shown when the pointer rests on the view; empty for none.
    void SetToolTip(ViewId view, const std::string& text);
    void RemoveView(ViewId view);

    // While busy, the pointer over the window becomes the busy cursor once busy has lasted
    // kBusyDelayMs, so that short work does not make it flicker.
    void SetBusy(bool busy);
    static constexpr int kBusyDelayMs = 250;
    // The window's icon from an image file's bytes (PNG); ignored when they are no image.
    void SetIcon(std::vector<std::uint8_t> image);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A save dialog: asks for a folder and a file name, confirming before it replaces a file. A
// name in a folder that does not exist is not taken: the dialog says which folder is missing
// and stays up. Its questions and messages wait for their answer without an event loop of
// their own, so that the program may end (a signal, a logout) while one is up.
class SaveDialog {
public:
    // Asked in place of the dialog's own replace question. The last button cancels: the dialog
    // stays up for another name. Each button's first letter not taken by an earlier one is its
    // mnemonic (Alt and the letter).
    struct Question {
        std::string text;
        std::vector<std::string> buttons;
        // What Enter chooses; empty, or none of the buttons: the last one, which cancels.
        std::string defaultButton;
    };

    struct Callbacks {
        std::function<void(const std::string& folder, const std::string& name)> saved;
        std::function<void()> cancelled; // closed or cancelled without a name
        // Called when the name chosen is a file that exists, before the replace question: the
        // question to ask instead, or nothing to keep the dialog's own. It runs on the GUI
        // thread while the dialog waits, so it must be quick.
        std::function<std::optional<Question>(const std::string& folder, const std::string& name)>
            existing;
        // The name saved after a question of existing, with the button chosen (never the
        // cancelling one). Such a name goes here instead of to saved.
        std::function<void(const std::string& folder, const std::string& name,
                           const std::string& answer)>
            answered;
    };

    // The kind of file the dialog saves. With a suffix, it shows two filters, "typeName
    // (*.suffix)" and "All files (*)"; a name typed without a suffix of its own (no '.') gets
    // ".suffix"; and in each folder shown it proposes stem.suffix, or stem-2.suffix, ... the
    // first that is not taken, as long as the user has typed no name of their own.
    struct Naming {
        std::string typeName; // "Sample banks"
        std::string suffix;   // without the dot; empty: no filters, no suffix, no proposal
        std::string stem = "Untitled";
    };

    // startFolder empty: the current folder. modal: blocks input to the application's other
    // windows while shown. hideWhenDone: hides itself after saving.
    SaveDialog(const std::string& startFolder, bool modal, bool hideWhenDone, Callbacks callbacks);
    ~SaveDialog();
    SaveDialog(const SaveDialog&) = delete;
    SaveDialog& operator=(const SaveDialog&) = delete;

    // Takes effect from the next Show.
    void SetNaming(Naming naming);
    void Show();
    void Hide(); // calls cancelled when it was showing
    // Whether the dialog is up, as far as the calls made so far and the user's last answer go.
    bool IsShowing() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A message in a window of its own, with one button, over the application's other windows
// (modal), so that it is read before anything else is done.
namespace alert {
// Shows the message; dismissed runs on the GUI thread once the user has closed it.
void Show(const std::string& title, const std::string& text, std::function<void()> dismissed);
} // namespace alert

// Desktop notifications through the freedesktop notification service on the session bus.
namespace notify {
struct Notification {
    std::string appName;
    std::string icon;         // an icon theme's name
    std::string desktopEntry; // the desktop entry's name, without ".desktop"
    std::string summary;
    std::string body; // plain text, one item a line
};
// Shows one notification. Returns at once; where no service runs, or no session bus, nothing
// happens.
void Send(Notification notification);
} // namespace notify

} // namespace display
