// SPDX-License-Identifier: GPL-3.0-or-later
// Windows on the offscreen platform with a running application: the layout as shown, resizing
// modes, the close button reaching QuitRequested on the window's thread, drops.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <Box.h>
#include <DisplayReadback.h>
#include <Entry.h>
#include <Path.h>
#include <StringView.h>
#include <Window.h>

#include "AppTesting.h"
#include "TestSupport.h"

namespace {

using gui_testing::MessageLog;
using gui_testing::WaitFor;
using gui_testing::WithApp;
namespace readback = display::readback;
using readback::FindView;

// Drives windows from a worker thread while the application's loop runs on the main thread, and
// compares what the window object says, what the display reports through readback and what the log
// has recorded. A test typically builds a window that logs, shows it, which starts the window's
// own thread, then acts on it and quits it. The log is shared rather than owned by the window, so
// it can still be read after the window has deleted itself. Changes to a shown window are made
// under its lock, and effects that arrive from another thread are waited for.
constexpr uint32 kAskedToQuit = four_char_code("ASKQ");
constexpr uint32 kGone = four_char_code("GONE");
constexpr uint32 kMainFlags = B_OUTLINE_RESIZE | B_ASYNCHRONOUS_CONTROLS;

// Logs what it handles, whether it was asked to quit and when it is gone.
class LoggingWindow : public BWindow {
public:
    LoggingWindow(BRect frame, const char* title, std::shared_ptr<MessageLog> log,
                  window_type type = B_TITLED_WINDOW, uint32 flags = kMainFlags)
        : BWindow(frame, title, type, flags), log_(std::move(log)) {}
    // Runs before the base destructor and while log_ still exists, so the entry marks the
    // beginning of the window's end. Its widgets may still be there when a test sees it, which is
    // why tests wait separately for the window to leave the display.
    ~LoggingWindow() override { log_->Add(BMessage(kGone)); }

    void MessageReceived(BMessage* message) override {
        log_->Add(*message);
        BWindow::MessageReceived(message);
    }
    bool QuitRequested() override {
        // Decided before the ask is logged: a test that changes its mind once it sees the
        // ask must not change this answer.
        const bool agree = agrees;
        log_->Add(BMessage(kAskedToQuit));
        // A refusal short-circuits, so the base class is asked only when the window agrees.
        return agree && BWindow::QuitRequested();
    }

