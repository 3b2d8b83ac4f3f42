// SPDX-License-Identifier: GPL-3.0-or-later
// The read-back of the Qt display: from the widgets it made, told apart from Qt's own by their
// tags; the user's side driven with the events Qt's widgets get from a real user.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "DisplayReadback.h"
#include "ListModel.h"
#include "OnGui.h"
#include "Tags.h"
#include "WindowWidget.h"

namespace display::readback {

namespace {

// A widget without the tag has an invalid property that reads as an empty string, which is how
// Qt's own widgets fail to match a kind.
bool IsKind(const QWidget* widget, const char* kind) {
    return widget->property(tags::kKind).toString() == QLatin1String(kind);
}

Rect ToRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// Qt gives its top-level widgets in no promised order, so they are sorted by the serial number
// tagged on them. Snapshot and the searches for a window, dialog or alert depend on this for their
// "oldest" and "first".
std::vector<QWidget*> OurTopLevels() {
    std::vector<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (IsKind(widget, tags::kWindow) || IsKind(widget, tags::kSaveDialog) ||
            IsKind(widget, tags::kAlert)) {
            found.push_back(widget);
        }
    }
    std::sort(found.begin(), found.end(), [](QWidget* a, QWidget* b) {
        return a->property(tags::kSerial).toInt() < b->property(tags::kSerial).toInt();
    });
    return found;
}

WindowWidget* FindWindowWidget(const std::string& title) {
    for (QWidget* widget : OurTopLevels()) {
        if (IsKind(widget, tags::kWindow) &&
            widget->windowTitle() == QString::fromStdString(title)) {
            // The search ends at the first window with the title, and the result is null if that
            // widget is not a WindowWidget, so callers check for null in either case.
            return dynamic_cast<WindowWidget*>(widget);
        }
    }
    return nullptr;
}

// The inverse of how borders map onto frames: a raised panel reads as Fancy, any other panel and a
// box as Plain, and every other shape as None.
Border BorderOf(const QFrame& frame) {
    switch (frame.frameShape()) {
    case QFrame::Panel:
        return frame.frameShadow() == QFrame::Raised ? Border::Fancy : Border::Plain;
    case QFrame::Box:
        return Border::Plain;
    default:
        return Border::None;
    }
}

Align AlignOf(const QLabel& label) {
    // The vertical flags are masked off first. A label with no horizontal flag, or a justified
    // one, falls through to Left.
    const Qt::Alignment horizontal = label.alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter) {
        return Align::Center;
    }
    return (horizontal & Qt::AlignRight) ? Align::Right : Align::Left;
}

// Declared ahead because ReadView and ViewsIn call each other to walk down the widget tree.
std::vector<View> ViewsIn(const QWidget& parent);

