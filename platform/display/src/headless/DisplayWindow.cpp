// SPDX-License-Identifier: GPL-3.0-or-later
// The display's side of a window, headless: the calls of display::Window, queued to the GUI
// thread, where the window's plain model lives.
#include <atomic>

#include "Display.h"
#include "Model.h"

namespace display {

// The caller's side hands out ids at once; the model lives on the GUI thread, where every task
// below runs. Tasks hold the Impl, so it outlives the last of them.
struct Window::Impl {
    // Made on the caller's thread and shared with the model, so the destructor can disconnect it
    // even when the model has not been made yet.
    std::shared_ptr<WindowEvents> events;
    // Starts just past kRootView, so the first view gets 1 and no view is mistaken for the content
    // area. Atomic because views may be added from several threads.
    std::atomic<ViewId> nextView{kRootView + 1};
    // Null until the constructor's task has run, and again after the destructor's.
    std::unique_ptr<headless::WindowModel> model; // GUI thread only

    // Runs task with the window's model on the GUI thread, once the model exists.
    template <typename Task> static void WithModel(const std::shared_ptr<Impl>& impl, Task task) {
        // The lambda is not mutable, so what the task captured is const when it runs: the model's
        // methods are handed const values and copy what they keep.
        loop::Post([impl, task = std::move(task)] {
            if (impl->model) {
                task(*impl->model);
            }
        });
    }

    static ViewId Add(const std::shared_ptr<Impl>& impl, headless::ViewModel view) {
        // Ids only go up and are not reused after RemoveView, so a late call naming a removed view
        // cannot hit a newer one. With two threads adding at once, the ids stay distinct, but the
        // tasks may be queued in the other order.
        const ViewId id = impl->nextView++;
        WithModel(impl, [id, view](headless::WindowModel& w) { w.AddView(id, view); });
        return id;
    }
};

// The task captures impl_, not this, since the Window may be destroyed before its turn comes.
// Being posted from the constructor, it runs ahead of every later call's task, which therefore
// finds the model made.
Window::Window(Rect frame, const std::string& title, const WindowLook& look, Callbacks callbacks)
    : impl_(std::make_shared<Impl>()) {
    impl_->events = std::make_shared<WindowEvents>(std::move(callbacks));
    loop::Post([impl = impl_, frame, title, look] {
        impl->model = std::make_unique<headless::WindowModel>(frame, title, look, impl->events);
    });
}

// Only resizable is taken from the caller; the other fields keep their WindowLook defaults, so
// with false the window is still Titled, closable, zoomable and minimizable.
Window::Window(Rect frame, const std::string& title, bool resizable, Callbacks callbacks)
    : Window(frame, title, WindowLook{.resizable = resizable}, std::move(callbacks)) {}

Window::~Window() {
    // Must happen here and not in the task below: the model lives on until that task runs and
    // could still report in between. It waits for a running callback, so a window must not be
    // destroyed from one of its own callbacks.
    impl_->events->Disconnect();
    // Reset on the GUI thread, behind the calls already queued, which still find their model.
    loop::Post([impl = impl_] { impl->model.reset(); });
}

void Window::SetTitle(const std::string& title) {
    Impl::WithModel(impl_, [title](headless::WindowModel& w) { w.SetTitle(title); });
}

void Window::Show() {
    Impl::WithModel(impl_, [](headless::WindowModel& w) { w.Show(); });
}

void Window::Hide() {
    Impl::WithModel(impl_, [](headless::WindowModel& w) { w.Hide(); });
}

void Window::Activate() {} // nothing is in front of anything

void Window::Resize(int width, int height) {
    Impl::WithModel(impl_, [width, height](headless::WindowModel& w) { w.Resize(width, height); });
}

namespace {

// Fills in what all four kinds share; border, text, alignment and columns are left to the Add
// method whose kind has them.
headless::ViewModel MakeView(headless::ViewKind kind, ViewId parent, Rect frame,
                             const std::string& name, Follow follow) {
    headless::ViewModel view;
    view.kind = kind;
    view.name = name;
    view.parent = parent;
    view.follow = follow;
    view.base = frame;
    return view;
}

} // namespace

// The parent may be an id returned a moment ago: its own task was queued first, so the parent is
// added before this view.
ViewId Window::AddBox(ViewId parent, Rect frame, const std::string& name, Follow follow,
                      Border border) {
    headless::ViewModel view = MakeView(headless::ViewKind::Box, parent, frame, name, follow);
    view.border = border;
    return Impl::Add(impl_, std::move(view));
}

ViewId Window::AddLabel(ViewId parent, Rect frame, const std::string& name, const std::string& text,
                        Follow follow, Align align) {
    headless::ViewModel view = MakeView(headless::ViewKind::Label, parent, frame, name, follow);
    view.text = text;
    view.align = align;
    return Impl::Add(impl_, std::move(view));
}

ViewId Window::AddPlain(ViewId parent, Rect frame, const std::string& name, Follow follow) {
    return Impl::Add(impl_, MakeView(headless::ViewKind::Plain, parent, frame, name, follow));
}

ViewId Window::AddList(ViewId parent, Rect frame, const std::string& name,
                       std::vector<Column> columns, Follow follow) {
    headless::ViewModel view = MakeView(headless::ViewKind::List, parent, frame, name, follow);
    view.columns = std::move(columns);
    return Impl::Add(impl_, std::move(view));
}

void Window::AddListRows(ViewId list, std::vector<Row> rows) {
    // The rows are moved into the task, so a long list is not copied on the caller's thread.
    Impl::WithModel(impl_, [list, rows = std::move(rows)](headless::WindowModel& w) {
        w.AddListRows(list, rows);
    });
}

void Window::ClearList(ViewId list) {
    Impl::WithModel(impl_, [list](headless::WindowModel& w) { w.ClearList(list); });
}

void Window::SelectListRow(ViewId list, int row) {
    // Rows added earlier by the same thread are in the list by the time this runs, so a row just
    // added can be selected at once.
    Impl::WithModel(impl_, [list, row](headless::WindowModel& w) { w.SelectListRow(list, row); });
}

void Window::SetAccessibleName(ViewId view, const std::string& name) {
    Impl::WithModel(impl_,
                    [view, name](headless::WindowModel& w) { w.SetAccessibleName(view, name); });
}

void Window::SetLabelText(ViewId label, const std::string& text) {
    Impl::WithModel(impl_,
                    [label, text](headless::WindowModel& w) { w.SetLabelText(label, text); });
}

void Window::SetLabelAlignment(ViewId label, Align align) {
    Impl::WithModel(
        impl_, [label, align](headless::WindowModel& w) { w.SetLabelAlignment(label, align); });
}

void Window::SetToolTip(ViewId view, const std::string& text) {
    Impl::WithModel(impl_, [view, text](headless::WindowModel& w) { w.SetToolTip(view, text); });
}

void Window::SetBusy(bool busy) {
    // The flag goes straight to the model; kBusyDelayMs is not applied on this side.
    Impl::WithModel(impl_, [busy](headless::WindowModel& w) { w.SetBusy(busy); });
}

void Window::SetIcon(std::vector<std::uint8_t> image) {
    Impl::WithModel(impl_,
                    [image = std::move(image)](headless::WindowModel& w) { w.SetIcon(image); });
}

void Window::RemoveView(ViewId view) {
    Impl::WithModel(impl_, [view](headless::WindowModel& w) { w.RemoveView(view); });
}

} // namespace display
