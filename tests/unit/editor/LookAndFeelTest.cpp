// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"
#include "editor/VelinLookAndFeel.h"

#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace palette = velin::palette;

namespace
{
// Returns an AssertionResult rather than a bool, so a failed EXPECT_TRUE can carry the helper's
// message. The toggle outline and the resizer stroke pass a wider tolerance than this default.
testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return widgettesting::colourNear (actual, expected, tolerance);
}

constexpr float kPi = juce::MathConstants<float>::pi;
// Angles run clockwise from twelve o'clock. 1.2 pi is 216 degrees, at the lower left, and 2.8 pi
// is 504, which is 144 degrees at the lower right. The sweep is 288 degrees, and its middle, 2 pi,
// points straight up.
constexpr float kStart = 1.2f * kPi; // the framework's default rotary range
constexpr float kEnd = 2.8f * kPi;

// The paper colour goes down first, so a pixel that the draw call leaves alone reads as
// palette::bg. Tests rely on this when they expect bg for something that must stay unlit.
juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (palette::bg);
    draw (g);
    return image;
}

// Gives the colour expected from a translucent stroke. At alpha 1 the result is the colour itself,
// so a table can use the same formula for enabled and faded rows; at 0.45 the colour below still
// makes up 55 % of the result.
juce::Colour over (juce::Colour below, juce::Colour colour, float alpha)
{
    return below.overlaidWith (colour.withAlpha (alpha));
}

bool anyPixel (const juce::Image& image, const std::function<bool (juce::Colour)>& test)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
                return true;

    return false;
}

// The margin is strict: red 200 passes with green 175 but not with 176. Neutral greys, whose
// channels are equal, can't count as red.
bool isReddish (juce::Colour c) { return c.getRed() > c.getGreen() + 24; }
// Blue must lie more than 60 below both other channels, so blue 100 needs red and green of at
// least 161.
bool isYellowish (juce::Colour c) { return c.getBlue() + 60 < c.getRed() && c.getBlue() + 60 < c.getGreen(); }

// Finds the text colour without knowing where the glyphs fall. Antialiased edge pixels are lighter
// than the ink, so the minimum comes from a pixel that a stroke covers completely. Green alone
// stands for the brightness, and callers compare it with the green of the expected colour.
int darkestLevel (const juce::Image& image)
{
    int darkest = 255;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            darkest = juce::jmin (darkest, (int) image.getPixelAt (x, y).getGreen());

    return darkest;
}

// Keeps the shared typeface the way an open editor would.
class LookAndFeelTest : public ::testing::Test
{
protected:
    // Declared ahead of lnf, so it is built first and destroyed last, and the typeface stays held
    // for the whole life of the look-and-feel.
    ScopedTypefaceCache typefaceCache;
    VelinLookAndFeel lnf;
};

// A 100 x 100 knob: bounds reduced by 4 give R = 46, so the ring lies at
// radius 43.24 around (50, 50) and the knob face has radius 23.
class RotaryKnob : public LookAndFeelTest
{
protected:
    static constexpr float kCentre = 50.0f;
    static constexpr float kArcRadius = 0.94f * 46.0f;

    // The proportion goes straight to the drawing call, and the slider's own value stays
    // untouched. The enabled state does live in the shared slider and would carry over to the next
    // draw, which is why each call sets it again.
    juce::Image draw (float proportion, bool enabled)
    {
        slider.setEnabled (enabled);
        return render (100, 100, [&] (juce::Graphics& g)
                       { lnf.drawRotarySlider (g, 0, 0, 100, 100, proportion, kStart, kEnd, slider); });
    }

    // Sine gives x and minus cosine gives y, because the angle starts at the top and y grows
    // downwards. The 0.5 turns a position into a pixel index, since pixel n has its centre at n +
    // 0.5. At 2 pi, y is 50 - 43.24 - 0.5 = 6.26, so row 6 is read.
    static juce::Colour onArc (const juce::Image& image, float angle)
    {
        return image.getPixelAt (juce::roundToInt (kCentre + kArcRadius * std::sin (angle) - 0.5f),
                                 juce::roundToInt (kCentre - kArcRadius * std::cos (angle) - 0.5f));
    }

    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};
} // namespace

