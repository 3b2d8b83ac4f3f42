// SPDX-License-Identifier: GPL-3.0-or-later
// View trees apart from any window: ownership moving in and out, order, parents.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <Box.h>
#include <StringView.h>
#include <View.h>

namespace {

TEST(ViewTree, ChildrenMoveInAndOutWithTheirOwnership) {
    BBox box(BRect(0, 0, 281, 35), "toolbar", B_FOLLOW_ALL_SIDES);
    auto* first = new BStringView(BRect(0, 0, 9, 9), "first", "1");
    auto* last = new BStringView(BRect(0, 0, 9, 9), "last", "3");
    auto* middle = new BView(BRect(0, 0, 9, 9), "middle", B_FOLLOW_NONE, 0);
    box.AddChild(first);
    box.AddChild(last);
    box.AddChild(middle, last); // before last
    ASSERT_EQ(box.CountChildren(), 3);
    EXPECT_EQ(box.ChildAt(0), first);
    EXPECT_EQ(box.ChildAt(1), middle);
    EXPECT_EQ(box.ChildAt(2), last);
    EXPECT_EQ(box.ChildAt(3), nullptr);
    EXPECT_EQ(box.ChildAt(-1), nullptr);
    EXPECT_EQ(middle->Parent(), &box);
    EXPECT_EQ(middle->Window(), nullptr);

    BView other(BRect(0, 0, 9, 9), "other", B_FOLLOW_NONE, 0);
    other.AddChild(middle); // already has a parent: refused
    EXPECT_EQ(other.CountChildren(), 0);
    EXPECT_EQ(middle->Parent(), &box);

    ASSERT_TRUE(box.RemoveChild(middle));
    std::unique_ptr<BView> returned(middle); // the caller owns it again
    EXPECT_EQ(returned->Parent(), nullptr);
    EXPECT_FALSE(box.RemoveChild(returned.get()));
    EXPECT_EQ(box.CountChildren(), 2);

    ASSERT_TRUE(last->RemoveSelf());
    delete last;
    EXPECT_EQ(box.CountChildren(), 1);

    delete first; // a child deleted in place leaves its parent
    EXPECT_EQ(box.CountChildren(), 0);
}

// Counts its own deletion.
class CountedView : public BView {
public:
    CountedView(const char* name, int& deleted)
        : BView(BRect(0, 0, 9, 9), name, B_FOLLOW_NONE, 0), deleted_(deleted) {}
    ~CountedView() override { ++deleted_; }

private:
    int& deleted_;
};

TEST(ViewTree, DeletingAViewDeletesEveryDescendant) {
    int deleted = 0;
    auto parent = std::make_unique<CountedView>("parent", deleted);
    auto* withChild = new CountedView("with child", deleted);
    withChild->AddChild(new CountedView("grandchild", deleted));
    parent->AddChild(new CountedView("first", deleted));
    parent->AddChild(withChild);
    parent->AddChild(new CountedView("last", deleted));
    parent.reset();
    EXPECT_EQ(deleted, 5);
}

// The status line is set from a reused buffer: the view keeps its own copy.
TEST(ViewTree, StringViewCopiesItsText) {
    char buffer[100] = "File In Bank :   1";
    BStringView label(BRect(0, 15, 281, 30), "label", buffer);
    std::snprintf(buffer, sizeof buffer, "File In Bank : %3d", 2);
    EXPECT_STREQ(label.Text(), "File In Bank :   1");
    label.SetText(buffer);
    buffer[0] = 'X';
    EXPECT_STREQ(label.Text(), "File In Bank :   2");
    label.SetText(nullptr);
    EXPECT_STREQ(label.Text(), "");
    EXPECT_EQ(label.Bounds(), BRect(0, 0, 281, 15)); // both ends included
}

} // namespace
