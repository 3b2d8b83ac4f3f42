// SPDX-License-Identifier: GPL-3.0-or-later
// What the headless display shows, as plain data: windows with their views and texts, and save
// dialogs. Nothing is drawn. GUI thread only: every change comes as a task on the display's
// loop, in the order the calls were made, as changes to widgets do on Qt.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Display.h"
#include "Events.h"

namespace display::headless {

enum class ViewKind { Box, Label, Plain, List };

struct ViewModel {
    ViewKind kind = ViewKind::Plain;
    std::string name;
    ViewId parent = kRootView;
    Follow follow;
    Rect base;                                     // the frame as set
    Rect frame;                                    // where the resizing rules have put it since
    int parentBaseWidth = 0, parentBaseHeight = 0; // the parent's size when the frame was set
    std::string text;                              // labels
    Align align = Align::Left;                     // labels
    Border border = Border::None;                  // boxes
    std::string toolTip;
    std::string accessibleName;
    std::vector<Column> columns; // lists
    std::vector<Row> rows;       // lists
    int selected = -1;           // lists: the selected row, -1 for none
    std::vector<ViewId> children;
};

class WindowModel {
public:
    WindowModel(Rect frame, std::string title, const WindowLook& look,
                std::shared_ptr<WindowEvents> events);
    ~WindowModel();
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    // Drops the view when its parent is gone or its id is taken.
    void AddView(ViewId id, ViewModel view);
    void SetLabelText(ViewId label, const std::string& text);
    void SetLabelAlignment(ViewId label, Align align);
    void SetToolTip(ViewId view, const std::string& text);
    void SetAccessibleName(ViewId view, const std::string& name);
    void AddListRows(ViewId list, const std::vector<Row>& rows);
    void ClearList(ViewId list);
    // Selects row (-1, or one past the rows: none) and reports it when it changed.
    void SelectListRow(ViewId list, int row);
    // Takes the view's children with it.
    void RemoveView(ViewId view);

    void SetTitle(std::string title) { title_ = std::move(title); }
    // Nothing is drawn, so there is no pointer to wait with: busy shows at once.
    void SetBusy(bool busy) { busy_ = busy; }
    // Only the image's size is kept; 0 for bytes that are no PNG image.
    void SetIcon(const std::vector<std::uint8_t>& image);
    void Show();
    void Hide() { visible_ = false; }
    // Sets the content area's size and places the views by their rules. A shown window
    // reports a new size at once, a hidden one when it is shown, as Qt's widgets do.
    void Resize(int width, int height);
    void Move(int x, int y);

    int Serial() const { return serial_; }
    const std::string& Title() const { return title_; }
    const Rect& Frame() const { return frame_; }
    const WindowLook& Look() const { return look_; }
    bool Visible() const { return visible_; }
    bool Busy() const { return busy_; }
    int IconWidth() const { return iconWidth_; }
    bool Modal() const { return look_.kind == WindowLook::Kind::Modal; }
    // A borderless window has no close button.
    bool Closable() const { return look_.closable && look_.kind != WindowLook::Kind::Bordered; }
    // The views directly in the content area, then those in each view, in the order added.
    const std::vector<ViewId>& Children(ViewId view) const;
    const ViewModel* View(ViewId id) const;
    WindowEvents& Events() { return *events_; }

private:
    void LayOutChildren(ViewId view, int width, int height);
    void Forget(ViewId view);
    void ReportChanges();
    ViewModel* List(ViewId list);

    int serial_;
    std::string title_;
    Rect frame_;
    WindowLook look_;
    bool visible_ = false;
    bool busy_ = false;
    int iconWidth_ = 0;
    std::shared_ptr<WindowEvents> events_;
    std::map<ViewId, ViewModel> views_; // not the root view, which is the window itself
    std::vector<ViewId> rootChildren_;
    int reportedX_, reportedY_, reportedWidth_, reportedHeight_;
};

class DialogModel {
public:
    // showing is the caller's side's view of whether the dialog is up; it outlives the model.
    DialogModel(std::string folder, bool modal, bool hideWhenDone,
                std::shared_ptr<DialogEvents> events, std::atomic<bool>& showing);
    ~DialogModel();
    DialogModel(const DialogModel&) = delete;
    DialogModel& operator=(const DialogModel&) = delete;

    void Show();
    // The folder shown, as the user's browsing changes it.
    void SetFolder(std::string folder);
    // The kind of file saved: filters, suffix and the name proposed (as the Qt dialog has them).
    void SetNaming(SaveDialog::Naming naming);
    // The name in the name field: the one proposed, until the user types one (SetName).
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Name() const { return name_; }
    const SaveDialog::Naming& Naming() const { return naming_; }
    // The user's answer: a name in folder, reported as given. A dialog that hides when done
    // goes down afterwards; another stays up for the next name.
    void Save(const std::string& folder, const std::string& name);
    // The caller's question for a name that is a file already, asked before the dialog's own
    // replace question; nothing keeps that one.
    std::optional<SaveDialog::Question> Existing(const std::string& folder,
                                                 const std::string& name);
    // The user's answer to that question: the name and the button chosen, reported as given.
    void SaveAnswered(const std::string& folder, const std::string& name,
                      const std::string& answer);
    // Closed or cancelled: goes down and reports it, when it was up.
    void Cancel();

    int Serial() const { return serial_; }
    const std::string& Folder() const { return folder_; }
    bool Visible() const { return visible_; }
    bool Modal() const { return modal_; }

private:
    int serial_;
    std::string folder_;
    bool modal_;
    bool hideWhenDone_;
    bool visible_ = false;
    SaveDialog::Naming naming_;
    std::string name_;
    std::string proposed_;
    std::shared_ptr<DialogEvents> events_;
    std::atomic<bool>& showing_;
};

// A message shown and not yet dismissed.
struct AlertModel {
    int serial = 0;
    std::string title;
    std::string text;
    std::function<void()> dismissed;
};

// Every window and dialog made and not yet destroyed, in the order made, and the messages up.
struct TopLevels {
    std::vector<WindowModel*> windows;
    std::vector<DialogModel*> dialogs;
    std::vector<AlertModel> alerts;
};
// The serial number of the next top level made.
int NextSerial();
TopLevels& Shown();

} // namespace display::headless
