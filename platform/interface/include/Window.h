// SPDX-License-Identifier: GPL-3.0-or-later
// A top-level window: a looper with its own thread and a tree of views shown on the display.
#pragma once

#include <memory>
#include <string>

#include "InterfaceDefs.h"
#include "Looper.h"
#include "Rect.h"

class BView;

namespace interface_private {
class WindowPeer;
}

class BWindow : public BLooper {
public:
    // frame is the content area in screen coordinates (both ends included).
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    // The first Show also starts the window's thread (Run).
    void Show();
    void Hide();
    bool IsHidden() const;

    // While busy, the pointer over the window turns into the busy cursor once the work has
    // lasted a moment. Any thread.
    void SetBusy(bool busy);
    // The window's icon, from the bytes of a PNG image (copied). Any thread.
    void SetIcon(const void* png, size_t size);

    void SetTitle(const char* title);
    const char* Title() const;
    BRect Frame() const { return frame_; }
    BRect Bounds() const;
    window_type Type() const { return type_; }
    uint32 Flags() const { return flags_; }
    uint32 Workspaces() const { return workspace_; }
    // Gives the content area this size (as Width() and Height() count); the views follow
    // their resizing modes. Call with the window locked.
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);

    // Takes ownership of child; views belong to the window from then on. Call with the window
    // locked (or before it runs).
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    BView* ChildAt(int32 index) const;
    int32 CountChildren() const;
    BView* FindView(const char* name) const;

    // Hides the window, destroys its widgets and ends its thread (see BLooper::Quit).
    void Quit() override;
    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;

private:
    // Takes the size the display reports (or ResizeTo sets) into the frame and the views.
    void ApplySize(float width, float height);
    // The view below parent that the display knows as id; null without one.
    static BView* ShownView(const BView& parent, int32 id);

    std::string title_;
    BRect frame_;
    window_type type_;
    uint32 flags_;
    uint32 workspace_;
    int32 showLevel_ = 1; // hidden while > 0
    bool runCalled_ = false;
    std::unique_ptr<BView> root_; // the content area; owns the views added to the window
    std::unique_ptr<interface_private::WindowPeer> peer_;
};
