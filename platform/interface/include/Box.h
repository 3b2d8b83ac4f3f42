// SPDX-License-Identifier: GPL-3.0-or-later
// A view drawn as a box with a border.
#pragma once

#include "View.h"

class BBox : public BView {
public:
    BBox(BRect frame, const char* name = nullptr,
         uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
         uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
         border_style border = B_FANCY_BORDER);

    border_style Border() const { return border_; }

protected:
    void AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId) override;

private:
    border_style border_;
};
