// SPDX-License-Identifier: GPL-3.0-or-later
#include "View.h"

#include <algorithm>

#include "Peer.h"

namespace {

// How far an edge moves when the parent grows by delta along its axis.
float EdgeShift(uint32 rule, uint32 farRule, uint32 centreRule, float delta) {
    // For a delta of 10, an edge bound to the far side moves by 10, a centred one by 5, and one
    // under another rule stays put.
    if (rule == farRule) {
        return delta;
    }
    return rule == centreRule ? delta / 2 : 0;
}

} // namespace

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), frame_(frame), resizingMode_(resizingMode), flags_(flags) {}

BView::~BView() {
    if (parent_ != nullptr) {
        // Deleted while still a child: leave the parent, which would otherwise delete it again.
        auto& siblings = parent_->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(),
                               [this](const auto& child) { return child.get() == this; });
        if (it != siblings.end()) {
            it->release();
            siblings.erase(it);
        }
        if (peer_ != nullptr) {
            peer_->Remove(displayId_); // its widget's children go with it
        }
    }
    // The children are deleted with this view, not taken out of it one by one.
    std::vector<std::unique_ptr<BView>> children = std::move(children_);
    // With parent_ cleared, each child's destructor skips the sibling search and the Remove call,
    // so only the topmost deleted view asks for a widget's removal.
    for (const auto& child : children) {
        child->parent_ = nullptr;
    }
}

void BView::AddChild(BView* child, BView* before) {
    // A refused child is left as it was and still belongs to the caller; ownership passes only at
    // the insert below.
    if (child == nullptr || child == this || child->parent_ != nullptr || child->isRoot_) {
        return;
    }
    // A null before, or one that is not a child here, yields end(), so the new child goes last.
    auto at = std::find_if(children_.begin(), children_.end(), [before](const auto& c) {
        return before != nullptr && c.get() == before;
    });
    children_.insert(at, std::unique_ptr<BView>(child));
    child->parent_ = this;
    if (window_ != nullptr) {
        child->SetWindow(window_);
    }
    if (peer_ != nullptr) {
        child->AttachToDisplay(*peer_, displayId_);
    }
}

bool BView::RemoveChild(BView* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const auto& c) { return c.get() == child; });
    if (child == nullptr || it == children_.end()) {
        return false;
    }
    // Remove needs the child's peer_ and displayId_, which Detach clears, so it has to come first.
    if (child->peer_ != nullptr) {
        child->peer_->Remove(child->displayId_);
    }
    child->Detach();
    child->SetWindow(nullptr);
    child->parent_ = nullptr;
    it->release(); // the caller owns it again
    children_.erase(it);
    return true;
}

bool BView::RemoveSelf() {
    return parent_ != nullptr && parent_->RemoveChild(this);
}

int32 BView::CountChildren() const {
    return int32(children_.size());
}

BView* BView::ChildAt(int32 index) const {
    if (index < 0 || std::size_t(index) >= children_.size()) {
        return nullptr;
    }
    return children_[std::size_t(index)].get();
}

BView* BView::Parent() const {
    // A view at the top of a window reports no parent, although parent_ points to the window's
    // root view. RemoveSelf reads parent_ itself and so works there too.
    return parent_ != nullptr && parent_->isRoot_ ? nullptr : parent_;
}

BRect BView::Bounds() const {
    return {0, 0, frame_.Width(), frame_.Height()};
}

void BView::AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId) {
    Attached(peer, peer.AddPlain(parentId, frame_, Name(), resizingMode_));
}

void BView::SetToolTip(const char* text) {
    toolTip_ = text != nullptr ? text : "";
    if (peer_ != nullptr) {
        peer_->SetToolTip(displayId_, toolTip_);
    }
}

void BView::SetAccessibleName(const char* name) {
    accessibleName_ = name != nullptr ? name : "";
    if (peer_ != nullptr) {
        peer_->SetAccessibleName(displayId_, accessibleName_);
    }
}

// Texts set while the view had no widget are sent now. The children come last, because their
// widgets are made under this displayId_.
void BView::Attached(interface_private::ViewPeer& peer, int32 displayId) {
    peer_ = &peer;
    displayId_ = displayId;
    if (!toolTip_.empty()) {
        peer.SetToolTip(displayId, toolTip_);
    }
    if (!accessibleName_.empty()) {
        peer.SetAccessibleName(displayId, accessibleName_);
    }
    AttachChildren();
}

void BView::AttachChildren() {
    if (peer_ == nullptr) {
        return;
    }
    for (const auto& child : children_) {
        child->AttachToDisplay(*peer_, displayId_);
    }
}

void BView::SetWindow(BWindow* window) {
    window_ = window;
    for (const auto& child : children_) {
        child->SetWindow(window);
    }
}

// Sends nothing to the display: RemoveChild has already removed the top widget. Frame, texts and
// children stay, so the view can be attached again later.
void BView::Detach() {
    peer_ = nullptr;
    displayId_ = -1;
    for (const auto& child : children_) {
        child->Detach();
    }
}

// resizingMode_ holds a four-bit rule for each edge: top, left, bottom, right, from bit 15 down.
// With dw 20, a fixed left edge and a following right edge widen the view by 20, and its children
// get dw 20; if both edges follow, the view moves by 20 and its children get 0. Only frame_
// changes here; nothing is sent to peer_.
void BView::FollowParent(float dw, float dh) {
    using namespace interface_private;
    const uint32 mode = resizingMode_;
    const BRect before = frame_;
    frame_.top += EdgeShift((mode >> 12) & 0xf, kFollowBottom, kFollowVCenter, dh);
    frame_.left += EdgeShift((mode >> 8) & 0xf, kFollowRight, kFollowHCenter, dw);
    frame_.bottom += EdgeShift((mode >> 4) & 0xf, kFollowBottom, kFollowVCenter, dh);
    frame_.right += EdgeShift(mode & 0xf, kFollowRight, kFollowHCenter, dw);
    ChildrenFollow(frame_.Width() - before.Width(), frame_.Height() - before.Height());
}

void BView::ChildrenFollow(float dw, float dh) {
    if (dw == 0 && dh == 0) {
        return;
    }
    for (const auto& child : children_) {
        child->FollowParent(dw, dh);
    }
}
