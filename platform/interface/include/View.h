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
    ~BView() override; // deletes the children

    // Takes ownership of child; before is ignored when null or not a child.
    void AddChild(BView* child, BView* before = nullptr);
    // Gives ownership of child back to the caller.
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return parent_; }
    BWindow* Window() const { return window_; }

    BRect Frame() const { return frame_; }
    BRect Bounds() const; // the frame in the view's own coordinates
    uint32 ResizingMode() const { return resizingMode_; }
    uint32 Flags() const { return flags_; }

protected:
    friend class BWindow;
    // Creates the view's widget in the window's display; children follow. Called when the view
    // joins a window, on the thread that adds it.
    virtual void AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId);
    int32 DisplayId() const { return displayId_; }
    interface_private::ViewPeer* Peer() const { return peer_; }
    void AttachChildren();

private:
    void SetWindow(BWindow* window);

    BRect frame_;
    uint32 resizingMode_;
    uint32 flags_;
    BView* parent_ = nullptr;
    BWindow* window_ = nullptr;
    std::vector<std::unique_ptr<BView>> children_;
    interface_private::ViewPeer* peer_ = nullptr;
    int32 displayId_ = -1;
};
