// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>

#include "Alignment.h"
#include "Follow.h"
#include "ListModel.h"
#include "Tags.h"

namespace display {

namespace {

QRect ToQt(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Turns a look into Qt window flags. The kind picks the window type; the three button choices are
// then added one by one, except for Bordered, which returns before them.
Qt::WindowFlags FlagsFor(const WindowLook& look) {
    Qt::WindowFlags flags;
    switch (look.kind) {
    case WindowLook::Kind::Titled:
    case WindowLook::Kind::Document:
        flags = Qt::Window;
        break;
    case WindowLook::Kind::Modal:
        flags = Qt::Dialog;
        break;
    case WindowLook::Kind::Floating:
        flags = Qt::Tool;
        break;
    // Frameless: there is no title bar to put buttons on, so closable, minimizable and zoomable
    // have no effect for this kind.
    case WindowLook::Kind::Bordered:
        return Qt::Window | Qt::FramelessWindowHint;
    }
    // CustomizeWindowHint switches off the title bar hints Qt would add by itself, so what is
    // wanted has to be listed. A Titled look that is closable but neither minimizable nor zoomable
    // asks for a title, a system menu and a close button, and nothing more.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (look.closable) {
        flags |= Qt::WindowCloseButtonHint;
    }
    if (look.minimizable) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (look.zoomable) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

} // namespace

WindowWidget::WindowWidget(Rect frame, const std::string& title, const WindowLook& look,
                           std::shared_ptr<WindowEvents> events)
    : QWidget(nullptr, FlagsFor(look)), events_(std::move(events)) {
    setProperty(tags::kKind, tags::kWindow);
    setProperty(tags::kSerial, tags::NextSerial());
    setProperty(tags::kViewId, kRootView);
    setWindowTitle(QString::fromStdString(title));
    if (look.kind == WindowLook::Kind::Modal) {
        setWindowModality(Qt::ApplicationModal);
    }
    setAcceptDrops(true);
    setGeometry(ToQt(frame));
    if (!look.resizable) {
        setFixedSize(frame.width, frame.height);
    }
    // Start from the geometry just set, so that moveEvent and resizeEvent stay silent until the
    // window differs from what its creator asked for.
    reportedPosition_ = geometry().topLeft();
    reportedSize_ = size();
    // The window is the root of its own view tree and is recorded as its own parent. Its base
    // frame and parent size are never used for layout, since LayOutChildren reads those of
    // children only.
    views_[kRootView] = ViewNode{this, kRootView, Follow{}, frame, QSize(), {}};
}

WindowWidget::~WindowWidget() = default;

// Takes the widget over and enters it in the view tree. On an unknown parent or an id already in
// use nothing is added, and the widget is destroyed with its unique_ptr.
void WindowWidget::AddView(ViewId id, ViewId parent, std::unique_ptr<QWidget> widget,
                           const char* kind, Rect frame, const std::string& name, Follow follow) {
    auto parentNode = views_.find(parent);
    if (parentNode == views_.end() || views_.count(id) != 0) {
        return; // the parent was removed before its child's widget was made
    }
    QWidget* parentWidget = parentNode->second.widget;
    widget->setObjectName(QString::fromStdString(name));
    widget->setProperty(tags::kKind, kind);
    widget->setProperty(tags::kViewId, id);
    widget->setGeometry(ToQt(frame));
    widget->setParent(parentWidget);
    QWidget* shown = widget.release(); // the parent widget owns it now
    // Setting a parent leaves a widget hidden, and a child added to a window already on screen
    // would stay so without this.
    shown->show();
    parentNode->second.children.push_back(id);
    // The frame and the parent's size at this moment are kept as a pair: LayOutChildren measures
    // every later change of the parent against them.
    views_[id] = ViewNode{shown, parent, follow, frame, parentWidget->size(), {}};
}

void WindowWidget::AddBox(ViewId id, ViewId parent, Rect frame, const std::string& name,
                          Follow follow, Border border) {
    auto box = std::make_unique<QFrame>();
    switch (border) {
    case Border::Fancy:
        // A raised bevel: light on the top and left edges, dark on the bottom and right.
        box->setFrameStyle(QFrame::Panel | QFrame::Raised);
        box->setLineWidth(2);
        break;
    case Border::Plain:
        box->setFrameStyle(QFrame::Box | QFrame::Plain);
        box->setLineWidth(1);
        break;
    case Border::None:
        box->setFrameStyle(QFrame::NoFrame);
        break;
    }
    AddView(id, parent, std::move(box), tags::kBox, frame, name, follow);
}

void WindowWidget::AddLabel(ViewId id, ViewId parent, Rect frame, const std::string& name,
                            const std::string& text, Follow follow, Align align) {
    auto label = std::make_unique<QLabel>();
    // Left to itself, QLabel guesses whether a text is markup; plain format shows it as it is.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setAlignment(ToQt(align));
    AddView(id, parent, std::move(label), tags::kLabel, frame, name, follow);
}

void WindowWidget::AddPlain(ViewId id, ViewId parent, Rect frame, const std::string& name,
                            Follow follow) {
    AddView(id, parent, std::make_unique<QWidget>(), tags::kPlain, frame, name, follow);
}

void WindowWidget::AddList(ViewId id, ViewId parent, Rect frame, const std::string& name,
                           std::vector<Column> columns, Follow follow) {
    auto list = std::make_unique<QTreeView>();
    auto* model = new ListModel(columns, list.get()); // the view's child: deleted with it
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true); // rows are measured once, not each on its own
    list->setAlternatingRowColors(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = list->header();
    // A tree view's header stretches its last column by default, which would override the width
    // asked for that column.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    for (std::size_t column = 0; column < columns.size(); ++column) {
        const int section = int(column);
        // A width of zero or less means "take what is left". With widths 200, 0 and 80 in a view
        // 500 wide, the middle column gets 220; several such columns share the rest.
        if (columns[column].width > 0) {
            header->setSectionResizeMode(section, QHeaderView::Interactive);
            header->resizeSection(section, columns[column].width);
        } else {
            header->setSectionResizeMode(section, QHeaderView::Stretch);
        }
    }
    // setModel made this selection model, so the connection has to come after it. The handlers
    // hold the shared events and the id rather than the window. Row -1 reports that no row is
    // current.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, list.get(),
                     [events = events_, id](const QModelIndex& current, const QModelIndex&) {
                         events->RowSelected(id, current.isValid() ? current.row() : -1);
                     });
    QObject::connect(
        list.get(), &QAbstractItemView::activated, list.get(),
        [events = events_, id](const QModelIndex& index) { events->RowInvoked(id, index.row()); });
    AddView(id, parent, std::move(list), tags::kList, frame, name, follow);
}