    // Atomic because the test's thread sets it while the window's thread reads it.
    std::atomic<bool> agrees{true};

private:
    std::shared_ptr<MessageLog> log_;
};

// The main window's layout: a box filling the window, a centred status line inside it.
struct MainLayout {
    LoggingWindow* window;
    BBox* box;
    BStringView* label;
};

// The window is not shown here, so the caller can inspect the tree before its thread starts. The
// window owns the box and the box owns the label: the returned pointers are good only until the
// window quits.
MainLayout BuildMainLayout(std::shared_ptr<MessageLog> log, const char* title) {
    auto* window = new LoggingWindow(BRect(250, 30, 530, 64), title, std::move(log));
    // Rectangles include both ends, so 0 to 281 is 282 pixels wide, while the window's 250 to 530
    // is 281. The box reaches one pixel past the window in each direction, and the expected frames
    // below keep that difference.
    auto* box = new BBox(BRect(0, 0, 281, 35), "toolbar", B_FOLLOW_ALL_SIDES,
                         B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
    window->AddChild(box);
    auto* label = new BStringView(BRect(0, 15, 281, 30), "label", "Please Set a File!",
                                  B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    label->SetAlignment(B_ALIGN_CENTER);
    box->AddChild(label);
    return {window, box, label};
}

// Four separate checks that don't stop at the first mismatch, so a failure shows which of the
// values are wrong.
void ExpectFrame(const display::Rect& actual, const display::Rect& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

// Reads a view's frame under its window's lock, as the window's own handlers would.
BRect FrameOf(BWindow* window, BView* view) {
    window->Lock();
    const BRect frame = view->Frame();
    window->Unlock();
    return frame;
}

// No Unlock follows, because the lock goes with the window when it quits. The pointer must not be
// used afterwards.
void Quit(BWindow* window) {
    if (window->Lock()) {
        window->Quit();
    }
}

TEST(Window, MainLayoutReachesTheDisplay) {
    // A failed ASSERT returns only from this lambda. WithApp then still asks the application to
    // quit, so the loop ends and the worker can be joined.
    WithApp([] {
        auto log = std::make_shared<MessageLog>();
        auto [window, box, label] = BuildMainLayout(log, "Kadrimo v0.1");
        EXPECT_EQ(window->Frame(), BRect(250, 30, 530, 64));
        EXPECT_EQ(window->Bounds(), BRect(0, 0, 280, 34));
        EXPECT_EQ(window->FindView("label"), label);
        EXPECT_EQ(window->FindView("toolbar"), box);
        EXPECT_EQ(window->FindView("nothing"), nullptr);
        EXPECT_EQ(label->Parent(), box);
        EXPECT_EQ(box->Parent(), nullptr) << "a view added to the window has no parent view";
        EXPECT_EQ(label->Window(), window);
        EXPECT_FALSE(window->IsRunning());

        window->Show();
        EXPECT_TRUE(window->IsRunning()) << "the first Show starts the window's thread";
        auto shown = readback::FindWindow("Kadrimo v0.1");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible);
        EXPECT_TRUE(shown->resizable);
        EXPECT_TRUE(shown->closable);
        EXPECT_FALSE(shown->modal);
        ExpectFrame(shown->frame, {250, 30, 281, 35}); // both ends included
        ASSERT_EQ(shown->views.size(), 1u);
        const auto& toolbar = shown->views[0];
        EXPECT_EQ(toolbar.name, "toolbar");
        EXPECT_EQ(toolbar.kind, readback::View::Kind::Box);
        EXPECT_EQ(toolbar.border, display::Border::Fancy);
        // One pixel more than the window's 281 x 35, since the box was given 0 to 281 and 0 to 35.
        ExpectFrame(toolbar.frame, {0, 0, 282, 36});
        ASSERT_EQ(toolbar.children.size(), 1u);
        const auto& status = toolbar.children[0];
        EXPECT_EQ(status.name, "label");
        EXPECT_EQ(status.kind, readback::View::Kind::Label);
        EXPECT_EQ(status.text, "Please Set a File!");
        EXPECT_EQ(status.align, display::Align::Center);
        // From 15 to 30 with both ends counted makes a height of 16.
        ExpectFrame(status.frame, {0, 15, 282, 16});

        // The window's thread is running since Show, so the label and title are changed under the
        // lock.
        ASSERT_TRUE(window->Lock());
        label->SetText("Drag and Drop files here!");
        EXPECT_STREQ(label->Text(), "Drag and Drop files here!") << "answered without Qt";
        window->SetTitle("kit");
        window->Unlock();
        EXPECT_STREQ(window->Title(), "kit");
        // The title is the key for finding the window on the display, so lookups from here on use
        // the new one.
        shown = readback::FindWindow("kit");
        ASSERT_TRUE(shown);
        const auto* text = FindView(shown->views, "label");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "Drag and Drop files here!");

        Quit(window);
        EXPECT_TRUE(log->WaitForWhat(kGone));
        // The log entry comes at the start of the destructor, so the widgets' end has to be polled
        // for.
        EXPECT_TRUE(WaitFor([] { return !readback::FindWindow("kit"); }))
            << "quitting destroys the widgets";
    });
}

TEST(Window, UserResizeAndMoveReachBothSides) {
    WithApp([] {
        auto log = std::make_shared<MessageLog>();
        auto [window, box, label] = BuildMainLayout(log, "resized");
        window->Show();
        // The size is in pixels: the window grows from 281 x 35 to 381 x 85, by 100 x 50.
        ASSERT_TRUE(readback::ResizeWindow("resized", 381, 85));

        auto shown = readback::FindWindow("resized");
        ASSERT_TRUE(shown);
        ExpectFrame(shown->frame, {250, 30, 381, 85});
        // The box follows all sides and takes the whole growth: 282 + 100 is 382 and 36 + 50 is
        // 86. The label follows left and top, so its frame stays as it was.
        ExpectFrame(FindView(shown->views, "toolbar")->frame, {0, 0, 382, 86});
        ExpectFrame(FindView(shown->views, "label")->frame, {0, 15, 282, 16});

        // The window's thread learns the new size from the display.
        EXPECT_TRUE(WaitFor([&] { return FrameOf(window, box) == BRect(0, 0, 381, 85); }));
        EXPECT_EQ(FrameOf(window, label), BRect(0, 15, 281, 30));
        ASSERT_TRUE(window->Lock());
        // Back to inclusive edges: 250 + 381 - 1 is 630 and 30 + 85 - 1 is 114.
        EXPECT_EQ(window->Frame(), BRect(250, 30, 630, 114));
        window->Unlock();

        ASSERT_TRUE(readback::MoveWindow("resized", 300, 60));
        EXPECT_TRUE(WaitFor([&] {
            window->Lock();
            const BRect frame = window->Frame();
            window->Unlock();
            // With the size still 381 x 85, the new corner gives 300 + 381 - 1 = 680 and 60 + 85 -
            // 1 = 144.
            return frame == BRect(300, 60, 680, 144);
        })) << "a move keeps the size";
        Quit(window);
    });
}

struct ModeCase {
    // Serves as the window's title and as the test's name suffix, so it has to be unique among the
    // cases and made of characters GoogleTest accepts in a name.
    std::string name;
    uint32 mode;
    BRect expected; // after the window grows by 60 x 40
};

class ResizingMode : public testing::TestWithParam<ModeCase> {};

TEST_P(ResizingMode, FrameAndWidgetFollowTheParent) {
    const ModeCase& c = GetParam();
    WithApp([&] {
        auto log = std::make_shared<MessageLog>();
        auto* window = new LoggingWindow(BRect(100, 100, 300, 200), c.name.c_str(), log);
        auto* view = new BView(BRect(20, 10, 69, 39), "view", c.mode, 0);
        window->AddChild(view);
        window->Show();
        ASSERT_TRUE(window->Lock());
        window->ResizeBy(60, 40);
        // Checked before the lock is released: the view's frame has to follow within ResizeBy,
        // without waiting for the display.
        EXPECT_EQ(view->Frame(), c.expected);
        window->Unlock();

        auto shown = readback::FindWindow(c.name);
        ASSERT_TRUE(shown);
        // The window was 201 x 101 pixels, 100 to 300 and 100 to 200 inclusive, and gained 60 x
        // 40.
        ExpectFrame(shown->frame, {100, 100, 261, 141});
        const auto* widget = FindView(shown->views, "view");
        ASSERT_NE(widget, nullptr);
        // IntegerWidth is right minus left, one less than the pixel count. For AllSides, 129 - 20
        // is 109, so the widget must be 110 wide.
        ExpectFrame(widget->frame, {int(c.expected.left), int(c.expected.top),
                                    c.expected.IntegerWidth() + 1, c.expected.IntegerHeight() + 1});
        Quit(window);
    });
}

// The view starts at 20, 10 to 69, 39. Following one far edge shifts it by the full growth, so
// left goes from 20 to 80; following both edges keeps left and moves right from 69 to 129;
// centring shifts it by half, 30 across and 20 down.
INSTANTIATE_TEST_SUITE_P(
    Modes, ResizingMode,
    testing::Values(
        ModeCase{"LeftTop", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(20, 10, 69, 39)},
        ModeCase{"None", B_FOLLOW_NONE, BRect(20, 10, 69, 39)},
        ModeCase{"AllSides", B_FOLLOW_ALL_SIDES, BRect(20, 10, 129, 79)},
        ModeCase{"RightBottom", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(80, 50, 129, 79)},
        ModeCase{"LeftRightTop", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(20, 10, 129, 39)},
        ModeCase{"TopBottomRight", B_FOLLOW_TOP_BOTTOM | B_FOLLOW_RIGHT, BRect(80, 10, 129, 79)},
        ModeCase{"Centre", B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(50, 30, 99, 59)}),
    [](const auto& test) { return test.param.name; });

struct LookCase {
    std::string name;
    window_type type;
    uint32 flags;
    // What the display must report for the type and flags above.
    bool resizable, closable, modal;
};

class WindowLook : public testing::TestWithParam<LookCase> {};

TEST_P(WindowLook, TypeAndFlagsReachTheWidget) {
    const LookCase& c = GetParam();
    WithApp([&] {
        // The log is needed only by the constructor here, as this test reads nothing from it.
        auto* window = new LoggingWindow(BRect(10, 10, 109, 59), c.name.c_str(),
                                         std::make_shared<MessageLog>(), c.type, c.flags);
        window->Show();
        auto shown = readback::FindWindow(c.name);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->resizable, c.resizable);
        EXPECT_EQ(shown->closable, c.closable);
        EXPECT_EQ(shown->modal, c.modal);
        EXPECT_EQ(window->Type(), c.type);
        EXPECT_EQ(window->Flags(), c.flags);
        // The constructor is given no workspace, so this checks the default.
        EXPECT_EQ(window->Workspaces(), B_CURRENT_WORKSPACE);
        Quit(window);
    });
}

// Each "not" flag takes away one ability and leaves the other, so a mix-up between the two would
// show. The modal case has no flags and keeps both abilities, so only its type can make it modal.
INSTANTIATE_TEST_SUITE_P(
    Looks, WindowLook,
    testing::Values(LookCase{"OutlineResize", B_TITLED_WINDOW, kMainFlags, true, true, false},
                    LookCase{"NotResizable", B_TITLED_WINDOW, B_NOT_RESIZABLE, false, true, false},
                    LookCase{"NotClosable", B_TITLED_WINDOW, B_NOT_CLOSABLE, true, false, false},
                    LookCase{"Modal", B_MODAL_WINDOW, 0, true, true, true}),
    [](const auto& test) { return test.param.name; });

TEST(Window, ShowAndHideNest) {
    WithApp([] {
        auto* window =
            new LoggingWindow(BRect(10, 10, 109, 59), "nested", std::make_shared<MessageLog>());
        // Hidden once before it is first shown, the window needs two Shows to appear. The first
        // one still has to start its thread.
        window->Hide();
        window->Show();
        EXPECT_TRUE(window->IsRunning());
        EXPECT_TRUE(window->IsHidden()) << "one Hide more than Shows";
        auto shown = readback::FindWindow("nested");
        ASSERT_TRUE(shown);
        // The display already knows the window after the first Show, only as an invisible one.
        EXPECT_FALSE(shown->visible);
        window->Show();
        EXPECT_FALSE(window->IsHidden());
        shown = readback::FindWindow("nested");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible);
        Quit(window);
    });
}

