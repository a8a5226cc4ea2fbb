// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "editor/VelinLookAndFeel.h"
#include "editor/widgets/VelinPills.h"

#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace palette = velin::palette;

namespace
{
using widgettesting::mouseEvent;
using widgettesting::ParameterLog;

testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return widgettesting::colourNear (actual, expected, tolerance);
}

using widgettesting::leftButton;
using widgettesting::rightButton;

bool anyPixelIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    return widgettesting::anyPixelNear (image, area, colour, tolerance);
}

juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (palette::bg);
    c.paintEntireComponent (g, true);
    return image;
}

float lineWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

int choiceOf (const juce::RangedAudioParameter& p)
{
    return juce::roundToInt (p.convertFrom0to1 (p.getValue()));
}

class PillTest : public ::testing::Test
{
protected:
    ScopedTypefaceCache typefaceCache;
    VelinGateAudioProcessor processor;
};

//==============================================================================
// The editor's two pills, 74 x 24.
struct PillCase
{
    const char* caption;
    juce::Colour on, onText;
};

const PillCase kPills[] = {
    { "LISTEN", palette::mint, palette::ink },
    { "DELTA", palette::indigo, palette::bg },
};

TEST_F (PillTest, FillAndCaptionFollowTheState)
{
    for (const auto& pill : kPills)
    {
        struct State { const char* what; bool on, hovered; juce::Colour fill, text; };
        const State states[] = {
            { "off", false, false, palette::bg, palette::ink },
            { "off, hovered", false, true, palette::track, palette::ink },
            { "on", true, false, pill.on, pill.onText },
            { "on, hovered", true, true, pill.on.darker (0.08f), pill.onText },
        };

        for (const auto& state : states)
        {
            SCOPED_TRACE (juce::String (pill.caption) + ", " + state.what);

            velin::PillToggleButton button (pill.caption, pill.on, pill.onText);
            button.setBounds (0, 0, 74, 24);
            button.setToggleState (state.on, juce::dontSendNotification);
            button.setState (state.hovered ? juce::Button::buttonOver : juce::Button::buttonNormal);

            const auto image = render (button);

            // Either end of the pill, inside its outline and clear of the caption.
            EXPECT_TRUE (near (image.getPixelAt (6, 12), state.fill));
            EXPECT_TRUE (near (image.getPixelAt (67, 12), state.fill));
            EXPECT_TRUE (anyPixelIn (image, { 14, 6, 46, 12 }, state.text, 24));

            // The outline, and the paper left outside the rounded corner.
            EXPECT_TRUE (near (image.getPixelAt (37, 1), palette::ink, 40));
            EXPECT_TRUE (near (image.getPixelAt (0, 0), palette::bg));
        }
    }
}

TEST_F (PillTest, PressedWithoutHoverLooksLikeHovered)
{
    velin::PillToggleButton button ("LISTEN", palette::mint, palette::ink);
    button.setBounds (0, 0, 74, 24);
    button.setState (juce::Button::buttonDown);

    EXPECT_TRUE (near (render (button).getPixelAt (6, 12), palette::track));
}

TEST_F (PillTest, ClickTogglesTheAttachedParameterAsOneGesture)
{
    auto* delta = processor.apvts.getParameter ("delta");
    ASSERT_NE (delta, nullptr);

    velin::PillToggleButton button ("DELTA", palette::indigo, palette::bg);
    button.setBounds (0, 0, 74, 24);
    button.setVisible (true);
    juce::ButtonParameterAttachment attachment (*delta, button, nullptr);

    ParameterLog log;
    delta->addListener (&log);

    // Button keeps its mouse handlers protected; a Component reference reaches them.
    const auto click = [&button]
    {
        juce::Component& asComponent = button;
        asComponent.mouseDown (mouseEvent (button, { 37.0f, 12.0f }, leftButton));
        asComponent.mouseUp (mouseEvent (button, { 37.0f, 12.0f }, leftButton));
    };

    click();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (delta->getValue(), 1.0f);
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 1", "end" }));

    log.events.clear();
    click();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (delta->getValue(), 0.0f);
    EXPECT_EQ (log.events, (std::vector<juce::String> { "begin", "value 0", "end" }));

    delta->removeListener (&log);
}

//==============================================================================
class LookaheadBarTest : public PillTest
{
protected:
    void SetUp() override
    {
        lookahead = processor.apvts.getParameter ("lookahead");
        ASSERT_NE (lookahead, nullptr);
    }