void ReadList(const QTreeView& list, View& view) {
    // The cast is unchecked: a tree view tagged as a view must have a ListModel set, or RowTexts
    // would be called on an object of another type.
    const auto* model = static_cast<const ListModel*>(list.model());
    for (int column = 0; column < model->columnCount(); ++column) {
        view.columns.push_back(
            model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        Row texts;
        for (const QString& text : model->RowTexts(row)) {
            texts.push_back(text.toStdString());
        }
        view.rows.push_back(std::move(texts));
    }
    const QModelIndex current = list.selectionModel()->currentIndex();
    // Qt keeps a current index even after the selection has been cleared, so being current is not
    // enough. With row 2 current but not selected this gives -1.
    view.selected = current.isValid() && list.selectionModel()->isRowSelected(current.row())
                        ? current.row()
                        : -1;
}

View::Kind ViewKindOf(const QWidget& widget) {
    if (IsKind(&widget, tags::kBox)) {
        return View::Kind::Box;
    }
    if (IsKind(&widget, tags::kList)) {
        return View::Kind::List;
    }
    return IsKind(&widget, tags::kLabel) ? View::Kind::Label : View::Kind::Plain;
}

View ReadView(const QWidget& widget) {
    View view;
    view.name = widget.objectName().toStdString();
    view.kind = ViewKindOf(widget);
    view.frame = ToRect(widget.geometry());
    // Asks whether the view would show once its window does, so views of a hidden window still
    // read as visible unless they, or a parent below the window, were hidden themselves.
    view.visible = widget.isVisibleTo(widget.window());
    // Read from the tag the display keeps on the widget, not from the widget's own toolTip().
    view.toolTip = widget.property(tags::kToolTip).toString().toStdString();
    view.accessibleName = widget.accessibleName().toStdString();
    // The order of these casts matters: QTreeView and QLabel both derive from QFrame, so testing
    // for QFrame first would catch lists and labels and lose their rows and text.
    if (const auto* list = qobject_cast<const QTreeView*>(&widget)) {
        ReadList(*list, view);
        return view; // its inner widgets are Qt's, no views
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        view.text = label->text().toStdString();
        view.align = AlignOf(*label);
    } else if (const auto* frame = qobject_cast<const QFrame*>(&widget)) {
        view.border = BorderOf(*frame);
    }
    view.children = ViewsIn(widget);
    return view;
}

std::vector<View> ViewsIn(const QWidget& parent) {
    std::vector<View> views;
    for (const QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only children carrying a view id are taken. Others are not searched further either, so a
        // view nested in an untagged widget would not be listed.
        if (child->property(tags::kViewId).isValid()) {
            views.push_back(ReadView(*child));
        }
    }
    return views;
}

TopLevel::Kind TopLevelKindOf(const QWidget& widget) {
    if (IsKind(&widget, tags::kSaveDialog)) {
        return TopLevel::Kind::SaveDialog;
    }
    return IsKind(&widget, tags::kAlert) ? TopLevel::Kind::Alert : TopLevel::Kind::Window;
}

TopLevel ReadTopLevel(const QWidget& widget) {
    TopLevel top;
    top.kind = TopLevelKindOf(widget);
    top.title = widget.windowTitle().toStdString();
    // geometry() leaves out the window manager's frame, which makes this the content area and
    // matches what MoveWindow sets.
    top.frame = ToRect(widget.geometry());
    top.visible = widget.isVisible();
    top.modal = widget.windowModality() != Qt::NonModal;
    // A fixed size is expressed in Qt as equal minimum and maximum sizes; ResizeWindow applies the
    // same test before it resizes.
    top.resizable = widget.minimumSize() != widget.maximumSize();
    top.closable = (widget.windowFlags() & Qt::WindowCloseButtonHint) != 0;
    // The attribute tells that a cursor was set on this widget itself; without it, cursor()
    // reports a default or inherited shape.
    top.busy = widget.testAttribute(Qt::WA_SetCursor) && widget.cursor().shape() == Qt::BusyCursor;
    // An icon offering 16, 32 and 48 pixels gives 48, and a missing icon has no sizes and leaves
    // 0.
    for (const QSize& size : widget.windowIcon().availableSizes()) {
        top.iconWidth = std::max(top.iconWidth, size.width());
    }
    if (const auto* dialog = qobject_cast<const QFileDialog*>(&widget)) {
        // Paths leave in the file system's encoding and enter through decodeName in Save, so a
        // name handed to the save calls compares equal to the one read back. Titles and labels use
        // UTF-8 instead.
        top.folder = QFile::encodeName(dialog->directory().absolutePath()).toStdString();
        // This is the object name of the field in the dialog Qt draws itself. Without such a child
        // the file name stays empty.
        if (const auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            top.fileName = QFile::encodeName(field->text()).toStdString();
        }
        for (const QString& filter : dialog->nameFilters()) {
            top.filters.push_back(filter.toStdString());
        }
    } else if (const auto* box = qobject_cast<const QMessageBox*>(&widget)) {
        top.text = box->text().toStdString();
    } else {
        top.views = ViewsIn(widget);
    }
    return top;
}

QUrl UrlFor(const std::string& entry) {
    if (entry.find("://") != std::string::npos) {
        return QUrl(QString::fromStdString(entry));
    }
    // fromLocalFile takes the path literally, so a '%' in a file name stays one. Parsing it as a
    // URL could read it as the start of an escape.
    return QUrl::fromLocalFile(QFile::decodeName(entry.c_str()));
}

QTreeView* FindList(const std::string& title, const std::string& name) {
    WindowWidget* widget = FindWindowWidget(title);
    // Searches all levels below the window, and both the name and the type must fit, so a label
    // with the list's name is not returned.
    return widget == nullptr ? nullptr
                             : widget->findChild<QTreeView*>(QString::fromStdString(name));
}

// Sends the mouse events of a click on index, a double click when twice.
void ClickRow(QTreeView& list, const QModelIndex& index, bool twice) {
    // Has to come before the rectangle is asked for: a row scrolled out of sight has no place
    // within the viewport to click on.
    list.scrollTo(index);
    // In the viewport's coordinates, which is also where the events go, since an item view handles
    // its mouse input there and not on the outer widget.
    const QPointF where = list.visualRect(index).center();
    const auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, where, list.viewport()->mapToGlobal(where), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &event);
    };
    // The sequence Qt delivers for a real user: the second press of a double click arrives as a
    // double-click event in place of a press, between two releases. The first pair alone selects
    // the row.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    if (twice) {
        send(QEvent::MouseButtonDblClick);
        send(QEvent::MouseButtonRelease);
    }
}

