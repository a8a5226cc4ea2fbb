// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/ABCompareBox.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace palette = velin::palette;

namespace
{
using widgettesting::mouseEvent;

testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return widgettesting::colourNear (actual, expected, tolerance);
}

using Mods = juce::ModifierKeys;

bool isDark (juce::Colour c) { return c.getGreen() < 110; }
bool isLight (juce::Colour c) { return c.getGreen() > 200 && c.getBlue() > 200; }

// The editor's size for the box: A (1, 1, 24, 26), copy (26, 0, 38, 28),
// B (65, 1, 24, 26).
constexpr juce::Point<float> kOnA { 13.0f, 14.0f };
constexpr juce::Point<float> kOnB { 77.0f, 14.0f };
constexpr juce::Point<float> kOnCopy { 45.0f, 14.0f };

class ABCompareTest : public ::testing::Test
{
protected:
    ABCompareTest()
    {
        box->setBounds (0, 0, 90, 28);
    }

    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    float value (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    void set (const char* id, float plainValue)
    {
        param (id).setValueNotifyingHost (param (id).convertTo0to1 (plainValue));
    }

    void press (juce::Point<float> at, Mods::Flags button = Mods::leftButtonModifier)
    {
        box->mouseDown (mouseEvent (*box, at, Mods (button)));
    }

    void hover (juce::Point<float> at) { box->mouseMove (mouseEvent (*box, at, {})); }

    juce::Image render()
    {
        juce::Image image (juce::Image::RGB, box->getWidth(), box->getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (palette::bg);
        box->paintEntireComponent (g, true);
        return image;
    }

    VelinGateAudioProcessor processor;
    std::unique_ptr<velin::ABCompareBox> box = std::make_unique<velin::ABCompareBox> (processor);
};

TEST_F (ABCompareTest, LayoutAtTheEditorSizeAndWhenNarrow)
{
    EXPECT_EQ (box->getSlotAArea(), juce::Rectangle<float> (1, 1, 24, 26));
    EXPECT_EQ (box->getCopyArea(), juce::Rectangle<float> (26, 0, 38, 28));
    EXPECT_EQ (box->getSlotBArea(), juce::Rectangle<float> (65, 1, 24, 26));

    box->setSize (40, 28);
    EXPECT_EQ (box->getSlotAArea(), juce::Rectangle<float> (1, 1, 24, 26));
    EXPECT_EQ (box->getSlotBArea(), juce::Rectangle<float> (27, 1, 12, 26));
    EXPECT_EQ (box->getCopyArea(), juce::Rectangle<float> (26, 0, 0, 28));

    // The arrow has no width left to be hit.
    press ({ 26.0f, 14.0f });
    EXPECT_FALSE (processor.abSlots[1].isValid());
    hover ({ 26.0f, 14.0f });
    EXPECT_EQ (box->getHoverPart(), -1);

    box->setSize (10, 5);
    EXPECT_EQ (box->getSlotAArea(), juce::Rectangle<float> (1, 1, 8, 3));
    EXPECT_TRUE (box->getSlotBArea().isEmpty());
    EXPECT_TRUE (box->getCopyArea().isEmpty());
}

TEST_F (ABCompareTest, HoverFollowsTheExactPosition)
{
    struct Case { juce::Point<float> at; int part; };

    const Case cases[] = {
        { { 0.5f, 14.0f }, -1 }, { { 1.0f, 1.0f }, 0 },   { { 24.9f, 26.9f }, 0 }, { { 25.5f, 14.0f }, -1 },
        { { 26.0f, 0.0f }, 2 },  { { 63.9f, 27.9f }, 2 }, { { 64.5f, 14.0f }, -1 }, { { 65.0f, 1.0f }, 1 },
        { { 88.9f, 14.0f }, 1 }, { { 89.0f, 14.0f }, -1 }, { { 13.0f, 27.5f }, -1 },
    };

    for (const auto& c : cases)
    {
        hover (c.at);
        EXPECT_EQ (box->getHoverPart(), c.part) << c.at.toString();
    }

    hover (kOnCopy);
    box->mouseExit (mouseEvent (*box, { 100.0f, 14.0f }, {}));
    EXPECT_EQ (box->getHoverPart(), -1);
}

TEST_F (ABCompareTest, TooltipNamesTheCopyOnlyInTheMiddle)
{
    struct Case { int x, y; bool copy; };

    const Case cases[] = {
        { 13, 14, false }, { 77, 14, false }, { 0, 0, false }, { 25, 14, false }, { 64, 14, false },
        { 89, 27, false }, { 26, 0, true }, { 45, 14, true }, { 63, 27, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (box->getTooltipAt ({ c.x, c.y }),
                   c.copy ? "Copy current settings to the other slot" : "Compare two settings")
            << c.x << ", " << c.y;
}

TEST_F (ABCompareTest, PressingTheActiveSlotChangesNothing)
{
    EXPECT_EQ (processor.activeSlot, 0);
    set ("threshold", -20.0f);

    press (kOnA);

    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_FALSE (processor.abSlots[0].isValid());
    EXPECT_FALSE (processor.abSlots[1].isValid());
    EXPECT_FLOAT_EQ (value ("threshold"), -20.0f);
}

TEST_F (ABCompareTest, SwitchingKeepsEachSlotsOwnSettings)
{
    set ("threshold", -20.0f);
    set ("mode", 1.0f);

    // An empty B loads nothing: it starts as a copy of A.
    press (kOnB);
    EXPECT_EQ (processor.activeSlot, 1);
    EXPECT_FLOAT_EQ (value ("threshold"), -20.0f);
    EXPECT_FLOAT_EQ (value ("mode"), 1.0f);

    set ("threshold", -60.0f);
    set ("mode", 2.0f);
    set ("schpf", 300.0f);

    press (kOnA);
    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_FLOAT_EQ (value ("threshold"), -20.0f);
    EXPECT_FLOAT_EQ (value ("mode"), 1.0f);
    EXPECT_EQ (param ("schpf").getCurrentValueAsText(), "Off");

    // Edits made on A while it is live must not leak into the stored B.
    set ("range", 10.0f);

    press (kOnB);
    EXPECT_EQ (processor.activeSlot, 1);
    EXPECT_FLOAT_EQ (value ("threshold"), -60.0f);
    EXPECT_FLOAT_EQ (value ("mode"), 2.0f);
    EXPECT_EQ (param ("schpf").getCurrentValueAsText(), "300 Hz");
    EXPECT_FLOAT_EQ (value ("range"), 80.0f);

    press (kOnA);
    EXPECT_FLOAT_EQ (value ("range"), 10.0f);
}

TEST_F (ABCompareTest, CopyFillsTheOtherSlotWithoutChangingAnything)
{
    set ("threshold", -30.0f);
    const auto before = processor.apvts.copyState();

    press (kOnCopy);

    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_TRUE (processor.apvts.copyState().isEquivalentTo (before));
    EXPECT_FALSE (processor.abSlots[0].isValid());
    ASSERT_TRUE (processor.abSlots[1].isValid());

    // B then brings back exactly the settings at the time of the copy.
    set ("threshold", -70.0f);
    set ("attack", 12.0f);
    press (kOnB);
    EXPECT_FLOAT_EQ (value ("threshold"), -30.0f);
    EXPECT_NEAR (value ("attack"), 1.0f, 1.0e-5f);

    // On B the copy goes to A.
    set ("hold", 321.0f);
    press (kOnCopy);
    EXPECT_EQ (processor.activeSlot, 1);
    set ("hold", 5.0f);
    press (kOnA);
    EXPECT_FLOAT_EQ (value ("hold"), 321.0f);
    EXPECT_FLOAT_EQ (value ("threshold"), -30.0f);
}

TEST_F (ABCompareTest, OnlyTheLeftButtonActs)
{
    for (auto button : { Mods::rightButtonModifier, Mods::middleButtonModifier })
        for (auto at : { kOnB, kOnCopy })
            press (at, button);

    EXPECT_EQ (processor.activeSlot, 0);
    EXPECT_FALSE (processor.abSlots[0].isValid());
    EXPECT_FALSE (processor.abSlots[1].isValid());
}

TEST_F (ABCompareTest, SlotsOutliveTheBoxAndAreNeitherSavedNorRestored)
{
    set ("threshold", -25.0f);
    press (kOnB);
    set ("threshold", -55.0f);
    press (kOnCopy);

    const auto slotA = processor.abSlots[0].createCopy();
    const auto slotB = processor.abSlots[1].createCopy();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getTagName(), "PARAM");

    set ("threshold", -5.0f);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_FLOAT_EQ (value ("threshold"), -55.0f);
    EXPECT_EQ (processor.activeSlot, 1);
    EXPECT_TRUE (processor.abSlots[0].isEquivalentTo (slotA));
    EXPECT_TRUE (processor.abSlots[1].isEquivalentTo (slotB));

    // A new box (a reopened editor) shows the slot that is live.
    box = std::make_unique<velin::ABCompareBox> (processor);
    box->setBounds (0, 0, 90, 28);
    EXPECT_EQ (box->getHoverPart(), -1);
    const auto image = render();
    EXPECT_TRUE (near (image.getPixelAt (85, 14), palette::yellow));
    EXPECT_TRUE (near (image.getPixelAt (4, 14), palette::bg));

    press (kOnA);
    EXPECT_FLOAT_EQ (value ("threshold"), -55.0f); // the copy made on B
}

// Fill probes sit between the outline and the label.
TEST_F (ABCompareTest, ButtonFillsFollowActiveAndHover)
{
    const auto darkYellow = juce::Colour (227, 195, 70);
    const juce::Point<int> probeA { 4, 14 }, probeB { 85, 14 };

    struct Case { int activeSlot; juce::Point<float> hoverAt; juce::Colour a, b; };

    const Case cases[] = {
        { 0, { 45.0f, 40.0f }, palette::yellow, palette::bg },
        { 0, kOnA,             darkYellow,      palette::bg },
        { 0, kOnB,             palette::yellow, palette::track },
        { 1, kOnA,             palette::track,  palette::yellow },
        { 1, kOnB,             palette::bg,     darkYellow },
    };

    for (const auto& c : cases)
    {
        processor.activeSlot = c.activeSlot;
        hover (c.hoverAt);
        const auto image = render();
        EXPECT_TRUE (near (image.getPixelAt (probeA.x, probeA.y), c.a, 1)) << "slot " << c.activeSlot;
        EXPECT_TRUE (near (image.getPixelAt (probeB.x, probeB.y), c.b, 1)) << "slot " << c.activeSlot;

        // Outlines of both buttons in ink.
        EXPECT_TRUE (isDark (image.getPixelAt (1, 14)));
        EXPECT_TRUE (isDark (image.getPixelAt (13, 1)));
        EXPECT_TRUE (isDark (image.getPixelAt (88, 14)));
        EXPECT_TRUE (isDark (image.getPixelAt (77, 26)));
    }
}

TEST_F (ABCompareTest, LabelsAreDrawnInTheButtons)
{
    const auto image = render();

    auto darkInColumns = [&] (int x0, int x1)
    {
        int count = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 5; y < 23; ++y)
                count += isDark (image.getPixelAt (x, y)) ? 1 : 0;
        return count;
    };

    EXPECT_GT (darkInColumns (6, 20), 10);
    EXPECT_GT (darkInColumns (70, 84), 10);
}

// The chevrons sit at x = 39 and 45 and point at the slot a copy would fill;
// the tip of the right one lies at x 47.5 or 42.5.
TEST_F (ABCompareTest, ArrowPointsAwayFromTheLiveSlotAndLightsOnHover)
{
    auto image = render();
    EXPECT_TRUE (isDark (image.getPixelAt (47, 14)));
    EXPECT_TRUE (isDark (image.getPixelAt (41, 14)));
    EXPECT_TRUE (isLight (image.getPixelAt (36, 14)));
    EXPECT_TRUE (isLight (image.getPixelAt (50, 14)));

    hover (kOnCopy);
    image = render();
    const auto tip = image.getPixelAt (47, 14);
    EXPECT_TRUE (tip.getBlue() > tip.getRed() + 60) << tip.toDisplayString (false);

    // A copy does not repaint, but the next paint shows the same arrow.
    press (kOnCopy);
    EXPECT_EQ (processor.activeSlot, 0);

    press (kOnB);
    hover ({ 45.0f, 40.0f });
    image = render();
    EXPECT_TRUE (isDark (image.getPixelAt (42, 14)));
    EXPECT_TRUE (isDark (image.getPixelAt (36, 14)));
    EXPECT_TRUE (isLight (image.getPixelAt (47, 14)));
    EXPECT_TRUE (isLight (image.getPixelAt (33, 14)));
}

TEST_F (ABCompareTest, PointingHandCursor)
{
    EXPECT_TRUE (box->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
} // namespace