    void TearDown() override
    {
        lookahead->removeListener (&log);
    }

    std::unique_ptr<velin::LookaheadPillBar> makeBar()
    {
        auto bar = std::make_unique<velin::LookaheadPillBar> (*lookahead);
        bar->setSize (juce::roundToInt (bar->getNaturalWidth()), 24);
        return bar;
    }

    void setFromHost (int index)
    {
        lookahead->setValueNotifyingHost (lookahead->convertTo0to1 ((float) index));
    }

    static void press (velin::LookaheadPillBar& bar, juce::Point<float> p, juce::ModifierKeys mods = leftButton)
    {
        bar.mouseDown (mouseEvent (bar, p, mods));
        bar.mouseUp (mouseEvent (bar, p, {}));
    }

    juce::RangedAudioParameter* lookahead = nullptr;
    ParameterLog log;
};

TEST_F (LookaheadBarTest, AreasFollowTheCaptionWidths)
{
    auto bar = makeBar();
    const auto captionWidth = lineWidth (velin::ui (13.0f), "LOOKAHEAD");
    const auto unitWidth = lineWidth (velin::ui (12.0f), "ms");

    ASSERT_GT (captionWidth, 40.0f);
    EXPECT_FLOAT_EQ (bar->getNaturalWidth(), captionWidth + unitWidth + 156.0f);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (bar->getPillArea (i), (juce::Rectangle<float> (captionWidth + 8.0f + 36.0f * (float) i, 0.0f, 34.0f, 24.0f)));

    // Laid out once: the component's size does not move them.
    const auto before = bar->getPillArea (2);
    bar->setSize (400, 40);
    EXPECT_EQ (bar->getPillArea (2), before);
}

TEST_F (LookaheadBarTest, EachPillSetsItsChoiceAsOneGesture)
{
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        setFromHost ((i + 1) % 4);
        auto bar = makeBar();
        lookahead->addListener (&log);
        log.events.clear();

        press (*bar, bar->getPillArea (i).getCentre());

        EXPECT_EQ (choiceOf (*lookahead), i);
        EXPECT_EQ (bar->getSelectedIndex(), i);
        ASSERT_EQ (log.events.size(), 3u);
        EXPECT_EQ (log.events.front(), "begin");
        EXPECT_EQ (log.events.back(), "end");
        lookahead->removeListener (&log);
    }
}

TEST_F (LookaheadBarTest, ClicksThatSelectNothingNewSendNothing)
{
    setFromHost (1);
    auto bar = makeBar();
    lookahead->addListener (&log);

    const auto pill1 = bar->getPillArea (1);
    const auto pill2 = bar->getPillArea (2);

    struct Case { const char* what; juce::Point<float> at; juce::ModifierKeys mods; };
    const Case cases[] = {
        { "the selected pill", pill1.getCentre(), leftButton },
        { "the caption", { 10.0f, 12.0f }, leftButton },
        { "the unit", { bar->getNaturalWidth() - 3.0f, 12.0f }, leftButton },
        { "the gap after a pill", { pill1.getRight() + 1.0f, 12.0f }, leftButton },
        { "a pill's right edge", { pill1.getRight(), 12.0f }, leftButton },
        { "another pill, right button", pill2.getCentre(), rightButton },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        press (*bar, c.at, c.mods);
        EXPECT_EQ (bar->getSelectedIndex(), 1);
    }

    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (choiceOf (*lookahead), 1);
}

TEST_F (LookaheadBarTest, FollowsTheHost)
{
    auto bar = makeBar();
    EXPECT_EQ (bar->getSelectedIndex(), 0);

    setFromHost (3);
    EXPECT_EQ (bar->getSelectedIndex(), 3);

    setFromHost (3);
    setFromHost (0);
    EXPECT_EQ (bar->getSelectedIndex(), 0);
}

TEST_F (LookaheadBarTest, OpensOnTheCurrentChoice)
{
    setFromHost (2);
    EXPECT_EQ (makeBar()->getSelectedIndex(), 2);
}