//==============================================================================
TEST_F (RotaryKnob, DisabledKnobFadesItsValueButNotItsTrack)
{
    struct Case { bool enabled; float alpha; };

    for (const auto& c : { Case { true, 1.0f }, Case { false, 0.45f } })
    {
        SCOPED_TRACE (c.enabled ? "enabled" : "disabled");

        const auto full = draw (1.0f, c.enabled);
        // 2 pi is half way round the sweep, so a full value arc covers it. The arc is blended with
        // the track and not with the paper, because the track lies beneath it.
        EXPECT_TRUE (near (onArc (full, 2.0f * kPi), over (palette::track, palette::red, c.alpha)));

        // Face outline on the left; the paw points straight up at the middle.
        const auto middle = draw (0.5f, c.enabled);
        // The face has radius 23, so its left edge falls at x = 50 - 23 = 27.
        EXPECT_TRUE (near (middle.getPixelAt (27, 50), over (palette::bg, palette::ink, c.alpha)));
        EXPECT_TRUE (near (middle.getPixelAt (49, 35), over (palette::bg, palette::ink, c.alpha)));

        const auto empty = draw (0.0f, c.enabled);
        // With no value arc on top, the track must have the same colour in both rows: the fade of
        // a disabled knob doesn't apply to it.
        EXPECT_TRUE (near (onArc (empty, 2.0f * kPi), palette::track));
    }
}

TEST_F (RotaryKnob, ValueArcIsEmptyAtMinimumAndFullAtMaximum)
{
    const auto minimum = draw (0.0f, true);
    // The whole image is searched, not just the ring, so even a dot left by a zero-length arc at
    // the start angle would fail.
    EXPECT_FALSE (anyPixel (minimum, isReddish));

    const auto maximum = draw (1.0f, true);

    // The outer probes stay 2 % of the sweep, 5.76 degrees, inside each end, where the arc covers
    // the pixel fully.
    for (float t : { 0.02f, 0.25f, 0.5f, 0.75f, 0.98f })
        EXPECT_TRUE (near (onArc (maximum, kStart + t * (kEnd - kStart)), palette::red)) << t;
}

TEST_F (RotaryKnob, ValueArcStopsAtTheValue)
{
    const auto quarter = draw (0.25f, true);
    const auto at = [] (float t) { return kStart + t * (kEnd - kStart); };

    // The probes keep well clear of the arc's end at 0.25: 0.15 lies 28.8 degrees before it and
    // 0.40 lies 43.2 degrees after it. The exact shape of the end doesn't matter.
    EXPECT_TRUE (near (onArc (quarter, at (0.15f)), palette::red));
    EXPECT_TRUE (near (onArc (quarter, at (0.40f)), palette::track));
}

//==============================================================================
TEST_F (LookAndFeelTest, ToggleLightsOnlyWhenOnOrHovered)
{
    // Hover and press are plain arguments of the drawing call, so no mouse is simulated. The last
    // row sets the toggle apart from a text button: a press without hover leaves it unlit.
    struct Case { const char* name; bool on, hovered, down; juce::Colour fill; };
    const Case cases[] = {
        { "off",                   false, false, false, palette::bg },
        { "hovered",               false, true,  false, palette::yellow },
        { "on",                    true,  false, false, palette::yellow },
        { "pressed, not hovered",  false, false, true,  palette::bg },
    };

    juce::ToggleButton button ("X");
    button.setBounds (0, 0, 100, 24);

    for (const auto& c : cases)
    {
        // The button is shared by the rows, so its state must be set each time, to false as well
        // as to true.
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = render (100, 24, [&] (juce::Graphics& g)
                                   { lnf.drawToggleButton (g, button, c.hovered, c.down); });

        EXPECT_TRUE (near (image.getPixelAt (90, 12), c.fill)) << c.name;
        EXPECT_TRUE (near (image.getPixelAt (50, 1), palette::ink, 40)) << c.name;
    }
}

