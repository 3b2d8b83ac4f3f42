// SPDX-License-Identifier: GPL-3.0-or-later
// The display's windows, on Qt's offscreen platform and headless alike: geometry and looks,
// views and their borders, resizing rules, close requests and drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "DisplayTesting.h"
#include "TestSupport.h"

namespace {

using display::Align;
using display::Border;
using display::Follow;
using display::kRootView;
using display::Rect;
using display::Window;
using display::WindowLook;
using display_testing::FindView;
using display_testing::Log;
using display_testing::WithDisplay;
namespace readback = display::readback;

// Builds windows with views, acts on them as a user or as the program would, and reads the result
// back by window title. Some tests look at state, such as frames, looks and the view tree; others
// give the window callbacks that write to a log and compare its lines. The bodies run on
// WithDisplay's worker thread, so reports from the GUI thread reach them through that log, which
// must be declared before the window that refers to it. The sides of a Follow are given in the
// order left, top, right, bottom, and this constant ties each side of a view to the same side of
// its parent.
constexpr Follow kAllSides{Follow::Left, Follow::Top, Follow::Right, Follow::Bottom};

// Compares field by field without stopping, so a failure shows each coordinate that is off.
void ExpectFrame(const Rect& actual, const Rect& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

TEST(DisplayWindow, ShowsContentAreaTitleAndViewTree) {
    WithDisplay([] {
        Window window({250, 30, 281, 35}, "Kadrimo v0.1", WindowLook{}, {});
        // One pixel wider and higher than the window's content area; the frame read back below is
        // the one asked for, not one cut to fit.
        const auto box =
            window.AddBox(kRootView, {0, 0, 282, 36}, "toolbar", kAllSides, Border::Fancy);
        const auto label = window.AddLabel(box, {0, 15, 282, 16}, "label", "Please Set a File!",
                                           Follow{}, Align::Center);

        // A hidden window can already be found by its title, with visible false.
        auto hidden = readback::FindWindow("Kadrimo v0.1");
        ASSERT_TRUE(hidden);
        EXPECT_FALSE(hidden->visible) << "windows are made hidden";

        window.Show();
        auto shown = readback::FindWindow("Kadrimo v0.1");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible);
        ExpectFrame(shown->frame, {250, 30, 281, 35});
        ASSERT_EQ(shown->views.size(), 1u);
        const auto& toolbar = shown->views[0];
        EXPECT_EQ(toolbar.name, "toolbar");
        EXPECT_EQ(toolbar.kind, readback::View::Kind::Box);
        EXPECT_EQ(toolbar.border, Border::Fancy);
        EXPECT_TRUE(toolbar.visible);
        ExpectFrame(toolbar.frame, {0, 0, 282, 36});
        ASSERT_EQ(toolbar.children.size(), 1u);
        const auto& status = toolbar.children[0];
        EXPECT_EQ(status.kind, readback::View::Kind::Label);
        EXPECT_EQ(status.text, "Please Set a File!");
        EXPECT_EQ(status.align, Align::Center);
        ExpectFrame(status.frame, {0, 15, 282, 16});

        window.SetLabelText(label, "File In Bank :   7");
        window.SetLabelAlignment(label, Align::Right);
        // The title is also the key for lookups, so from here on the window has to be looked up as
        // "kit".
        window.SetTitle("kit");
        auto changed = readback::FindWindow("kit");
        ASSERT_TRUE(changed);
        // The label lies inside the box, one level down, and is found by name without walking the
        // tree by hand.
        const auto* text = FindView(changed->views, "label");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "File In Bank :   7");
        EXPECT_EQ(text->align, Align::Right);

        window.RemoveView(box);
        changed = readback::FindWindow("kit");
        ASSERT_TRUE(changed);
        EXPECT_TRUE(changed->views.empty()) << "a removed view takes its children with it";
    });
}

