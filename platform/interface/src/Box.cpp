// SPDX-License-Identifier: GPL-3.0-or-later
#include "Box.h"

#include "Peer.h"

// Makes the view's widget a box with the chosen border; Attached then records its id and attaches
// the children inside it.
BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags), border_(border) {}

void BBox::AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId) {
    Attached(peer, peer.AddBox(parentId, Frame(), Name(), ResizingMode(), border_));
}
