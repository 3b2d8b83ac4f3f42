// SPDX-License-Identifier: GPL-3.0-or-later
// The read-back's searches, the same for every backend.
#include "DisplayReadback.h"

namespace display::readback {

// Depth-first, a view before its children, so of views sharing a name the first in that order
// wins. The pointer goes into the caller's vector and lasts only as long as that does.
const View* FindView(const std::vector<View>& views, const std::string& name) {
    for (const auto& view : views) {
        if (view.name == name) {
            return &view;
        }
        if (const auto* found = FindView(view.children, name)) {
            return found;
        }
    }
    return nullptr;
}

std::optional<TopLevel> FindWindow(const std::string& title) {
    for (TopLevel& top : Snapshot()) {
        if (top.kind == TopLevel::Kind::Window && top.title == title) {
            // The first matching window is moved out.
            return std::move(top);
        }
    }
    return std::nullopt;
}

} // namespace display::readback