TEST_F (LookAndFeelTest, ButtonBackgroundLightsWhenHoveredPressedOrOn)
{
    struct Case { const char* name; bool on, hovered, down; juce::Colour fill; };
    const Case cases[] = {
        { "off",     false, false, false, palette::bg },
        { "hovered", false, true,  false, palette::yellow },
        { "pressed", false, false, true,  palette::yellow },
        { "on",      true,  false, false, palette::yellow },
    };

    juce::TextButton button ("X");
    button.setBounds (0, 0, 80, 24);

    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        // Green is none of the expected fills. Passing it as the background colour shows that the
        // look-and-feel takes its fill from the palette and ignores this argument.
        const auto image = render (80, 24, [&] (juce::Graphics& g)
                                   { lnf.drawButtonBackground (g, button, juce::Colours::green, c.hovered, c.down); });

        EXPECT_TRUE (near (image.getPixelAt (70, 12), c.fill)) << c.name;
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, InactiveMenuItemIsFadedAndNeverHighlighted)
{
    // The flags after the area are separator, active, highlighted, ticked and submenu. The wide Ms
    // have thick stems, which gives darkestLevel some fully covered pixels to find.
    const auto drawItem = [&] (bool active, bool highlighted)
    {
        return render (160, 24, [&] (juce::Graphics& g)
                       { lnf.drawPopupMenuItem (g, { 0, 0, 160, 24 }, false, active, highlighted, false, false,
                                                "MMMM", {}, nullptr, nullptr); });
    };

    // Highlighted is passed as true on purpose: the item must refuse the highlight because it is
    // inactive, not because nobody asked for it.
    const auto inactive = drawItem (false, true);
    EXPECT_FALSE (anyPixel (inactive, isYellowish));
    // Fully covered glyph pixels show ink at 40 % over paper.
    EXPECT_NEAR (darkestLevel (inactive), over (palette::bg, palette::ink, 0x66 / 255.0f).getGreen(), 4);

    const auto active = drawItem (true, true);
    EXPECT_TRUE (near (active.getPixelAt (150, 12), palette::yellow));
    EXPECT_NEAR (darkestLevel (active), palette::ink.getGreen(), 4);
}

TEST_F (LookAndFeelTest, NarrowMenuItemGivesItsWholeWidthToTickAndArrow)
{
    // Text area 20 - 22 < 0: nothing to draw, and nothing may fail.
    for (int width : { 0, 10, 20, 30 })
    {
        // Tick and submenu are both on, so both claim their share of the width. The canvas stays
        // 40 wide for every row, and the point is that the call gets through even with an area of
        // zero width.
        const auto image = render (40, 24, [&] (juce::Graphics& g)
                                   { lnf.drawPopupMenuItem (g, { 0, 0, width, 24 }, false, true, true, true, true,
                                                            "PRESET", {}, nullptr, nullptr); });
        EXPECT_TRUE (image.isValid()) << width;
    }
}

//==============================================================================
TEST_F (LookAndFeelTest, LabelBeingEditedShowsOnlyItsBackground)
{
    juce::Label label ({}, "-40.0 dB");
    label.setBounds (0, 0, 78, 18);
    label.setLookAndFeel (&lnf);
    label.setColour (juce::Label::backgroundColourId, palette::mint);
    label.setEditable (true);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());

    // Calling drawLabel directly leaves the open text editor, a child component, out of the image.
    // Only what the label paints itself is judged.
    const auto image = render (78, 18, [&] (juce::Graphics& g) { lnf.drawLabel (g, label); });
    // The comparison is exact because a flat opaque fill has no blended pixels. A trace of text or
    // outline would break it.
    EXPECT_FALSE (anyPixel (image, [] (juce::Colour c) { return c != palette::mint; }));

    // Passing true discards the editor's contents, so the label keeps its text. The second drawing
    // then proves that the same call does show text once editing is over.
    label.hideEditor (true);
    const auto shown = render (78, 18, [&] (juce::Graphics& g) { lnf.drawLabel (g, label); });
    EXPECT_TRUE (anyPixel (shown, [] (juce::Colour c) { return c.getBrightness() < 0.5f; }));

    // JUCE requires that no component still refers to a look-and-feel when that is destroyed.
    label.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, SliderTextBoxUsesTheSmallFontAndEditsInTheLabelFont)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // The caller owns the returned label, hence the unique_ptr.
    std::unique_ptr<juce::Label> box (lnf.createSliderTextBox (slider));

    EXPECT_EQ (box->getFont(), velin::ui (14.0f));
    EXPECT_EQ (lnf.getLabelFont (*box), velin::ui (15.0f));
    // 0x99 is 153 of 255, an opacity of 60 %. The cast picks the byte overload of withAlpha; a
    // plain int would be ambiguous between byte and float.
    EXPECT_EQ (box->findColour (juce::Label::outlineWhenEditingColourId),
               palette::indigo.withAlpha ((juce::uint8) 0x99));
}