TEST(DisplayWindow, ViewsAddedToARemovedParentAreDropped) {
    WithDisplay([] {
        Window window({0, 0, 100, 100}, "orphans", WindowLook{}, {});
        const auto box = window.AddBox(kRootView, {0, 0, 50, 50}, "box", Follow{}, Border::None);
        window.RemoveView(box);
        // The id of the removed box is used again, once as a parent and once as a label. Both
        // calls have to pass without effect, so an owner may still hold an id after its view has
        // gone.
        window.AddPlain(box, {0, 0, 10, 10}, "late", Follow{});
        window.SetLabelText(box, "not a label");
        auto shown = readback::FindWindow("orphans");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->views.empty());
    });
}

// A look together with the three properties the shown window should report for it.
struct LookCase {
    std::string name;
    WindowLook look;
    bool resizable, closable, modal;
};

class DisplayWindowLook : public testing::TestWithParam<LookCase> {};

TEST_P(DisplayWindowLook, ReachesTheWidget) {
    const LookCase& c = GetParam();
    WithDisplay([&] {
        Window window({40, 50, 200, 100}, c.name, c.look, {});
        window.Show();
        auto shown = readback::FindWindow(c.name);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->resizable, c.resizable);
        EXPECT_EQ(shown->closable, c.closable);
        EXPECT_EQ(shown->modal, c.modal);
        // The user can resize only a resizable window.
        EXPECT_EQ(readback::ResizeWindow(c.name, 240, 120), c.resizable);
        // This size differs from the first one, 200 by 100, and from the user's 240 by 120, so the
        // frame checked below can come from this call alone.
        window.Resize(220, 110); // the program always can
        shown = readback::FindWindow(c.name);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->frame.width, 220);
        EXPECT_EQ(shown->frame.height, 110);
    });
}

// Each look after the first changes one setting and leaves the others at their defaults, which are
// resizable, closable and not modal.
INSTANTIATE_TEST_SUITE_P(
    Looks, DisplayWindowLook,
    testing::Values(LookCase{"titled", WindowLook{}, true, true, false},
                    LookCase{"fixed", WindowLook{.resizable = false}, false, true, false},
                    LookCase{"unclosable", WindowLook{.closable = false}, true, false, false},
                    LookCase{"modal", WindowLook{.kind = WindowLook::Kind::Modal}, true, true,
                             true}),
    [](const auto& test) { return test.param.name; });

struct FollowCase {
    std::string name;
    Follow follow;
    Rect expected; // after the window grows from 200 x 100 to 260 x 140
};

class DisplayFollow : public testing::TestWithParam<FollowCase> {};

TEST_P(DisplayFollow, ChildFollowsItsParentsEdges) {
    const FollowCase& c = GetParam();
    WithDisplay([&] {
        // The child and the grandchild start with the same frame and rule. The box between them
        // fills the window and grows with it, so both parents grow by 60 by 40 and one expected
        // frame serves for both.
        Window window({30, 40, 200, 100}, "follow", WindowLook{}, {});
        window.AddPlain(kRootView, {20, 10, 50, 30}, "child", c.follow);
        // A box filling the window carries a child of its own with the same rule.
        const auto box = window.AddBox(kRootView, {0, 0, 200, 100}, "box", kAllSides, Border::None);
        window.AddPlain(box, {20, 10, 50, 30}, "grandchild", c.follow);
        window.Show();
        ASSERT_TRUE(readback::ResizeWindow("follow", 260, 140));
        auto shown = readback::FindWindow("follow");
        ASSERT_TRUE(shown);
        // Growing the window leaves its position where it was.
        ExpectFrame(shown->frame, {30, 40, 260, 140});
        const auto* child = FindView(shown->views, "child");
        const auto* grandchild = FindView(shown->views, "grandchild");
        ASSERT_NE(child, nullptr);
        ASSERT_NE(grandchild, nullptr);
        ExpectFrame(child->frame, c.expected);
        ExpectFrame(grandchild->frame, c.expected);

        // Back to the first size: no drift from rounding on the way.
        ASSERT_TRUE(readback::ResizeWindow("follow", 200, 100));
        // The rule has to lead back to the exact first frame. For the centred case that means 20
        // to 50 and back to 20 across, and 10 to 30 and back to 10 down.
        shown = readback::FindWindow("follow");
        ASSERT_TRUE(shown);
        ExpectFrame(FindView(shown->views, "grandchild")->frame, {20, 10, 50, 30});
    });
}