TEST(Window, ViewsJoinAndLeaveAShownWindow) {
    WithApp([] {
        auto* window =
            new LoggingWindow(BRect(10, 10, 209, 59), "joining", std::make_shared<MessageLog>());
        window->Show();
        ASSERT_TRUE(window->Lock());
        auto* box =
            new BBox(BRect(0, 0, 199, 49), "box", B_FOLLOW_ALL_SIDES, B_WILL_DRAW, B_PLAIN_BORDER);
        // The label joins the box before the box joins the window, so one AddChild has to bring a
        // whole subtree to the display.
        box->AddChild(new BStringView(BRect(5, 5, 99, 20), "inner", "inside"));
        window->AddChild(box);
        window->Unlock();
        auto shown = readback::FindWindow("joining");
        ASSERT_TRUE(shown);
        const auto* plain = FindView(shown->views, "box");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->border, display::Border::Plain);
        ASSERT_NE(FindView(shown->views, "inner"), nullptr) << "children come along";

        ASSERT_TRUE(window->Lock());
        ASSERT_TRUE(window->RemoveChild(box));
        // Removal hands the box back to the caller, and this pointer deletes it together with the
        // label inside when the lambda ends.
        std::unique_ptr<BView> removed(box);
        EXPECT_EQ(removed->Window(), nullptr);
        EXPECT_EQ(window->CountChildren(), 0);
        window->Unlock();
        shown = readback::FindWindow("joining");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->views.empty());
        Quit(window);
    });
}