// A parameter that is not snapped to whole choices: values round to the
// nearest pill and stay within the four.
TEST (LookaheadBarValues, RoundToTheNearestChoice)
{
    ScopedTypefaceCache typefaceCache;
    juce::AudioParameterFloat value (juce::ParameterID { "lookahead", 1 }, "Lookahead",
                                     juce::NormalisableRange<float> (-2.0f, 6.0f), 0.0f);
    velin::LookaheadPillBar bar (value);

    struct Case { float value; int choice; };
    for (const auto c : { Case { 2.4f, 2 }, Case { 1.6f, 2 }, Case { 0.4f, 0 }, Case { 1.4f, 1 },
                          Case { 2.6f, 3 }, Case { 6.0f, 3 }, Case { -2.0f, 0 } })
    {
        SCOPED_TRACE (c.value);
        value.setValueNotifyingHost (value.convertTo0to1 (c.value));
        EXPECT_EQ (bar.getSelectedIndex(), c.choice);
    }

    value.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (bar.getSelectedIndex(), 0);
}

TEST_F (LookaheadBarTest, HoverFollowsThePointerAndClearsInTheGaps)
{
    auto bar = makeBar();
    const auto pill1 = bar->getPillArea (1);
    const auto pill2 = bar->getPillArea (2);

    struct Step { const char* what; juce::Point<float> at; int hovered; };
    const Step steps[] = {
        { "caption", { 5.0f, 12.0f }, -1 },
        { "pill 1", pill1.getCentre(), 1 },
        { "pill 1's top-left corner", pill1.getTopLeft(), 1 },
        { "gap after pill 1", { pill1.getRight() + 0.5f, 12.0f }, -1 },
        { "pill 2's left edge", { pill2.getX(), 12.0f }, 2 },
        { "below the pills", { pill2.getCentreX(), 24.0f }, -1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        bar->mouseMove (mouseEvent (*bar, step.at, {}));
        EXPECT_EQ (bar->getHoveredIndex(), step.hovered);
    }

    bar->mouseMove (mouseEvent (*bar, pill1.getCentre(), {}));
    bar->mouseExit (mouseEvent (*bar, { -5.0f, 12.0f }, {}));
    EXPECT_EQ (bar->getHoveredIndex(), -1);
}

TEST_F (LookaheadBarTest, PillColoursShowSelectionAndHover)
{
    setFromHost (1);
    auto bar = makeBar();

    const auto fillAt = [&bar] (const juce::Image& image, int pill)
    {
        const auto area = bar->getPillArea (pill);
        return image.getPixelAt (juce::roundToInt (area.getCentreX()), 5);
    };

    // Nothing hovered: only the selected pill is yellow.
    auto image = render (*bar);
    EXPECT_TRUE (near (fillAt (image, 0), palette::bg));
    EXPECT_TRUE (near (fillAt (image, 1), palette::yellow));
    EXPECT_TRUE (near (fillAt (image, 2), palette::bg));
    EXPECT_TRUE (near (fillAt (image, 3), palette::bg));

    bar->mouseMove (mouseEvent (*bar, bar->getPillArea (3).getCentre(), {}));
    image = render (*bar);
    EXPECT_TRUE (near (fillAt (image, 1), palette::yellow));
    EXPECT_TRUE (near (fillAt (image, 3), palette::track));

    bar->mouseMove (mouseEvent (*bar, bar->getPillArea (1).getCentre(), {}));
    image = render (*bar);
    EXPECT_TRUE (near (fillAt (image, 1), palette::yellow.darker (0.08f)));
    EXPECT_FALSE (near (fillAt (image, 1), palette::yellow));
    EXPECT_TRUE (near (fillAt (image, 3), palette::bg));
}

TEST_F (LookaheadBarTest, CaptionsInkAndUnitGrey)
{
    auto bar = makeBar();
    const auto image = render (*bar);
    const auto pill0 = bar->getPillArea (0).toNearestInt();
    const auto width = bar->getWidth();

    EXPECT_TRUE (anyPixelIn (image, { 0, 4, pill0.getX() - 8, 16 }, palette::ink, 24));
    EXPECT_TRUE (anyPixelIn (image, pill0.reduced (4, 5), palette::ink, 24));

    const juce::Rectangle<int> unit { juce::roundToInt (bar->getPillArea (3).getRight()) + 2, 4, 0, 16 };
    const auto unitArea = unit.withRight (width);
    EXPECT_TRUE (anyPixelIn (image, unitArea, palette::grayMid, 12));
    EXPECT_FALSE (anyPixelIn (image, unitArea, palette::ink, 24));
}
} // namespace