// The parent grows by 60 across and 40 down. A side tied to left or top stays put, one tied to
// right or bottom moves by the full growth, and a centred one moves by half. AllSides keeps its
// left at 20 while its right goes from 70 to 130, so the width becomes 110. RightBottom moves both
// sides, from 20 to 80 across and from 10 to 50 down, and keeps its size. Centre moves by 30 and
// 20, to 50,30.
INSTANTIATE_TEST_SUITE_P(
    Rules, DisplayFollow,
    testing::Values(FollowCase{"LeftTop", Follow{}, {20, 10, 50, 30}},
                    FollowCase{"None",
                               Follow{Follow::None, Follow::None, Follow::None, Follow::None},
                               {20, 10, 50, 30}},
                    FollowCase{"AllSides", kAllSides, {20, 10, 110, 70}},
                    FollowCase{"RightBottom",
                               Follow{Follow::Right, Follow::Bottom, Follow::Right, Follow::Bottom},
                               {80, 50, 50, 30}},
                    FollowCase{"LeftRight",
                               Follow{Follow::Left, Follow::Top, Follow::Right, Follow::Top},
                               {20, 10, 110, 30}},
                    FollowCase{
                        "Centre",
                        Follow{Follow::HCenter, Follow::VCenter, Follow::HCenter, Follow::VCenter},
                        {50, 30, 50, 30}}),
    [](const auto& test) { return test.param.name; });

TEST(DisplayWindow, CloseButtonOnlyReportsOnTheGuiThread) {
    WithDisplay([] {
        Log log;
        Window::Callbacks callbacks;
        // Records the thread as well as the call, because the request is made from the worker
        // while the callback belongs on the GUI thread.
        callbacks.closeRequested = [&log] {
            log.Add(display::loop::OnGuiThread() ? "close on gui" : "close elsewhere");
        };
        Window window({0, 0, 100, 50}, "closing", WindowLook{}, callbacks);
        window.Show();
        ASSERT_TRUE(readback::RequestClose("closing"));
        // Read without waiting, so the callback must have run by the time RequestClose returns.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"close on gui"});
        auto shown = readback::FindWindow("closing");
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->visible) << "the owner decides whether the window goes";
        // An unknown title gives false, which shows that the true above meant a window was found.
        EXPECT_FALSE(readback::RequestClose("no such window"));
    });
}

TEST(DisplayWindow, DropReportsLocalFilesInOrder) {
    testing_support::TempDir dir;
    testing_support::WriteText(dir / "kick.wav", "k");
    testing_support::WriteText(dir / "snare.wav", "s");
    std::filesystem::create_directory(dir / "loops");
    WithDisplay([&] {
        Log log;
        Window::Callbacks callbacks;
        // Joins the paths of one drop into one line, so the number of lines counts drops and the
        // text shows the order of the files.
        callbacks.filesDropped = [&log](std::vector<std::string> paths) {
            std::string line;
            for (const auto& path : paths) {
                line += path + ";";
            }
            log.Add(line);
        };
        Window window({0, 0, 100, 50}, "drops", WindowLook{}, callbacks);
        // Covers the whole window, so the drop arrives over a view and still has to reach the
        // window's callback.
        window.AddLabel(kRootView, {0, 0, 100, 50}, "label", "drop here", Follow{}, Align::Center);
        EXPECT_FALSE(readback::DropFiles("drops", {(dir / "kick.wav").string()}))
            << "a hidden window takes no drop";
        window.Show();

        // The order is neither alphabetical nor the order in which the files were made, so a
        // sorted list would fail. The web address is left out, the folder is kept, and the rest
        // stay in the order given.
        ASSERT_TRUE(readback::DropFiles(
            "drops", {(dir / "snare.wav").string(), "https://example.com/hat.wav",
                      (dir / "loops").string(), (dir / "kick.wav").string()}));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{(dir / "snare.wav").string() + ";" +
                                                        (dir / "loops").string() + ";" +
                                                        (dir / "kick.wav").string() + ";"});

        // The return value is not checked here; the one line counted below is from the drop
        // before.
        readback::DropFiles("drops", {"https://example.com/hat.wav"});
        EXPECT_EQ(log.Lines().size(), 1u) << "a drop without a local file reports nothing";
    });
}