TEST(Window, CloseButtonAsksTheWindowOnItsOwnThread) {
    // Taken outside WithApp, on the thread that will run the application's loop; inside the lambda
    // the current thread is the worker.
    const auto guiThread = std::this_thread::get_id();
    WithApp([&] {
        auto log = std::make_shared<MessageLog>();
        auto* window = new LoggingWindow(BRect(10, 10, 109, 59), "closing", log);
        // Set before Show, so the first close request is sure to meet a refusal.
        window->agrees = false;
        window->Show();
        BMessenger(window).SendMessage(gui_testing::kProbe);
        ASSERT_TRUE(log->WaitForWhat(gui_testing::kProbe));
        // The probe was handled from the window's own queue, so the thread logged with it is the
        // window's. The close request is compared with it below.
        const auto windowThread = log->Threads().back();
        EXPECT_NE(windowThread, guiThread);
        EXPECT_NE(windowThread, std::this_thread::get_id());

        ASSERT_TRUE(readback::RequestClose("closing"));
        ASSERT_TRUE(log->WaitForWhat(kAskedToQuit));
        EXPECT_EQ(log->Threads().back(), windowThread);
        // Refused: the window stays, shown and running.
        auto shown = readback::FindWindow("closing");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible);
        // Delivery succeeds only while the window's looper still exists, which shows that the
        // refusal did not end it.
        EXPECT_EQ(BMessenger(window).SendMessage(gui_testing::kProbe), B_OK);

        window->agrees = true;
        ASSERT_TRUE(readback::RequestClose("closing"));
        // Waits for the end rather than for a second ask: the log keeps the first ask, so waiting
        // for that code again would return at once. The ask is logged before the window goes, so
        // the count below is complete.
        EXPECT_TRUE(log->WaitForWhat(kGone));
        EXPECT_EQ(log->Count(kAskedToQuit), 2u);
        EXPECT_TRUE(WaitFor([] { return !readback::FindWindow("closing"); }));
    });
}