void WindowWidget::AddListRows(ViewId list, const std::vector<Row>& rows) {
    // An id that is gone or belongs to another kind of view gives null here, and the call does
    // nothing. The cast of the model rests on AddList, which gives its tree view a ListModel.
    if (auto* view = qobject_cast<QTreeView*>(WidgetOf(list))) {
        static_cast<ListModel*>(view->model())->Append(rows);
    }
}

void WindowWidget::ClearList(ViewId list) {
    if (auto* view = qobject_cast<QTreeView*>(WidgetOf(list))) {
        static_cast<ListModel*>(view->model())->Clear();
    }
}

// Makes row the current and only selected one and scrolls to it. A row the model has no index for,
// such as -1, clears the selection instead. Either change reaches RowSelected through the
// connection made in AddList, just as a click does.
void WindowWidget::SelectListRow(ViewId list, int row) {
    auto* view = qobject_cast<QTreeView*>(WidgetOf(list));
    if (view == nullptr) {
        return;
    }
    const QModelIndex index = view->model()->index(row, 0);
    if (!index.isValid()) {
        view->selectionModel()->clear();
        return;
    }
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    view->scrollTo(index);
}

void WindowWidget::SetAccessibleName(ViewId view, const std::string& name) {
    if (QWidget* widget = WidgetOf(view)) {
        widget->setAccessibleName(QString::fromStdString(name));
    }
}

// Null for an id that is not in the tree, so calls that arrive after a view was removed can be
// ignored. The root id gives the window itself.
QWidget* WindowWidget::WidgetOf(ViewId view) const {
    auto node = views_.find(view);
    return node == views_.end() ? nullptr : node->second.widget;
}

void WindowWidget::SetLabelText(ViewId label, const std::string& text) {
    auto node = views_.find(label);
    if (node == views_.end()) {
        return;
    }
    if (auto* widget = qobject_cast<QLabel*>(node->second.widget)) {
        widget->setText(QString::fromStdString(text));
    }
}

void WindowWidget::SetLabelAlignment(ViewId label, Align align) {
    auto node = views_.find(label);
    if (node == views_.end()) {
        return;
    }
    if (auto* widget = qobject_cast<QLabel*>(node->second.widget)) {
        widget->setAlignment(ToQt(align));
    }
}