// Shared by SelectRow and InvokeRow. True means that the row exists and the events were sent; what
// the list made of them shows in the next snapshot.
bool ClickRowOf(const std::string& title, const std::string& name, int row, bool twice) {
    return OnGui<bool>(
        [title, name, row, twice] {
            QTreeView* list = FindList(title, name);
            if (list == nullptr || row < 0 || row >= list->model()->rowCount()) {
                return false;
            }
            // Column 0 is clicked whichever columns the list has, as the call speaks of rows only.
            ClickRow(*list, list->model()->index(row, 0), twice);
            return true;
        },
        false);
}

std::string RoleName(QAccessible::Role role) {
    struct Named {
        QAccessible::Role role;
        const char* name;
    };
    // The names are part of what tests compare, so changing one here changes the result of
    // AccessibleTree for each object of that role.
    static constexpr Named kRoles[] = {
        {QAccessible::Window, "window"},
        {QAccessible::Client, "client"},
        {QAccessible::Grouping, "grouping"},
        {QAccessible::StaticText, "static text"},
        {QAccessible::Tree, "tree"},
        {QAccessible::TreeItem, "tree item"},
        {QAccessible::Table, "table"},
        {QAccessible::Cell, "cell"},
        {QAccessible::Row, "row"},
        {QAccessible::ColumnHeader, "column header"},
        {QAccessible::MenuBar, "menu bar"},
        {QAccessible::PopupMenu, "menu"},
        {QAccessible::MenuItem, "menu item"},
        {QAccessible::ScrollBar, "scroll bar"},
        {QAccessible::PushButton, "push button"},
        {QAccessible::Pane, "pane"},
        {QAccessible::List, "list"},
        {QAccessible::Border, "border"},
        {QAccessible::Separator, "separator"},
        {QAccessible::ListItem, "list item"},
    };
    for (const Named& named : kRoles) {
        if (named.role == role) {
            return named.name;
        }
    }
    // A role the table lacks is spelled by its number, so it still shows up in the tree and can be
    // told from other roles.
    return "role " + std::to_string(int(role));
}

// Copies role and name out depth first, so the result holds no pointers to Qt's accessibility
// objects and can be handed to the waiting thread.
Accessible ReadAccessible(QAccessibleInterface& object) {
    Accessible node;
    node.role = RoleName(object.role());
    node.name = object.text(QAccessible::Name).toStdString();
    for (int i = 0; i < object.childCount(); ++i) {
        // An object may report a child and yet return null for it, or one whose widget is already
        // gone; such children are skipped while the others are still read.
        if (QAccessibleInterface* child = object.child(i); child != nullptr && child->isValid()) {
            node.children.push_back(ReadAccessible(*child));
        }
    }
    return node;
}

// Types name into the dialog's name field. selectFile() would leave a field that has the
// keyboard focus alone.
void TypeName(QFileDialog& dialog, const QString& name) {
    if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        field->setText(name);
    } else {
        dialog.selectFile(name);
    }
}

// Presses the dialog's Save button, which Qt enables only for a name it can take.
void PressSave(QFileDialog& dialog) {
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* save = buttons->button(QDialogButtonBox::Save)) {
            // A disabled button ends the attempt without a click. The return below is inside the
            // check for the button, so that a refused name does not go on to the accept call at
            // the end.
            if (save->isEnabled()) {
                save->click();
            }
            return;
        }
    }
    // Called by name because QFileDialog's accept is protected. The direct connection runs it
    // before this returns, which Save needs in order to look for a question right after.
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
}

} // namespace

std::vector<TopLevel> Snapshot() {
    return OnGui<std::vector<TopLevel>>(
        [] {
            std::vector<TopLevel> tops;
            for (QWidget* widget : OurTopLevels()) {
                tops.push_back(ReadTopLevel(*widget));
            }
            return tops;
        },
        {});
}

