// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of one window: a top-level widget whose content area is the root view, the
// widgets of its views, and the reports that go back to the window's owner.
#pragma once

#include <QSize>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Display.h"
#include "Events.h"

namespace display {

// GUI thread only. The view widgets are children of this widget (Qt deletes them with it).
class WindowWidget : public QWidget {
public:
    WindowWidget(Rect frame, const std::string& title, const WindowLook& look,
                 std::shared_ptr<WindowEvents> events);
    ~WindowWidget() override;

    void AddBox(ViewId id, ViewId parent, Rect frame, const std::string& name, Follow follow,
                Border border);
    void AddLabel(ViewId id, ViewId parent, Rect frame, const std::string& name,
                  const std::string& text, Follow follow, Align align);
    void AddPlain(ViewId id, ViewId parent, Rect frame, const std::string& name, Follow follow);
    void AddList(ViewId id, ViewId parent, Rect frame, const std::string& name,
                 std::vector<Column> columns, Follow follow);
    void AddListRows(ViewId list, const std::vector<Row>& rows);
    void ClearList(ViewId list);
    void SelectListRow(ViewId list, int row);
    void SetAccessibleName(ViewId view, const std::string& name);
    void SetLabelText(ViewId label, const std::string& text);
    void SetLabelAlignment(ViewId label, Align align);
    void SetToolTip(ViewId view, const std::string& text);
    void RemoveView(ViewId view);
    void SetBusy(bool busy);

    // A drop refused: another window is application-modal, as Qt refuses drags onto a window
    // blocked by a modal one.
    bool BlockedByModal() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ViewNode {
        QWidget* widget = nullptr; // owned by its parent widget
        ViewId parent = kRootView;
        Follow follow;
        Rect base;        // the frame as set
        QSize parentBase; // the parent's size when the frame was set
        std::vector<ViewId> children;
    };

    // Takes widget into the parent view's widget; drops it when the parent is gone.
    void AddView(ViewId id, ViewId parent, std::unique_ptr<QWidget> widget, const char* kind,
                 Rect frame, const std::string& name, Follow follow);
    // Places the children of view (and theirs) as their resizing rules ask.
    void LayOutChildren(ViewId view);
    void Forget(ViewId view);
    QWidget* WidgetOf(ViewId view) const;

    std::shared_ptr<WindowEvents> events_;
    std::map<ViewId, ViewNode> views_;
    QPoint reportedPosition_;
    QSize reportedSize_;
    bool busy_ = false;
    unsigned busySpell_ = 0; // which SetBusy(true) the pending cursor change belongs to
};

} // namespace display