TEST(Window, ApplicationQuitAsksAndClosesWindows) {
    // Declared outside the lambda because it is read after the application has ended. WithApp
    // returns only once the loop is over and the worker joined, so the counts need no waiting.
    auto log = std::make_shared<MessageLog>();
    WithApp([&] {
        auto* window = new LoggingWindow(BRect(10, 10, 109, 59), "left open", log);
        window->Show();
        ASSERT_TRUE(readback::FindWindow("left open"));
    });
    EXPECT_EQ(log->Count(kAskedToQuit), 1u);
    EXPECT_EQ(log->Count(kGone), 1u);
}

// Gives an empty string when the ref has no valid path, so the caller's comparison fails with a
// readable value.
std::string PathOf(const entry_ref& ref) {
    BPath path(&ref);
    return path.InitCheck() == B_OK ? path.Path() : std::string();
}

TEST(Window, DropPostsLocalFilesAsRefsInOrder) {
    testing_support::TempDir dir;
    testing_support::WriteText(dir / "kick.wav", "k");
    testing_support::WriteText(dir / "snare.wav", "s");
    std::filesystem::create_directory(dir / "loops");
    WithApp([&] {
        auto log = std::make_shared<MessageLog>();
        auto [window, box, label] = BuildMainLayout(log, "Kadrimo v0.1");
        window->Show();
        BMessenger(window).SendMessage(gui_testing::kProbe);
        ASSERT_TRUE(log->WaitForWhat(gui_testing::kProbe));
        const auto windowThread = log->Threads().back();

        // Four entries go in and three refs must come out: the web address is left out and the
        // folder is kept. The order snare, loops, kick is not alphabetical, so sorting would be
        // noticed.
        ASSERT_TRUE(readback::DropFiles(
            "Kadrimo v0.1", {(dir / "snare.wav").string(), "https://example.com/hat.wav",
                             (dir / "loops").string(), (dir / "kick.wav").string()}));
        ASSERT_TRUE(log->WaitForWhat(B_SIMPLE_DATA));
        const BMessage drop = log->Messages().back();
        EXPECT_EQ(log->Threads().back(), windowThread);
        ASSERT_EQ(drop.CountValues("refs"), 3);
        const std::vector<std::string> expected = {
            (dir / "snare.wav").string(), (dir / "loops").string(), (dir / "kick.wav").string()};
        for (int32 i = 0; i < 3; ++i) {
            entry_ref ref;
            ASSERT_EQ(drop.FindRef("refs", i, &ref), B_OK);
            EXPECT_EQ(PathOf(ref), expected[std::size_t(i)]);
        }

        // No local file: nothing is posted. A probe posted after the drop arrives alone.
        readback::DropFiles("Kadrimo v0.1", {"https://example.com/hat.wav"});
        // One probe is in the log already, so the wait is for a count above this one; waiting for
        // the code alone would return at once.
        const std::size_t probes = log->Count(gui_testing::kProbe);
        BMessenger(window).SendMessage(gui_testing::kProbe);
        ASSERT_TRUE(WaitFor([&] { return log->Count(gui_testing::kProbe) > probes; }));
        // The window handles its queue in order, so a message posted by the second drop would have
        // been logged before the probe. The one counted is from the first drop.
        EXPECT_EQ(log->Count(B_SIMPLE_DATA), 1u);
        Quit(window);
    });
}

} // namespace
