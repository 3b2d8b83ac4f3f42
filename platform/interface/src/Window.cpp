// SPDX-License-Identifier: GPL-3.0-or-later
#include "Window.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "AppDefs.h"
#include "Autolock.h"
#include "Entry.h"
#include "ListView.h"
#include "Message.h"
#include "Messenger.h"
#include "Peer.h"
#include "View.h"

namespace {

// A list view's reports, on their way to the view on the window's thread.
constexpr uint32 kRowSelected = four_char_code("_LSL");
constexpr uint32 kRowInvoked = four_char_code("_LIV");

BMessage RowReport(uint32 what, display::ViewId list, int row) {
    BMessage report(what);
    report.AddInt32("view", list);
    report.AddInt32("row", row);
    return report;
}

// The display's reports, turned into messages to the window's thread. They run on the GUI
// thread, post and return; the messenger fails quietly once the window is gone.
display::Window::Callbacks CallbacksFor(const BMessenger& window) {
    // Each callback captures its own copy of the messenger, not the window, so it can outlive the
    // window without holding a pointer to it.
    display::Window::Callbacks callbacks;
    callbacks.closeRequested = [window] { window.SendMessage(B_QUIT_REQUESTED); };
    callbacks.filesDropped = [window](std::vector<std::string> paths) {
        BMessage drop(B_SIMPLE_DATA);
        for (const std::string& path : paths) {
            entry_ref ref;
            // Paths that yield no entry_ref are left out; if none is left, no message is sent at
            // all.
            if (get_ref_for_path(path.c_str(), &ref) == B_OK) {
                drop.AddRef("refs", &ref);
            }
        }
        if (drop.CountValues("refs") > 0) {
            window.SendMessage(&drop);
        }
    };
    callbacks.moved = [window](int x, int y) {
        BMessage moved(B_WINDOW_MOVED);
        moved.AddInt32("x", x);
        moved.AddInt32("y", y);
        window.SendMessage(&moved);
    };
    callbacks.resized = [window](int width, int height) {
        BMessage resized(B_WINDOW_RESIZED);
        // A display width of 100 pixels is sent as 99, the value BRect::Width() gives for columns
        // 0 to 99.
        resized.AddInt32("width", width - 1); // both ends included
        resized.AddInt32("height", height - 1);
        window.SendMessage(&resized);
    };
    callbacks.rowSelected = [window](display::ViewId list, int row) {
        const BMessage report = RowReport(kRowSelected, list, row);
        window.SendMessage(&report);
    };
    callbacks.rowInvoked = [window](display::ViewId list, int row) {
        const BMessage report = RowReport(kRowInvoked, list, row);
        window.SendMessage(&report);
    };
    return callbacks;
}

// Searches depth first: a child is compared before its own descendants, and those before its next
// sibling. With duplicate names the first in that order wins; parent itself is not compared.
BView* FindIn(const BView& parent, const char* name) {
    for (int32 i = 0; i < parent.CountChildren(); ++i) {
        BView* child = parent.ChildAt(i);
        if (std::string_view(child->Name()) == name) {
            return child;
        }
        if (BView* found = FindIn(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title), title_(title != nullptr ? title : ""), frame_(frame), type_(type),
      flags_(flags), workspace_(workspace),
      root_(std::make_unique<BView>(Bounds(), "", B_FOLLOW_ALL_SIDES, 0)),
      peer_(std::make_unique<interface_private::WindowPeer>(frame, title_, type, flags,
                                                            CallbacksFor(BMessenger(this)))) {
    // The mark keeps this view out of sight: Parent() reports null for its children, and AddChild
    // refuses to put it into another view. It gets no widget of its own but stands for the
    // display's kRootView, so children added from now on are attached at once.
    root_->isRoot_ = true;
    root_->SetWindow(this);
    root_->Attached(peer_->Views(), display::kRootView);
}

BWindow::~BWindow() {
    root_.reset(); // the views first: they refer to the display window
    peer_.reset(); // destroys the widgets on the GUI thread
}

// Show and Hide nest through showLevel_, and the display is told only when the level passes
// between 0 and 1. From 0, two Hide calls lead to 2 and hide once; the first Show then leads to 1
// and changes nothing, and the second to 0 and shows the window.
void BWindow::Show() {
    BAutolock lock(this);
    if (!lock.IsLocked()) {
        return;
    }
    // Read and set under the lock, so that of several Show calls just one starts the thread.
    const bool start = !runCalled_;
    runCalled_ = true;
    if (--showLevel_ == 0) {
        peer_->Display().Show();
    }
    lock.Unlock(); // released before the window's thread starts
    if (start) {
        Run();
    }
}

void BWindow::Hide() {
    BAutolock lock(this);
    if (lock.IsLocked() && ++showLevel_ == 1) {
        peer_->Display().Hide();
    }
}

bool BWindow::IsHidden() const {
    return showLevel_ > 0;
}

void BWindow::SetBusy(bool busy) {
    peer_->Display().SetBusy(busy);
}

void BWindow::SetIcon(const void* png, size_t size) {
    const auto* bytes = static_cast<const uint8*>(png);
    // The bytes are copied into the vector, so the caller may free png afterwards. A null png
    // gives an empty vector whatever size says.
    peer_->Display().SetIcon(std::vector<std::uint8_t>(bytes, bytes + (png != nullptr ? size : 0)));
}

void BWindow::SetTitle(const char* title) {
    title_ = title != nullptr ? title : "";
    peer_->Display().SetTitle(title_);
}

// The pointer is into title_ and holds only until the next SetTitle or the window's end.
const char* BWindow::Title() const {
    return title_.c_str();
}

BRect BWindow::Bounds() const {
    return {0, 0, frame_.Width(), frame_.Height()};
}

void BWindow::ResizeTo(float width, float height) {
    // The frames change at once, without waiting for the display. A width of 99 is then asked for
    // as 100 pixels; when the display reports 100, it comes back as 99, and ApplySize finds no
    // difference to pass on to the views.
    ApplySize(width, height);
    peer_->Display().Resize(int(std::lround(width)) + 1, int(std::lround(height)) + 1);
}

void BWindow::ResizeBy(float dw, float dh) {
    ResizeTo(frame_.Width() + dw, frame_.Height() + dh);
}

// Updates the frames alone and never calls the display, so a resize report can use it without
// causing another resize. The differences must be taken before frame_ changes, since they are what
// the children follow by.
void BWindow::ApplySize(float width, float height) {
    const float dw = width - frame_.Width();
    const float dh = height - frame_.Height();
    frame_.right = frame_.left + width;
    frame_.bottom = frame_.top + height;
    root_->frame_ = Bounds();
    root_->ChildrenFollow(dw, dh);
}

void BWindow::AddChild(BView* child, BView* before) {
    root_->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child) {
    return root_->RemoveChild(child);
}

BView* BWindow::ChildAt(int32 index) const {
    return root_->ChildAt(index);
}

int32 BWindow::CountChildren() const {
    return root_->CountChildren();
}

BView* BWindow::FindView(const char* name) const {
    return name != nullptr ? FindIn(*root_, name) : nullptr;
}

void BWindow::Quit() {
    // Has to precede BLooper::Quit, after which neither peer_ nor any other member may be touched.
    peer_->Display().Hide();
    BLooper::Quit(); // deletes this window, whose destructor destroys the widgets
}

bool BWindow::QuitRequested() {
    return BLooper::QuitRequested();
}

// Display reports are used up here and do not reach the handler or BLooper. A move or resize
// report that lacks one of its numbers is dropped.
void BWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    switch (message->what) {
    case B_WINDOW_RESIZED: {
        int32 width = 0;
        int32 height = 0;
        if (message->FindInt32("width", &width) == B_OK &&
            message->FindInt32("height", &height) == B_OK) {
            ApplySize(float(width), float(height));
        }
        return;
    }
    case B_WINDOW_MOVED: {
        int32 x = 0;
        int32 y = 0;
        if (message->FindInt32("x", &x) == B_OK && message->FindInt32("y", &y) == B_OK) {
            // Shifts by the difference, which keeps the size: with left at 10 and x at 25, both
            // the left and right edges move by 15.
            frame_.OffsetBy(float(x) - frame_.left, float(y) - frame_.top);
        }
        return;
    }
    case kRowSelected:
    case kRowInvoked: {
        int32 id = -1;
        int32 row = -1;
        message->FindInt32("view", &id);
        message->FindInt32("row", &row);
        // The report was queued, so the list may have been removed since; ShownView then finds
        // nothing, the cast gives null and the report is dropped. The cast also drops an id that
        // belongs to another kind of view.
        if (auto* list = dynamic_cast<BListView*>(ShownView(*root_, id))) {
            if (message->what == kRowSelected) {
                list->SelectionReported(row);
            } else {
                list->InvocationReported(row);
            }
        }
        return;
    }
    default:
        BLooper::DispatchMessage(message, handler);
    }
}

// Walks the tree as FindIn does, but by display id. A removed view is no longer in the tree, so a
// late report cannot reach it.
BView* BWindow::ShownView(const BView& parent, int32 id) {
    for (int32 i = 0; i < parent.CountChildren(); ++i) {
        BView* child = parent.ChildAt(i);
        if (child->DisplayId() == id) {
            return child;
        }
        if (BView* found = ShownView(*child, id)) {
            return found;
        }
    }
    return nullptr;
}

void BWindow::MessageReceived(BMessage* message) {
    BLooper::MessageReceived(message);
}
