// SPDX-License-Identifier: GPL-3.0-or-later
// The read-back of the headless display: from its plain model; the user's side driven as Qt's
// widgets answer a real user, where the programs rely on it (the save dialog's answers and its
// question before replacing a file, drops refused behind a modal dialog).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "DisplayReadback.h"
#include "Model.h"
#include "Naming.h"
#include "OnGui.h"

namespace display::readback {

namespace {

namespace fs = std::filesystem;
using headless::DialogModel;
using headless::ViewKind;
using headless::WindowModel;

// Qt's save dialog calls itself so; a display without windows has no frame to report.
constexpr const char* kDialogTitle = "Save As";

// Plain breaks out to the return shared with any value outside the enum, so a kind this switch
// does not know reads as Plain rather than running off the end.
View::Kind KindOf(ViewKind kind) {
    switch (kind) {
    case ViewKind::Box:
        return View::Kind::Box;
    case ViewKind::Label:
        return View::Kind::Label;
    case ViewKind::List:
        return View::Kind::List;
    case ViewKind::Plain:
        break;
    }
    return View::Kind::Plain;
}

// Walks the model depth first: each id under parent becomes a View, and the call on that id fills
// its children before it is appended. Siblings keep the order in which Children() gives them,
// which FindView and FindViewId rely on for what they call the first match.
std::vector<View> ViewsIn(const WindowModel& window, ViewId parent) {
    std::vector<View> views;
    for (ViewId id : window.Children(parent)) {
        const headless::ViewModel* model = window.View(id);
        // An id without a model is left out together with whatever lies below it, since the
        // recursion is reached only past this check.
        if (model == nullptr) {
            continue;
        }
        View view;
        view.name = model->name;
        view.kind = KindOf(model->kind);
        view.frame = model->frame;
        view.text = model->text;
        view.align = model->align;
        view.border = model->border;
        view.toolTip = model->toolTip;
        view.accessibleName = model->accessibleName;
        for (const Column& column : model->columns) {
            view.columns.push_back(column.title);
        }
        view.rows = model->rows;
        view.selected = model->selected;
        view.visible = true; // views are shown as they are added
        view.children = ViewsIn(window, id);
        views.push_back(std::move(view));
    }
    return views;
}

TopLevel Read(const WindowModel& window) {
    TopLevel top;
    top.kind = TopLevel::Kind::Window;
    top.title = window.Title();
    top.frame = window.Frame();
    top.visible = window.Visible();
    top.modal = window.Modal();
    top.resizable = window.Look().resizable;
    top.closable = window.Closable();
    top.busy = window.Busy();
    top.iconWidth = window.IconWidth();
    top.views = ViewsIn(window, kRootView);
    return top;
}

// The frame is left at its default here, so a test that compares frames can use those of windows
// only. The filters are derived from the dialog's naming rule each time, not stored.
TopLevel Read(const DialogModel& dialog) {
    TopLevel top;
    top.kind = TopLevel::Kind::SaveDialog;
    top.title = kDialogTitle;
    top.visible = dialog.Visible();
    top.modal = dialog.Modal();
    top.resizable = true;
    top.closable = true;
    top.folder = dialog.Folder();
    top.fileName = dialog.Name();
    top.filters = display::Filters(dialog.Naming());
    return top;
}

// Titles need not be unique: the first match in the order of Shown().windows wins. The pointer is
// borrowed from the model, so use it only within the GUI task that looked it up and look the
// window up again in the next.
WindowModel* FindWindowModel(const std::string& title) {
    for (WindowModel* window : headless::Shown().windows) {
        if (window->Title() == title) {
            return window;
        }
    }
    return nullptr;
}

// The id of the first view named name below parent, depth first; -1 without one.
ViewId FindViewId(const WindowModel& window, ViewId parent, const std::string& name) {
    // A view is compared before the views below it, and a whole branch is searched before the next
    // sibling. With children A and B, where A holds a view named "list" and B itself is named
    // "list", the one inside A is found.
    for (ViewId id : window.Children(parent)) {
        const headless::ViewModel* view = window.View(id);
        if (view != nullptr && view->name == name) {
            return id;
        }
        // A result of -1 means the branch had no match, so the search goes on with the next
        // sibling; an id of 0 or more ends it.
        if (const ViewId below = FindViewId(window, id, name); below >= 0) {
            return below;
        }
    }
    return -1;
}

// Another top-level holds all input while it is up, as Qt's application-modal widgets do.
bool BlockedByModal(const WindowModel& target) {
    // Any alert blocks every window, while dialogs and windows block only when both visible and
    // modal. The target itself is left out, because a modal window still takes its own input.
    const auto& shown = headless::Shown();
    return !shown.alerts.empty() ||
           std::any_of(shown.dialogs.begin(), shown.dialogs.end(),
                       [](const DialogModel* d) { return d->Visible() && d->Modal(); }) ||
           std::any_of(shown.windows.begin(), shown.windows.end(), [&](const WindowModel* w) {
               return w != &target && w->Visible() && w->Modal();
           });
}

int HexValue(char c) {
    // The cast to unsigned char is needed: a char above 127 may be negative, and the cctype
    // functions are undefined for negative values other than EOF.
    if (std::isdigit(static_cast<unsigned char>(c))) {
        return c - '0';
    }
    const char lower = char(std::tolower(static_cast<unsigned char>(c)));
    // Either case is taken: 'C' becomes 'c', and 'c' - 'a' + 10 is 12. The -1 for anything else is
    // what PercentDecoded tests to tell an escape from a plain percent sign.
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is an escape; a cut-off "%4" at the end or a "%zz"
        // is copied as it stands. For "%41b" the digits give 4 * 16 + 1 = 65, 'A', and then 'b' is
        // copied.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skips the two digits, so decoded text is not decoded again: "%2541" gives "%41", not
            // "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The local file an entry of a drop stands for: a path as it is, a file URL's path; nothing
// for any other URL.
std::optional<std::string> LocalFile(const std::string& entry) {
    const auto scheme = entry.find("://");
    if (scheme == std::string::npos) {
        // A plain path is returned without percent decoding, because a '%' in it is part of the
        // file's name.
        return entry;
    }
    std::string name = entry.substr(0, scheme);
    // Scheme names ignore case, so "FILE" counts as "file".
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (name != "file") {
        return std::nullopt;
    }
    std::string rest = entry.substr(scheme + 3);
    const auto path = rest.find('/');
    // What stands before the first slash is the host, which must be empty or "localhost". For a
    // rest of "/tmp/a%20b" the slash is at 0 and the file is "/tmp/a b"; for "localhost/tmp/x" it
    // is at 9 and the file is "/tmp/x".
    if (path == std::string::npos || (path != 0 && rest.substr(0, path) != "localhost")) {
        return std::nullopt; // a file on another host
    }
    return PercentDecoded(rest.substr(path));
}

// What pressing Save with name typed into folder does: the name resolved against the folder,
// a folder entered rather than saved to, a folder that is not there told and not saved to, and
// the question before a file is replaced.
// The user's side of a question or message shown while saving: the button chosen (empty for
// none, as Escape).
using Answerer = std::function<std::string(const SaveDialog::Question& question)>;

// The button a question's answer stands for: the default one for Enter, nothing for the last,
// which cancels, or for a label that is none of its buttons.
std::string Chosen(const SaveDialog::Question& question, std::string answer) {
    // An empty result means cancelled. As the last button always cancels, a message with the
    // single button "OK" gives an empty result whatever the answer. Enter on a question whose
    // default is "No", the last of its buttons, cancels as well.
    const auto& buttons = question.buttons;
    if (answer == kPressEnter) {
        answer = question.defaultButton;
    }
    if (buttons.empty() || answer == buttons.back() ||
        std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) {
        return {};
    }
    return answer;
}

// Returns true only once the dialog has been told to save. On each false the dialog is not told
// anything beyond the folder and name, so it stays as it was and a test can try again.
bool Accept(DialogModel& dialog, const std::string& folder, const std::string& name,
            const Answerer& answer) {
    // Set before any check, so that a snapshot taken after a refused save shows the folder and
    // name as typed.
    dialog.SetFolder(folder);
    dialog.SetName(name);
    if (name.empty()) {
        return false; // Save stays disabled
    }
    // An absolute name replaces the folder, and dots are resolved by text alone: "../b.txt" in
    // "/tmp/a" gives "/tmp/b.txt". A name of ".." gives "/tmp/", which has no file name and is
    // refused by the next check.
    fs::path path = (fs::absolute(fs::path(folder)) / name).lexically_normal();
    if (!path.has_filename()) {
        return false;
    }
    std::error_code error;
    // Must come before the suffix is added: with a folder "docs" present, typing "docs" has to
    // enter it, whereas "docs" with a suffix would name a new file beside it.
    if (fs::is_directory(fs::status(path, error))) {
        return false; // the dialog goes into it
    }
    // As Qt does: a leaf without a suffix of its own gets the dialog's.
    path.replace_filename(WithSuffix(path.filename().string(), dialog.Naming()));
    // Taken after the suffix was added, so the question about replacing concerns the file that
    // would really be written.
    const fs::file_status status = fs::status(path, error);
    const std::string where = path.parent_path().string();
    const std::string leaf = path.filename().string();
    if (!fs::is_directory(fs::status(path.parent_path(), error))) {
        fs::path missing = path.parent_path();
        // Climbs to the topmost folder that is missing. With only "/tmp" present and "/tmp/x/y/f"
        // asked for, missing goes from "/tmp/x/y" to "/tmp/x" and stops there, so the message
        // names "x" in "/tmp". The second condition ends the climb at the root.
        while (!fs::exists(missing.parent_path(), error) && missing.has_relative_path()) {
            missing = missing.parent_path();
        }
        // The answer's return value is dropped, since the only button just closes the message and
        // the save fails either way.
        answer({"There is no folder \u201c" + missing.filename().string() + "\u201d in \u201c" +
                    missing.parent_path().string() + "\u201d, so \u201c" + leaf +
                    "\u201d cannot be saved there.",
                {"OK"},
                "OK"});
        return false; // told, and the dialog stays up
    }
    if (fs::exists(status)) {
        // The dialog's own question comes first, and the button chosen for it is passed on through
        // SaveAnswered. Only when it has none is the plain Yes or No question asked, after which
        // the save goes the ordinary way.
        if (const auto question = dialog.Existing(where, leaf)) {
            const std::string chosen = Chosen(*question, answer(*question));
            if (chosen.empty()) {
                return false; // cancelled: the dialog stays up
            }
            dialog.SaveAnswered(where, leaf, chosen);
            return true;
        }
        // "No" is both the last button and the default, so Enter as well as Escape leaves the
        // existing file alone.
        const SaveDialog::Question replace{
            leaf + " already exists.\nDo you want to replace it?", {"Yes", "No"}, "No"};
        if (Chosen(replace, answer(replace)) != "Yes") {
            return false;
        }
    }
    dialog.Save(where, leaf);
    return true;
}

} // namespace

std::vector<TopLevel> Snapshot() {
    return OnGui<std::vector<TopLevel>>(
        [] {
            // Windows, dialogs and alerts live in separate lists, so each is paired with its
            // serial number to merge them into one order of creation.
            std::vector<std::pair<int, TopLevel>> made;
            for (const WindowModel* window : headless::Shown().windows) {
                made.emplace_back(window->Serial(), Read(*window));
            }
            for (const DialogModel* dialog : headless::Shown().dialogs) {
                made.emplace_back(dialog->Serial(), Read(*dialog));
            }
            for (const headless::AlertModel& alert : headless::Shown().alerts) {
                TopLevel top;
                top.kind = TopLevel::Kind::Alert;
                top.title = alert.title;
                top.text = alert.text;
                top.visible = true;
                top.modal = true;
                made.emplace_back(alert.serial, std::move(top));
            }
            // Compares the serials alone, because TopLevel has no ordering of its own.
            std::sort(made.begin(), made.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<TopLevel> tops;
            for (auto& [serial, top] : made) {
                tops.push_back(std::move(top));
            }
            return tops;
        },
        {});
}

bool AcceptSaveDialog(const std::string& folder, const std::string& name, Replace replace) {
    // The arguments are captured by copy, here and in the other calls: if OnGui gives up waiting,
    // the caller may have returned and destroyed its strings while the task is still queued.
    return OnGui<bool>(
        [folder, name, replace] {
            for (DialogModel* dialog : headless::Shown().dialogs) {
                if (dialog->Visible()) {
                    return Accept(*dialog, folder, name,
                                  [replace](const SaveDialog::Question& question) {
                                      // An empty answer cancels in Chosen, and the first button
                                      // agrees to the question. When the message has a single
                                      // button, Accept returns false for both values.
                                      return replace == Replace::Yes ? question.buttons.front()
                                                                     : std::string();
                                  });
                }
            }
            return false;
        },
        false);
}

Answered AcceptSaveDialogAnswering(const std::string& folder, const std::string& name,
                                   const std::string& answer) {
    return OnGui<Answered>(
        [folder, name, answer] {
            Answered seen;
            for (DialogModel* dialog : headless::Shown().dialogs) {
                if (dialog->Visible()) {
                    seen.saved =
                        Accept(*dialog, folder, name, [&](const SaveDialog::Question& question) {
                            seen.question = question.text;
                            seen.buttons = question.buttons;
                            const auto& buttons = question.buttons;
                            // A default that is none of the buttons is reported as the last one,
                            // which matches Chosen: Enter would then cancel, just as that last
                            // button does.
                            const bool named = std::find(buttons.begin(), buttons.end(),
                                                         question.defaultButton) != buttons.end();
                            seen.defaultButton =
                                named || buttons.empty() ? question.defaultButton : buttons.back();
                            return answer;
                        });
                    break;
                }
            }
            return seen;
        },
        Answered{});
}

bool RequestClose(const std::string& title) {
    return OnGui<bool>(
        [title] {
            WindowModel* window = FindWindowModel(title);
            if (window == nullptr) {
                return false;
            }
            // Only the event is raised here; whether the window then closes is up to its handler.
            // True means that the window was asked, not that it is gone.
            window->Events().CloseRequested();
            return true;
        },
        false);
}

bool DropFiles(const std::string& title, const std::vector<std::string>& paths) {
    return OnGui<bool>(
        [title, paths] {
            WindowModel* window = FindWindowModel(title);
            if (window == nullptr || !window->Visible() || BlockedByModal(*window) ||
                paths.empty()) {
                return false;
            }
            std::vector<std::string> local;
            for (const std::string& entry : paths) {
                if (auto file = LocalFile(entry)) {
                    local.push_back(std::move(*file));
                }
            }
            // A drop holding only URLs that are not local files raises no event, yet the call
            // returns true as the window did accept the drag.
            if (!local.empty()) {
                window->Events().FilesDropped(std::move(local));
            }
            return true;
        },
        false);
}

bool SelectRow(const std::string& title, const std::string& list, int row) {
    return OnGui<bool>(
        [title, list, row] {
            WindowModel* window = FindWindowModel(title);
            const ViewId id = window != nullptr ? FindViewId(*window, kRootView, list) : -1;
            const headless::ViewModel* view = id >= 0 ? window->View(id) : nullptr;
            // The order of the tests matters: a view that is not null implies a window that is not
            // null, so window may be dereferenced in the last one. A list of 3 rows takes rows 0
            // to 2.
            if (view == nullptr || view->kind != ViewKind::List || row < 0 ||
                row >= int(view->rows.size()) || BlockedByModal(*window)) {
                return false;
            }
            window->SelectListRow(id, row);
            return true;
        },
        false);
}

bool InvokeRow(const std::string& title, const std::string& list, int row) {
    // Selecting comes first, as the first click of a double click does. It has to stay outside the
    // task below: called on the GUI thread, SelectRow would get the false that OnGui returns
    // there.
    if (!SelectRow(title, list, row)) {
        return false;
    }
    return OnGui<bool>(
        [title, list, row] {
            // Looked up afresh, because this is a second task and the window may have gone since
            // the selection.
            WindowModel* window = FindWindowModel(title);
            if (window == nullptr) {
                return false;
            }
            window->Events().RowInvoked(FindViewId(*window, kRootView, list), row);
            return true;
        },
        false);
}

std::optional<std::string> DismissAlert() {
    return OnGui<std::optional<std::string>>(
        []() -> std::optional<std::string> {
            auto& alerts = headless::Shown().alerts;
            if (alerts.empty()) {
                return std::nullopt;
            }
            // The alert is moved out and erased before its callback runs, so the callback may put
            // up another alert without disturbing the one being handled, and a snapshot taken
            // later no longer lists it.
            headless::AlertModel alert = std::move(alerts.front());
            alerts.erase(alerts.begin());
            if (alert.dismissed) {
                alert.dismissed();
            }
            return alert.text;
        },
        std::nullopt);
}

// Nothing is drawn, so nothing is there for a screen reader either.
std::optional<Accessible> AccessibleTree(const std::string&) {
    return std::nullopt;
}

bool ResizeWindow(const std::string& title, int width, int height) {
    return OnGui<bool>(
        [title, width, height] {
            WindowModel* window = FindWindowModel(title);
            // A window of fixed size refuses, as it offers the user no edge to drag.
            if (window == nullptr || !window->Look().resizable) {
                return false;
            }
            window->Resize(width, height);
            return true;
        },
        false);
}

bool MoveWindow(const std::string& title, int x, int y) {
    return OnGui<bool>(
        [title, x, y] {
            WindowModel* window = FindWindowModel(title);
            if (window == nullptr) {
                return false;
            }
            window->Move(x, y);
            return true;
        },
        false);
}

std::optional<Image> Grab(const std::string&) {
    return std::nullopt;
}

} // namespace display::readback