TEST(DisplayWindow, ModalDialogBlocksDropsBehindIt) {
    testing_support::TempDir dir;
    testing_support::WriteText(dir / "kick.wav", "k");
    WithDisplay([&] {
        Log log;
        Window::Callbacks callbacks;
        callbacks.filesDropped = [&log](std::vector<std::string>) { log.Add("dropped"); };
        Window window({0, 0, 100, 50}, "behind", WindowLook{}, callbacks);
        window.Show();
        // The second argument makes the dialog modal, which is what blocks the window behind it.
        display::SaveDialog dialog("", true, true, {});
        dialog.Show();
        EXPECT_FALSE(readback::DropFiles("behind", {(dir / "kick.wav").string()}));
        EXPECT_TRUE(log.Lines().empty());
        // Hiding is enough to unblock the window; the dialog object lives on to the end of the
        // body.
        dialog.Hide();
        EXPECT_TRUE(readback::DropFiles("behind", {(dir / "kick.wav").string()}));
        EXPECT_EQ(log.Lines().size(), 1u);
    });
}

TEST(DisplayWindow, DestroyedWindowLeavesNoWidgetAndReportsNothing) {
    WithDisplay([] {
        Log log;
        Window::Callbacks callbacks;
        callbacks.closeRequested = [&log] { log.Add("close"); };
        // Held by pointer so that the test can destroy the window in mid-body and look for what
        // remains.
        auto window =
            std::make_unique<Window>(Rect{0, 0, 100, 50}, "short-lived", WindowLook{}, callbacks);
        window->AddLabel(kRootView, {0, 0, 100, 50}, "label", "soon gone", Follow{}, Align::Left);
        window->Show();
        ASSERT_TRUE(readback::FindWindow("short-lived"));
        // Destroyed while showing and with a label inside. The title must then find nothing, and
        // closeRequested must not run, as going away is not a request to close.
        window.reset();
        EXPECT_FALSE(readback::FindWindow("short-lived"));
        EXPECT_FALSE(readback::RequestClose("short-lived"));
        EXPECT_TRUE(log.Lines().empty());
    });
}

TEST(DisplayWindow, MovesAndResizesAreReported) {
    WithDisplay([] {
        Log log;
        Window::Callbacks callbacks;
        callbacks.resized = [&log](int width, int height) {
            log.Add("size " + std::to_string(width) + "x" + std::to_string(height));
        };
        callbacks.moved = [&log](int x, int y) {
            log.Add("at " + std::to_string(x) + "," + std::to_string(y));
        };
        Window window({20, 30, 100, 50}, "reporting", WindowLook{}, callbacks);
        // Neither making nor showing the window may report a size or a position, or the log
        // compared at the end would hold extra lines.
        window.Show();
        ASSERT_TRUE(readback::ResizeWindow("reporting", 150, 80));
        // The report may arrive after ResizeWindow has returned, so the test waits for it. Waiting
        // before the move also fixes the order of the two lines.
        ASSERT_TRUE(log.WaitForLines(1));
        ASSERT_TRUE(readback::MoveWindow("reporting", 60, 70));
        ASSERT_TRUE(log.WaitForLines(2));
        // A resize that also reported a position, or a move that also reported a size, would add a
        // line and fail here.
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"size 150x80", "at 60,70"}))
            << "only what changed, once";
        auto shown = readback::FindWindow("reporting");
        ASSERT_TRUE(shown);
        // The last frame combines both changes: the position from the move and the size from the
        // resize before it.
        ExpectFrame(shown->frame, {60, 70, 150, 80});
    });
}

} // namespace
