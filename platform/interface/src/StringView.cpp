// SPDX-License-Identifier: GPL-3.0-or-later
#include "StringView.h"

#include "Peer.h"

// Keeps text and alignment in the view and forwards changes only while a widget exists. Values set
// earlier reach the display when AttachToDisplay makes the label, so the setters work before and
// after joining a window. Null text counts as empty.
BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
                         uint32 flags)
    : BView(frame, name, resizingMode, flags), text_(text != nullptr ? text : "") {}

void BStringView::SetText(const char* text) {
    text_ = text != nullptr ? text : "";
    if (Peer() != nullptr) {
        Peer()->SetLabelText(DisplayId(), text_);
    }
}

void BStringView::SetAlignment(alignment flag) {
    alignment_ = flag;
    if (Peer() != nullptr) {
        Peer()->SetLabelAlignment(DisplayId(), alignment_);
    }
}

void BStringView::AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId) {
    Attached(peer, peer.AddLabel(parentId, Frame(), Name(), text_, ResizingMode(), alignment_));
}