namespace {

// Picks the oldest dialog that is visible; hidden ones may still be among the top-level widgets.
QFileDialog* ShowingSaveDialog() {
    for (QWidget* widget : OurTopLevels()) {
        if (IsKind(widget, tags::kSaveDialog) && widget->isVisible()) {
            return qobject_cast<QFileDialog*>(widget);
        }
    }
    return nullptr;
}

// The question or message up over dialog, null while none.
QMessageBox* BoxOver(QFileDialog& dialog) {
    // Boxes answered earlier may still be children of the dialog, so only a visible one counts.
    for (QMessageBox* box : dialog.findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Takes a copy since remove() changes the string in place; "&Replace" becomes "Replace".
std::string Unmarked(QString label) {
    return label.remove(QLatin1Char('&')).toStdString();
}

// The user's side of a question: clicks a button of box, or presses a key in it; a box left up
// is then answered as Escape answers it.
using Chooser = std::function<void(QMessageBox& box)>;

// Types name into the showing dialog's folder and presses Save; answers the question or
// message that comes up with choose, noting what it asked in seen. The dialog's boxes return
// at once and answer when clicked, so that all of it happens within this one task.
Answered Save(const std::string& folder, const std::string& name, const Chooser& choose) {
    Answered seen;
    QFileDialog* dialog = ShowingSaveDialog();
    if (dialog == nullptr) {
        return seen;
    }
    dialog->setDirectory(QFile::decodeName(folder.c_str()));
    TypeName(*dialog, QFile::decodeName(name.c_str()));
    bool saved = false;
    // The dialog's fileSelected signal decides whether the save happened, not the click on Save,
    // which may lead to a question or be refused. The lambda refers to a local variable, so the
    // connection must be cut before this function returns.
    const QMetaObject::Connection watch =
        QObject::connect(dialog, &QFileDialog::fileSelected, [&saved] { saved = true; });
    PressSave(*dialog);
    if (QMessageBox* box = BoxOver(*dialog)) {
        seen.question = box->text().toStdString();
        // The texts are all noted before choose runs, because answering may change or close the
        // box.
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons.push_back(Unmarked(button->text()));
            seen.mnemonics.push_back(
                QKeySequence::mnemonic(button->text()).toString().toStdString());
        }
        if (QPushButton* preferred = box->defaultButton()) {
            seen.defaultButton = Unmarked(preferred->text());
        }
        choose(*box);
        // Still visible means that choose did nothing, found no such button, or pressed a key the
        // box did not act on. Rejecting it keeps a box from staying open after the call.
        if (box->isVisible()) {
            box->reject(); // as Escape
        }
        // Looks for a box anew, since the answer may have led the dialog to ask a further
        // question, which is left open and only reported.
        seen.stillAsking = BoxOver(*dialog) != nullptr;
    }
    QObject::disconnect(watch);
    // Read only now, as the signal can come either from pressing Save or from the answer to the
    // question.
    seen.saved = saved;
    return seen;
}

} // namespace

bool AcceptSaveDialog(const std::string& folder, const std::string& name, Replace replace) {
    return OnGui<bool>(
        [folder, name, replace] {
            return Save(folder, name,
                        [replace](QMessageBox& box) {
                            // The first button replaces; Escape cancels.
                            if (replace == Replace::Yes) {
                                // For Replace::No nothing is clicked, so the box stays up and Save
                                // rejects it. For a message with a single button this click just
                                // closes it, and the result is still false.
                                box.buttons().first()->click();
                            }
                        })
                .saved;
        },
        false);
}

Answered AcceptSaveDialogAnswering(const std::string& folder, const std::string& name,
                                   const std::string& answer) {
    return OnGui<Answered>(
        [folder, name, answer] {
            return Save(folder, name, [answer](QMessageBox& box) {
                if (answer == kPressEnter) {
                    // As the key reaches the box from the keyboard, whatever has the focus.
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    // sendEvent delivers before it returns, so the event may live on the stack,
                    // and Save sees the outcome as soon as this lambda ends.
                    QApplication::sendEvent(&box, &press);
                    return;
                }
                // When no label matches, the loop ends without a click and Save answers the box as
                // Escape.
                for (QAbstractButton* button : box.buttons()) {
                    if (Unmarked(button->text()) == answer) {
                        button->click();
                        return;
                    }
                }
            });
        },
        Answered{});
}

bool RequestClose(const std::string& title) {
    return OnGui<bool>(
        [title] {
            WindowWidget* widget = FindWindowWidget(title);
            if (widget == nullptr) {
                return false;
            }
            // The platform window's close goes the way of the window manager's close button.
            if (QWindow* window = widget->windowHandle()) {
                window->close();
            } else {
                widget->close();
            }
            return true;
        },
        false);
}

bool DropFiles(const std::string& title, const std::vector<std::string>& paths) {
    return OnGui<bool>(
        [title, paths] {
            WindowWidget* widget = FindWindowWidget(title);
            // Checked by hand because events sent directly to a widget skip the blocking Qt
            // applies to input from the window system; without this a drop would get through
            // behind a modal dialog.
            if (widget == nullptr || !widget->isVisible() || widget->BlockedByModal()) {
                return false;
            }
            // Lives on the stack through all the events below, which hold only a pointer to it.
            // That works because each sendEvent returns after the widget has handled the event.
            QMimeData data;
            QList<QUrl> urls;
            for (const std::string& path : paths) {
                urls.append(UrlFor(path));
            }
            data.setUrls(urls);
            const QPoint where = widget->rect().center();
            // Enter, move and drop go out in the order of a real drag, each only if the widget
            // accepted the one before, so a window that refuses the drag never sees the drop.
            QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &enter);
            if (!enter.isAccepted()) {
                return false;
            }
            QDragMoveEvent move(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
            if (!move.isAccepted()) {
                // The widget had accepted the drag on entry, so it is told that the drag left and
                // can undo whatever it set up for it.
                QDragLeaveEvent leave;
                QApplication::sendEvent(widget, &leave);
                return false;
            }
            QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &drop);
            return drop.isAccepted();
        },
        false);
}