void WindowWidget::SetToolTip(ViewId view, const std::string& text) {
    auto node = views_.find(view);
    if (node == views_.end()) {
        return;
    }
    QWidget* widget = node->second.widget;
    const QString plain = QString::fromStdString(text);
    // The text is also kept as given, because the tool tip set below is escaped and wrapped in
    // markup. Escaping comes before the line breaks are put in; the other way round the breaks
    // themselves would be escaped and shown as text.
    widget->setProperty(tags::kToolTip, plain);
    // Qt takes a tool tip that looks like markup for markup: file names must show as typed,
    // one item a line.
    widget->setToolTip(plain.isEmpty() ? QString()
                                       : QStringLiteral("<p style='white-space:pre'>") +
                                             plain.toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                           QStringLiteral("<br>")) +
                                             QStringLiteral("</p>"));
}

// Shows the busy cursor only once a spell has lasted kBusyDelayMs, so short work causes no
// flicker. Ending a spell restores the cursor at once.
void WindowWidget::SetBusy(bool busy) {
    if (!busy) {
        busy_ = false;
        unsetCursor();
        return;
    }
    // A repeated request neither restarts the delay nor begins a new spell.
    if (busy_) {
        return;
    }
    busy_ = true;
    // Numbers the spell so that an old timer cannot act for a new one. If busy goes on (1), off,
    // and on again (2) within the delay, the first timer finds busy_ set but 1 is not 2, and the
    // second spell still gets its full delay. The timer is dropped if the window is destroyed
    // first.
    const unsigned spell = ++busySpell_;
    QTimer::singleShot(Window::kBusyDelayMs, this, [this, spell] {
        if (busy_ && busySpell_ == spell) {
            setCursor(Qt::BusyCursor);
        }
    });
}

void WindowWidget::RemoveView(ViewId view) {
    auto node = views_.find(view);
    if (view == kRootView || node == views_.end()) {
        return;
    }
    // Fetched now because Forget erases the node that holds it.
    QWidget* widget = node->second.widget;
    auto& siblings = views_[node->second.parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    // The whole subtree leaves the map before its widgets are deleted, so no entry is left
    // pointing to a deleted widget.
    Forget(view);
    delete widget; // its parent widget owned it; Qt deletes the child widgets with it
}

// Drops a view and everything below it from the map, leaving the widgets alone.
void WindowWidget::Forget(ViewId view) {
    auto node = views_.find(view);
    if (node == views_.end()) {
        return;
    }
    // A copy, since erasing the node destroys its own list.
    const std::vector<ViewId> children = node->second.children;
    views_.erase(node);
    for (ViewId child : children) {
        Forget(child);
    }
}

// Places the views below this one, parents before children, because each level reads the size its
// parent has just been given.
void WindowWidget::LayOutChildren(ViewId view) {
    auto node = views_.find(view);
    if (node == views_.end()) {
        return;
    }
    const QSize size = node->second.widget->size();
    for (ViewId childId : node->second.children) {
        auto child = views_.find(childId);
        if (child == views_.end()) {
            continue;
        }
        const ViewNode& c = child->second;
        // Worked out from the original frame each time, not the current one, so rounding never
        // adds up over many resizes. A parent that was 400 by 300 and is now 500 by 260 passes
        // changes of 100 and -40.
        const Rect frame = Followed(c.base, c.follow, size.width() - c.parentBase.width(),
                                    size.height() - c.parentBase.height());
        c.widget->setGeometry(ToQt(frame));
        // Children of hidden windows get their resize events only when shown; place their
        // children now so that the tree is right at once.
        LayOutChildren(childId);
    }
}

// True while another widget that blocks the whole application is the active modal one. A modal
// window does not count as blocking itself, and a widget modal to its parent window alone is not
// counted.
bool WindowWidget::BlockedByModal() const {
    const QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal != this && modal->windowModality() == Qt::ApplicationModal;
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    // The window's own thread decides whether it closes; it hides the widget when it quits.
    event->ignore();
    events_->CloseRequested();
}

void WindowWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL is enough here; dropEvent sorts out which ones are local files.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void WindowWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void WindowWidget::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Links to anything but local files are skipped: two files and a web link give two paths,
        // and links alone report nothing.
        if (url.isLocalFile()) {
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    event->acceptProposedAction();
    if (!paths.empty()) {
        events_->FilesDropped(std::move(paths));
    }
}

void WindowWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The content area's position, not the frame's that pos() gives.
    if (geometry().topLeft() != reportedPosition_) {
        reportedPosition_ = geometry().topLeft();
        events_->Moved(reportedPosition_.x(), reportedPosition_.y());
    }
}

void WindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The views are placed before the new size is reported, and also when the size equals the last
    // one reported.
    LayOutChildren(kRootView);
    if (size() != reportedSize_) {
        reportedSize_ = size();
        events_->Resized(reportedSize_.width(), reportedSize_.height());
    }
}

} // namespace display