//==============================================================================
TEST_F (LookAndFeelTest, TooltipOpensAwayFromTheParentCentre)
{
    const juce::String tip ("How fast the curtain opens");
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    // The size depends on the font, so it is measured once and the table is written in terms of w
    // and h.
    const auto size = lnf.getTooltipBounds (tip, { 100, 100 }, parent);
    const int w = size.getWidth();
    const int h = size.getHeight();
    ASSERT_GT (w, 16);
    ASSERT_GT (h, 10);

    struct Case { const char* name; juce::Point<int> pos; juce::Rectangle<int> parentArea, expected; };
    // The tip opens 18 right of and below the pointer. Past the centre it flips, with a gap of 12
    // to the left or 8 above; the test is strict, so 500 of 1000 still opens right and 501 opens
    // left. The result is then pushed into the area: for a pointer at y = -50, -50 + 18 = -32
    // becomes 0. An area smaller than the tip shrinks the tip to fit.
    const Case cases[] = {
        { "exact centre: below right",   { 500, 400 }, parent, { 518, 418, w, h } },
        { "right of centre: left",       { 501, 400 }, parent, { 501 - 12 - w, 418, w, h } },
        { "below centre: above",         { 500, 401 }, parent, { 518, 401 - 8 - h, w, h } },
        { "bottom right: above left",    { 900, 700 }, parent, { 888 - w, 692 - h, w, h } },
        { "pointer above the area",      { 100, -50 }, parent, { 118, 0, w, h } },
        { "offset area, pushed inside",  { 50, 50 }, { 100, 100, 400, 300 }, { 100, 100, w, h } },
        { "area smaller than the tip",   { 5, 5 }, { 0, 0, 40, 12 }, { 0, 0, 40, 12 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lnf.getTooltipBounds (tip, c.pos, c.parentArea), c.expected) << c.name;
}

TEST_F (LookAndFeelTest, LongTooltipWrapsWithinThreeHundredUnits)
{
    const juce::Rectangle<int> parent (0, 0, 2000, 2000);
    const auto oneLine = lnf.getTooltipBounds ("How fast", { 10, 10 }, parent);
    const auto wrapped = lnf.getTooltipBounds ("GATE snaps open and shut. EXP follows the signal gently. AUTO reads "
                                               "the material and picks a good setting for you - just choose the strength.",
                                               { 10, 10 }, parent);

    EXPECT_LE (wrapped.getWidth(), 300 + 16);
    // Taking off the 10 units of vertical padding leaves the bare text height, so this asks for at
    // least two lines of text.
    EXPECT_GE (wrapped.getHeight() - 10, 2 * (oneLine.getHeight() - 10));
}

TEST_F (LookAndFeelTest, CornerResizerStrengthFollowsTheMouse)
{
    struct Case { const char* name; bool over, dragging; float alpha; };
    const Case cases[] = {
        { "idle",     false, false, 0.5f },
        { "hovered",  true,  false, 0.85f },
        { "dragging", true,  true,  1.0f },
    };

    for (const auto& c : cases)
    {
        // (25, 25) lies fully on the stroke from (16, 35.2) to (35.2, 16).
        const auto image = render (40, 40, [&] (juce::Graphics& g) { lnf.drawCornerResizer (g, 40, 40, c.over, c.dragging); });
        // The stroke follows x + y = 51.2, and the centre of this pixel is (25.5, 25.5) with a sum
        // of 51, so it sits almost exactly on the middle of the line.
        EXPECT_TRUE (near (image.getPixelAt (25, 25), over (palette::bg, palette::ink, c.alpha), 6)) << c.name;
    }
}
