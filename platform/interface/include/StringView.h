// SPDX-License-Identifier: GPL-3.0-or-later
// A view that shows one line of text.
#pragma once

#include <string>

#include "View.h"

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
                uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);

    // Copies text. Call with the window locked (or before the view joins a window).
    void SetText(const char* text);
    const char* Text() const { return text_.c_str(); }
    void SetAlignment(alignment flag);
    alignment Alignment() const { return alignment_; }

protected:
    void AttachToDisplay(interface_private::ViewPeer& peer, int32 parentId) override;

private:
    std::string text_;
    alignment alignment_ = B_ALIGN_LEFT;
};
