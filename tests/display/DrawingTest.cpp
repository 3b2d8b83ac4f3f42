// SPDX-License-Identifier: GPL-3.0-or-later
// What the Qt display draws on the offscreen platform: borders and the placement of text.
#include <gtest/gtest.h>

#include <algorithm>

#include "DisplayTesting.h"

namespace {

using display::Align;
using display::Border;
using display::Follow;
using display::kRootView;
using display::Window;
using display::WindowLook;
using display_testing::WithDisplay;
namespace readback = display::readback;

// Draws one view in a window, grabs the window's pixels and judges them by brightness, so the
// checks do not depend on exact theme colours. Luminance takes the red, green and blue bytes of an
// ARGB value with weights that add up to 1000, which gives 0 for black and 255 for white and
// ignores alpha. The border test compares three sample pixels, and the text test looks for the
// extent of the dark ones. Each case's name is also its window title, which is how the readback
// calls find the window.
int Luminance(std::uint32_t argb) {
    return int(((argb >> 16) & 0xff) * 299 + ((argb >> 8) & 0xff) * 587 + (argb & 0xff) * 114) /
           1000;
}

struct BorderCase {
    std::string name;
    Border border;
};

class DisplayBorder : public testing::TestWithParam<BorderCase> {};

// Reads the drawn edges: a raised bevel is light at the top left and dark at the bottom right,
// a plain border one colour all round, no border the background.
TEST_P(DisplayBorder, IsDrawnAsAsked) {
    const BorderCase& c = GetParam();
    WithDisplay([&] {
        Window window({0, 0, 120, 70}, c.name, WindowLook{}, {});
        // The box starts at 10,10 and is 100 by 50, so it covers columns 10 to 109 and rows 10 to
        // 59; the samples below take its first and last pixel and one near its middle.
        window.AddBox(kRootView, {10, 10, 100, 50}, "box", Follow{}, c.border);
        window.Show();
        auto shown = readback::FindWindow(c.name);
        // A failed ASSERT returns from this lambda alone, so WithDisplay still ends the loop and
        // closes the display.
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->views.size(), 1u);
        EXPECT_EQ(shown->views[0].border, c.border);

        auto image = readback::Grab(c.name);
        ASSERT_TRUE(image);
        // The image has the size the window was given, so view coordinates can be used directly as
        // pixel coordinates.
        ASSERT_EQ(image->width, 120);
        ASSERT_EQ(image->height, 70);
        const int topLeft = Luminance(image->At(10, 10));
        const int bottomRight = Luminance(image->At(109, 59));
        const int inside = Luminance(image->At(60, 35));
        switch (c.border) {
        case Border::Fancy:
            EXPECT_GT(topLeft, bottomRight);
            EXPECT_LT(bottomRight, inside);
            break;
        case Border::Plain:
            EXPECT_EQ(topLeft, bottomRight);
            // Asks for a visible line without saying whether it is darker or lighter than the
            // inside.
            EXPECT_NE(topLeft, inside);
            break;
        case Border::None:
            EXPECT_EQ(topLeft, inside);
            EXPECT_EQ(bottomRight, inside);
            break;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Borders, DisplayBorder,
                         testing::Values(BorderCase{"fancy", Border::Fancy},
                                         BorderCase{"plain", Border::Plain},
                                         BorderCase{"none", Border::None}),
                         [](const auto& test) { return test.param.name; });

struct TextCase {
    std::string name;
    std::string text;
    Align align;
};

class DisplayLabelText : public testing::TestWithParam<TextCase> {};

// Finds the drawn text's dark pixels in the label's rows and checks where they sit.
TEST_P(DisplayLabelText, SitsWhereItsAlignmentSays) {
    const TextCase& c = GetParam();
    WithDisplay([&] {
        Window window({0, 0, 300, 40}, c.name, WindowLook{}, {});
        window.AddLabel(kRootView, {0, 10, 300, 20}, "label", c.text, Follow{}, c.align);
        window.Show();
        auto image = readback::Grab(c.name);
        ASSERT_TRUE(image);
        // The extent starts inside out, here left 300 and right -1, so if no dark pixel is found
        // right stays below left and the check after the loop fails.
        int left = image->width;
        int right = -1;
        int top = image->height;
        int bottom = -1;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                // Half of the brightness range; the paler pixels of smoothed glyph edges do not
                // count as text.
                if (Luminance(image->At(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right, left) << "the text was drawn";
        // The label is 20 rows high from row 10, so its last row is 29.
        EXPECT_GE(top, 10) << "within the label's rows";
        EXPECT_LE(bottom, 29);
        switch (c.align) {
        case Align::Center:
            // Columns run from 0 to 299, so the middle is 149.5; dark pixels from 140 to 159 would
            // hit it exactly. The two pixels of slack allow for uneven space beside the glyphs.
            EXPECT_NEAR((left + right) / 2.0, 149.5, 2.0);
            break;
        case Align::Left:
            EXPECT_LE(left, 2);
            break;
        case Align::Right:
            EXPECT_GE(right, 297);
            break;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayLabelText,
    testing::Values(TextCase{"CentreShort", "x", Align::Center},
                    TextCase{"CentrePrompt", "Please Set a File!", Align::Center},
                    TextCase{"CentreCount", "File In Bank :   7", Align::Center},
                    TextCase{"CentreWide", "File In Bank : 1234 and a good deal more text",
                             Align::Center},
                    TextCase{"Left", "Hi", Align::Left}, TextCase{"Right", "Hi", Align::Right}),
    [](const auto& test) { return test.param.name; });

} // namespace
