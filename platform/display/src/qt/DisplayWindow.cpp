// SPDX-License-Identifier: GPL-3.0-or-later
// The display's side of a window, on Qt: the calls of display::Window, queued to the GUI
// thread, where the window's widget lives.
#include <QIcon>
#include <QPixmap>
#include <atomic>

#include "Display.h"
#include "WindowWidget.h"

namespace display {

// The caller's side hands out ids at once; the widget lives on the GUI thread, where every
// task below runs. Tasks hold the Impl, so it outlives the last of them.
struct Window::Impl {
    // Passed to the widget as well, so the Disconnect in the window's destructor acts on the same
    // object the widget was given.
    std::shared_ptr<WindowEvents> events;
    // Atomic, so that views added from several threads get different ids. Counting starts just
    // after the root view's id, and ids are not handed out again after RemoveView.
    std::atomic<ViewId> nextView{kRootView + 1};
    std::unique_ptr<WindowWidget> widget; // GUI thread only

    // Runs task with the window's widget on the GUI thread, once the widget exists.
    template <typename Task> static void WithWidget(const std::shared_ptr<Impl>& impl, Task task) {
        // The widget is looked for when the task runs, not when it is queued. The lambda is not
        // mutable, so task is const here: it must be callable as const, and copyable to fit the
        // std::function that Post takes.
        loop::Post([impl, task = std::move(task)] {
            if (impl->widget) {
                task(*impl->widget);
            }
        });
    }
};

// The task that makes the widget is queued before the constructor returns, ahead of the tasks of
// later calls. Title and look are captured by value, because the caller's objects may be gone when
// it runs.
Window::Window(Rect frame, const std::string& title, const WindowLook& look, Callbacks callbacks)
    : impl_(std::make_shared<Impl>()) {
    impl_->events = std::make_shared<WindowEvents>(std::move(callbacks));
    loop::Post([impl = impl_, frame, title, look] {
        impl->widget = std::make_unique<WindowWidget>(frame, title, look, impl->events);
    });
}

Window::Window(Rect frame, const std::string& title, bool resizable, Callbacks callbacks)
    : Window(frame, title, WindowLook{.resizable = resizable}, std::move(callbacks)) {}

// Disconnect runs at once on the calling thread, while the widget is destroyed later on the GUI
// thread. The captured impl keeps the widget's owner alive until then.
Window::~Window() {
    impl_->events->Disconnect();
    loop::Post([impl = impl_] { impl->widget.reset(); });
}

void Window::SetTitle(const std::string& title) {
    Impl::WithWidget(impl_,
                     [title](WindowWidget& w) { w.setWindowTitle(QString::fromStdString(title)); });
}

void Window::Show() {
    Impl::WithWidget(impl_, [](WindowWidget& w) { w.show(); });
}

void Window::Hide() {
    Impl::WithWidget(impl_, [](WindowWidget& w) { w.hide(); });
}

// Raising changes the stacking order, and activating asks for the keyboard focus; neither does the
// other's work on all platforms.
void Window::Activate() {
    Impl::WithWidget(impl_, [](WindowWidget& w) {
        w.raise();
        w.activateWindow();
    });
}

void Window::Resize(int width, int height) {
    Impl::WithWidget(impl_, [width, height](WindowWidget& w) {
        // Equal limits mark a fixed size, which is how setFixedSize leaves a widget. A plain
        // resize would be held to them: a window fixed at 400 by 300 would stay so when asked for
        // 500 by 300.
        if (w.minimumSize() == w.maximumSize()) {
            w.setFixedSize(width, height); // a window the user may not resize
        } else {
            w.resize(width, height);
        }
    });
}

ViewId Window::AddBox(ViewId parent, Rect frame, const std::string& name, Follow follow,
                      Border border) {
    // The id is taken here, not in the task, so the caller can use it at once as the parent of
    // another view. The task adding that child is queued after this one.
    const ViewId id = impl_->nextView++;
    Impl::WithWidget(impl_,
                     [=](WindowWidget& w) { w.AddBox(id, parent, frame, name, follow, border); });
    return id;
}

ViewId Window::AddLabel(ViewId parent, Rect frame, const std::string& name, const std::string& text,
                        Follow follow, Align align) {
    const ViewId id = impl_->nextView++;
    Impl::WithWidget(
        impl_, [=](WindowWidget& w) { w.AddLabel(id, parent, frame, name, text, follow, align); });
    return id;
}

ViewId Window::AddPlain(ViewId parent, Rect frame, const std::string& name, Follow follow) {
    const ViewId id = impl_->nextView++;
    Impl::WithWidget(impl_, [=](WindowWidget& w) { w.AddPlain(id, parent, frame, name, follow); });
    return id;
}

ViewId Window::AddList(ViewId parent, Rect frame, const std::string& name,
                       std::vector<Column> columns, Follow follow) {
    const ViewId id = impl_->nextView++;
    // The columns are moved into the capture, and the other arguments are copied by [=].
    Impl::WithWidget(impl_, [=, columns = std::move(columns)](WindowWidget& w) {
        w.AddList(id, parent, frame, name, columns, follow);
    });
    return id;
}

void Window::AddListRows(ViewId list, std::vector<Row> rows) {
    Impl::WithWidget(
        impl_, [list, rows = std::move(rows)](WindowWidget& w) { w.AddListRows(list, rows); });
}

void Window::ClearList(ViewId list) {
    Impl::WithWidget(impl_, [list](WindowWidget& w) { w.ClearList(list); });
}

void Window::SelectListRow(ViewId list, int row) {
    Impl::WithWidget(impl_, [list, row](WindowWidget& w) { w.SelectListRow(list, row); });
}

void Window::SetAccessibleName(ViewId view, const std::string& name) {
    Impl::WithWidget(impl_, [view, name](WindowWidget& w) { w.SetAccessibleName(view, name); });
}

void Window::SetLabelText(ViewId label, const std::string& text) {
    Impl::WithWidget(impl_, [label, text](WindowWidget& w) { w.SetLabelText(label, text); });
}

void Window::SetLabelAlignment(ViewId label, Align align) {
    Impl::WithWidget(impl_, [label, align](WindowWidget& w) { w.SetLabelAlignment(label, align); });
}

void Window::SetToolTip(ViewId view, const std::string& text) {
    Impl::WithWidget(impl_, [view, text](WindowWidget& w) { w.SetToolTip(view, text); });
}

void Window::SetBusy(bool busy) {
    Impl::WithWidget(impl_, [busy](WindowWidget& w) { w.SetBusy(busy); });
}

// The image is decoded inside the task, because a QPixmap belongs on the GUI thread. Bytes that Qt
// can't decode leave the icon as it was.
void Window::SetIcon(std::vector<std::uint8_t> image) {
    Impl::WithWidget(impl_, [image = std::move(image)](WindowWidget& w) {
        QPixmap pixmap;
        if (pixmap.loadFromData(image.data(), uint(image.size()))) {
            w.setWindowIcon(QIcon(pixmap));
        }
    });
}

void Window::RemoveView(ViewId view) {
    Impl::WithWidget(impl_, [view](WindowWidget& w) { w.RemoveView(view); });
}

} // namespace display
