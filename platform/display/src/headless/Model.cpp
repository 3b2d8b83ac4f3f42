// SPDX-License-Identifier: GPL-3.0-or-later
#include "Model.h"

#include <algorithm>

#include "Follow.h"
#include "Naming.h"

namespace display::headless {

namespace {

// Keeps the state of the headless windows and dialogs and tells their event objects what changed.
// A model enters the shared lists of Shown() in its constructor and is taken out in its
// destructor. A window keeps its views in a flat map by id, and the lists of child ids make the
// tree. A resize places the views afresh from their base frames, then ReportChanges compares the
// window's frame with what was last reported. A dialog offers a proposed name until another is
// typed, and passes answers on to its events.
template <typename Model> void Unlist(std::vector<Model*>& list, const Model* model) {
    list.erase(std::remove(list.begin(), list.end(), model), list.end());
}

} // namespace

int NextSerial() {
    static int next = 0; // GUI thread only
    return ++next;
}

// The lists hold plain pointers and own no window or dialog, so a model must be destroyed to leave
// them.
TopLevels& Shown() {
    static TopLevels topLevels; // GUI thread only
    return topLevels;
}

// The frame given counts as already reported, so showing a window that was neither moved nor
// resized reports nothing.
WindowModel::WindowModel(Rect frame, std::string title, const WindowLook& look,
                         std::shared_ptr<WindowEvents> events)
    : serial_(NextSerial()), title_(std::move(title)), frame_(frame), look_(look),
      events_(std::move(events)), reportedX_(frame.x), reportedY_(frame.y),
      reportedWidth_(frame.width), reportedHeight_(frame.height) {
    Shown().windows.push_back(this);
}

WindowModel::~WindowModel() {
    Unlist(Shown().windows, this);
}

// An unknown id gives a shared empty list, so callers can loop without a check. The reference
// points into the model: don't keep it across adding or removing views.
const std::vector<ViewId>& WindowModel::Children(ViewId view) const {
    if (view == kRootView) {
        return rootChildren_;
    }
    static const std::vector<ViewId> none;
    auto found = views_.find(view);
    return found == views_.end() ? none : found->second.children;
}

const ViewModel* WindowModel::View(ViewId id) const {
    auto found = views_.find(id);
    return found == views_.end() ? nullptr : &found->second;
}

void WindowModel::AddView(ViewId id, ViewModel view) {
    if (id == kRootView || views_.count(id) != 0) {
        return;
    }
    if (view.parent == kRootView) {
        view.parentBaseWidth = frame_.width;
        view.parentBaseHeight = frame_.height;
        rootChildren_.push_back(id);
    } else {
        // Looked up before anything is changed, so a dropped view leaves no id behind in a list of
        // children.
        auto parent = views_.find(view.parent);
        if (parent == views_.end()) {
            return; // the parent was removed before its child was made
        }
        // The parent's size now, not its base size. If a parent made 200 wide has grown to 300,
        // the child stores 300, and a later width of 350 moves or stretches it by 50.
        view.parentBaseWidth = parent->second.frame.width;
        view.parentBaseHeight = parent->second.frame.height;
        parent->second.children.push_back(id);
    }
    view.frame = view.base;
    views_.emplace(id, std::move(view));
}

void WindowModel::SetLabelText(ViewId label, const std::string& text) {
    auto found = views_.find(label);
    if (found != views_.end() && found->second.kind == ViewKind::Label) {
        found->second.text = text;
    }
}

void WindowModel::SetToolTip(ViewId view, const std::string& text) {
    auto found = views_.find(view);
    if (found != views_.end()) {
        found->second.toolTip = text;
    }
}

void WindowModel::SetAccessibleName(ViewId view, const std::string& name) {
    auto found = views_.find(view);
    if (found != views_.end()) {
        found->second.accessibleName = name;
    }
}

ViewModel* WindowModel::List(ViewId list) {
    auto found = views_.find(list);
    return found != views_.end() && found->second.kind == ViewKind::List ? &found->second : nullptr;
}

void WindowModel::AddListRows(ViewId list, const std::vector<Row>& rows) {
    if (ViewModel* view = List(list)) {
        view->rows.insert(view->rows.end(), rows.begin(), rows.end());
    }
}

void WindowModel::ClearList(ViewId list) {
    if (ViewModel* view = List(list)) {
        // The rows go first, then the selection; RowSelected is sent with -1 if a row was
        // selected.
        view->rows.clear();
        SelectListRow(list, -1);
    }
}

void WindowModel::SelectListRow(ViewId list, int row) {
    ViewModel* view = List(list);
    if (view == nullptr) {
        return;
    }
    if (row < 0 || row >= int(view->rows.size())) {
        row = -1;
    }
    if (row != view->selected) {
        // Stored before the event, so a handler that reads the list sees the new row. With 3 rows,
        // asking for row 3 stores -1.
        view->selected = row;
        events_->RowSelected(list, row);
    }
}

void WindowModel::SetIcon(const std::vector<std::uint8_t>& image) {
    // A PNG file: its signature, then the IHDR chunk, whose data begins with the width as a
    // 32-bit big-endian number.
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then 4 each of width and height.
    if (image.size() < 24 ||
        !std::equal(std::begin(kSignature), std::end(kSignature), image.begin()) ||
        !std::equal(image.begin() + 12, image.begin() + 16, "IHDR")) {
        return;
    }
    // Bytes 0, 0, 1, 0 give 256. The casts keep a first byte of 0x80 or more from being shifted
    // into the sign bit of an int.
    iconWidth_ = int(std::uint32_t(image[16]) << 24 | std::uint32_t(image[17]) << 16 |
                     std::uint32_t(image[18]) << 8 | std::uint32_t(image[19]));
}

void WindowModel::SetLabelAlignment(ViewId label, Align align) {
    auto found = views_.find(label);
    if (found != views_.end() && found->second.kind == ViewKind::Label) {
        found->second.align = align;
    }
}

void WindowModel::RemoveView(ViewId view) {
    auto found = views_.find(view);
    if (found == views_.end()) {
        return;
    }
    // A view's parent is still in the map here, since removing a parent forgets its children too;
    // at() relies on that.
    auto& siblings = found->second.parent == kRootView ? rootChildren_
                                                       : views_.at(found->second.parent).children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    Forget(view);
}

void WindowModel::Forget(ViewId view) {
    auto found = views_.find(view);
    if (found == views_.end()) {
        return;
    }
    // A copy, because the erase destroys the view together with its list of children.
    const std::vector<ViewId> children = found->second.children;
    views_.erase(found);
    for (ViewId child : children) {
        Forget(child);
    }
}

void WindowModel::Show() {
    visible_ = true;
    ReportChanges();
}

void WindowModel::Resize(int width, int height) {
    frame_.width = std::max(0, width);
    frame_.height = std::max(0, height);
    // Views are placed before the report, so a Resized handler finds them at their new frames.
    LayOutChildren(kRootView, frame_.width, frame_.height);
    ReportChanges();
}

void WindowModel::Move(int x, int y) {
    frame_.x = x;
    frame_.y = y;
    ReportChanges();
}

// Works from the base frame and the parent's total growth, so rounding does not build up over many
// resizes. A child added at parent width 400 gets a difference of 100 at 500, and 0 again at 400.
// Its own new size is then passed down to its children.
void WindowModel::LayOutChildren(ViewId view, int width, int height) {
    for (ViewId childId : Children(view)) {
        auto child = views_.find(childId);
        if (child == views_.end()) {
            continue;
        }
        ViewModel& c = child->second;
        c.frame =
            Followed(c.base, c.follow, width - c.parentBaseWidth, height - c.parentBaseHeight);
        LayOutChildren(childId, c.frame.width, c.frame.height);
    }
}

// Compares end states, not steps: a hidden window moved from x 10 to 20 and back reports nothing
// when shown. The reported values are updated before the handler is called, so a handler that sets
// the same size again does not cause a second report.
void WindowModel::ReportChanges() {
    if (!visible_) {
        return;
    }
    if (frame_.width != reportedWidth_ || frame_.height != reportedHeight_) {
        reportedWidth_ = frame_.width;
        reportedHeight_ = frame_.height;
        events_->Resized(reportedWidth_, reportedHeight_);
    }
    if (frame_.x != reportedX_ || frame_.y != reportedY_) {
        reportedX_ = frame_.x;
        reportedY_ = frame_.y;
        events_->Moved(reportedX_, reportedY_);
    }
}

DialogModel::DialogModel(std::string folder, bool modal, bool hideWhenDone,
                         std::shared_ptr<DialogEvents> events, std::atomic<bool>& showing)
    : serial_(NextSerial()), folder_(std::move(folder)), modal_(modal), hideWhenDone_(hideWhenDone),
      events_(std::move(events)), showing_(showing) {
    Shown().dialogs.push_back(this);
}

DialogModel::~DialogModel() {
    Unlist(Shown().dialogs, this);
}

void DialogModel::Show() {
    visible_ = true;
    SetFolder(folder_); // a name proposed before may have been taken since
}

void DialogModel::SetFolder(std::string folder) {
    folder_ = std::move(folder);
    // A name that differs from the last proposal was typed by the user and is kept; an empty one
    // is replaced. The proposal is remembered so that the next folder change can tell the two
    // apart.
    if (name_.empty() || name_ == proposed_) {
        proposed_ = ProposedName(folder_, naming_);
        name_ = proposed_;
    }
}

void DialogModel::SetNaming(SaveDialog::Naming naming) {
    naming_ = std::move(naming);
    // Setting the same folder again works out the proposal under the new naming.
    SetFolder(folder_);
}

// The event comes first, so the dialog still counts as visible while the handler runs.
void DialogModel::Save(const std::string& folder, const std::string& name) {
    events_->Saved(folder, name);
    if (hideWhenDone_) {
        visible_ = false;
        showing_ = false;
    }
}

std::optional<SaveDialog::Question> DialogModel::Existing(const std::string& folder,
                                                          const std::string& name) {
    return events_->Existing(folder, name);
}

void DialogModel::SaveAnswered(const std::string& folder, const std::string& name,
                               const std::string& answer) {
    events_->Answered(folder, name, answer);
    // Goes down by the same rule as Save, after the event.
    if (hideWhenDone_) {
        visible_ = false;
        showing_ = false;
    }
}

// Unlike Save, goes down before the event, so a handler that cancels again finds the dialog hidden
// and no second Cancelled is sent.
void DialogModel::Cancel() {
    if (!visible_) {
        return;
    }
    visible_ = false;
    showing_ = false;
    events_->Cancelled();
}

} // namespace display::headless
