// SPDX-License-Identifier: GPL-3.0-or-later
// A rectangle of a window, placed in its parent's coordinates, with child views.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Handler.h"
#include "InterfaceDefs.h"
#include "Rect.h"

class BWindow;

namespace interface_private {
class ViewPeer;
}

class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~BView() override; // deletes the children; leaves its parent first

    // Takes ownership of child; before is ignored when null or not a child. A child that
    // already has a parent is refused.
    void AddChild(BView* child, BView* before = nullptr);
    // Gives ownership of child back to the caller.
    bool RemoveChild(BView* child);
    // Takes the view out of its parent (or window); the caller owns it afterwards.
    bool RemoveSelf();
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    // Null for a view added straight to a window.
    BView* Parent() const;
    BWindow* Window() const { return window_; }

    // Kept here, so reading it never waits for the display; it follows the parent's resizing.
    BRect Frame() const { return frame_; }
    BRect Bounds() const; // the frame in the view's own coordinates
    uint32 ResizingMode() const { return resizingMode_; }
    uint32 Flags() const { return flags_; }

    // The text shown while the pointer rests on the view; null or empty for none. Call with
    // the window locked (or before the view joins a window).
    void SetToolTip(const char* text);
    const char* ToolTipText() const { return toolTip_.c_str(); }
    // What a screen reader calls the view; its role follows from its kind. Call with the window
    // locked (or before the view joins a window).
    void SetAccessibleName(const char* name);
    const char* AccessibleName() const { return accessibleName_.c_str(); }

protected:
    friend class BWindow;
    // Creates the view's widget in the window's display; children follow. Called when the view
    // joins a window, on the thread that adds it.
    virtual void AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId);
    int32 DisplayId() const { return displayId_; }
    interface_private::ViewPeer* Peer() const { return peer_; }
    // For AttachToDisplay: records the view's widget and makes the children's.
    void Attached(interface_private::ViewPeer& peer, int32 displayId);
    void AttachChildren();

private:
    void SetWindow(BWindow* window);
    void Detach(); // the widgets are gone or going: forget them, down the tree
    // Moves the edges as the resizing mode asks after the parent grew by (dw, dh).
    void FollowParent(float dw, float dh);
    void ChildrenFollow(float dw, float dh);

    BRect frame_;
    uint32 resizingMode_;
    uint32 flags_;
    BView* parent_ = nullptr;
    BWindow* window_ = nullptr;
    bool isRoot_ = false; // the window's content area
    std::vector<std::unique_ptr<BView>> children_;
    interface_private::ViewPeer* peer_ = nullptr;
    int32 displayId_ = -1;
    std::string toolTip_;
    std::string accessibleName_;
};