bool SelectRow(const std::string& title, const std::string& list, int row) {
    return ClickRowOf(title, list, row, false);
}

bool InvokeRow(const std::string& title, const std::string& list, int row) {
    // No separate selection is needed: the first press of the double click selects the row before
    // it is invoked.
    return ClickRowOf(title, list, row, true);
}

std::optional<std::string> DismissAlert() {
    return OnGui<std::optional<std::string>>(
        []() -> std::optional<std::string> {
            for (QWidget* widget : OurTopLevels()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                // The tag keeps this to the display's alerts; a question over a save dialog that
                // lacks it is passed over and is answered through the save calls.
                if (box != nullptr && IsKind(widget, tags::kAlert) && box->isVisible()) {
                    // Copied before the click, since closing the box may destroy it along with its
                    // text.
                    const std::string text = box->text().toStdString();
                    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                        ok->click();
                    } else {
                        box->close();
                    }
                    return text;
                }
            }
            return std::nullopt;
        },
        std::nullopt);
}

std::optional<Accessible> AccessibleTree(const std::string& title) {
    return OnGui<std::optional<Accessible>>(
        [title]() -> std::optional<Accessible> {
            WindowWidget* widget = FindWindowWidget(title);
            // Null either when there is no such window or when Qt has no accessible object for it;
            // both give the caller nothing.
            QAccessibleInterface* object =
                widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
            if (object == nullptr) {
                return std::nullopt;
            }
            return ReadAccessible(*object);
        },
        std::nullopt);
}

bool ResizeWindow(const std::string& title, int width, int height) {
    return OnGui<bool>(
        [title, width, height] {
            WindowWidget* widget = FindWindowWidget(title);
            if (widget == nullptr || widget->minimumSize() == widget->maximumSize()) {
                return false;
            }
            // Qt keeps the result within the widget's minimum and maximum sizes, so the frame read
            // back can differ from the width and height asked for.
            widget->resize(width, height);
            return true;
        },
        false);
}

bool MoveWindow(const std::string& title, int x, int y) {
    return OnGui<bool>(
        [title, x, y] {
            WindowWidget* widget = FindWindowWidget(title);
            if (widget == nullptr) {
                return false;
            }
            // setGeometry places the content area, whereas move() would place the outer frame and
            // be off by the title bar. The current size is passed along so that only the position
            // changes.
            widget->setGeometry(QRect(QPoint(x, y), widget->size()));
            return true;
        },
        false);
}

std::optional<Image> Grab(const std::string& title) {
    return OnGui<std::optional<Image>>(
        [title]() -> std::optional<Image> {
            WindowWidget* widget = FindWindowWidget(title);
            if (widget == nullptr) {
                return std::nullopt;
            }
            // Converted so that each pixel is a QRgb, 0xAARRGGBB, whatever format the pixmap had.
            // On a scaled screen the image counts device pixels: a window 400 wide at a ratio of 2
            // gives 800, so tests must take the size from the image.
            const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            Image out;
            out.width = image.width();
            out.height = image.height();
            out.pixels.reserve(std::size_t(out.width) * std::size_t(out.height));
            for (int y = 0; y < out.height; ++y) {
                // Each row is fetched by its own address, so the copy does not depend on how rows
                // are laid out in memory. Appended in turn, they put the pixel at (3, 2) of an
                // image 100 wide at index 203, where Image::At looks for it.
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                out.pixels.insert(out.pixels.end(), row, row + out.width);
            }
            return out;
        },
        std::nullopt);
}

} // namespace display::readback
