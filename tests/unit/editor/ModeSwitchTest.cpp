// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/ModeSwitch.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "editor/VelinLookAndFeel.h"

#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace palette = velin::palette;

namespace
{
using widgettesting::mouseEvent;
using widgettesting::ParameterLog;

testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return widgettesting::colourNear (actual, expected, tolerance);
}

using widgettesting::leftButton;
using widgettesting::rightButton;

// For text, whose exact pixels depend on the font: one matching pixel anywhere in the area is
// enough.
bool anyPixelIn (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    return widgettesting::anyPixelNear (image, area, colour, tolerance);
}

// The editor's size for the sign; cx = 46.
constexpr int kWidth = 92;
constexpr int kHeight = 64;
constexpr float kCx = kWidth / 2.0f;

// Ticks of the swing timer until it stops, at most a second's worth.
int ticksUntilRest (velin::ModeSwitch& sign)
{
    // The callback is called by hand, so swing time advances by ticks and not by the clock. The
    // limit of 30 keeps a sign that never stops from hanging the test; the count then comes back
    // as 30 and fails the comparison.
    int ticks = 0;

    while (sign.isTimerRunning() && ticks < 30)
    {
        sign.timerCallback();
        ++ticks;
    }

    return ticks;
}

class ModeSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mode = processor.apvts.getParameter ("mode");
        ASSERT_NE (mode, nullptr);
    }

    void TearDown() override
    {
        // The log is declared after the processor and is destroyed before it, so it must be
        // detached while both exist. Removing a listener that was never added, or is already gone,
        // does nothing.
        mode->removeListener (&log);
    }

    // Takes a mode index and converts it, because the parameter expects a value from 0 to 1. Tests
    // read the sign straight afterwards, so the change has to reach it within this call.
    void setModeFromHost (int index)
    {
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) index));
    }

    // The sign picks up the parameter's mode as it is built. Set the mode before this call for a
    // sign at rest, or after it for one that swings.
    std::unique_ptr<velin::ModeSwitch> makeSwitch()
    {
        auto sign = std::make_unique<velin::ModeSwitch> (*mode);
        sign->setBounds (0, 0, kWidth, kHeight);
        return sign;
    }

    void click (velin::ModeSwitch& sign, juce::Point<float> down, juce::Point<float> up,
                juce::ModifierKeys mods = leftButton)
    {
        sign.mouseDown (mouseEvent (sign, down, mods));
        // The release carries no button flags, as after a real click, so the sign has to remember
        // from the press which button it was.
        sign.mouseUp (mouseEvent (sign, up, juce::ModifierKeys()));
    }

    static juce::Image render (velin::ModeSwitch& sign)
    {
        juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
        juce::Graphics g (image);
        g.fillAll (palette::bg);
        sign.paintEntireComponent (g, true);
        return image;
    }

    ScopedTypefaceCache typefaceCache;
    VelinGateAudioProcessor processor;
    juce::RangedAudioParameter* mode = nullptr;
    ParameterLog log;
};

TEST_F (ModeSwitchTest, EachClickMovesToTheNextModeAsOneGesture)
{
    // The last row wraps round from the third mode to the first.
    struct Case { int from, to; };
    for (const auto c : { Case { 0, 1 }, Case { 1, 2 }, Case { 2, 0 } })
    {
        SCOPED_TRACE (c.from);
        setModeFromHost (c.from);
        auto sign = makeSwitch();
        // The log is attached only after the host has set the starting mode, so that change isn't
        // recorded. It is detached at the end of the row for the same reason, and cleared because
        // all rows share it.
        mode->addListener (&log);
        log.events.clear();

        // Press and release are far apart but both inside the 92 x 64 sign, which is all that a
        // click needs.
        click (*sign, { kCx, 40.0f }, { 5.0f, 60.0f });

        EXPECT_EQ (juce::roundToInt (mode->convertFrom0to1 (mode->getValue())), c.to);
        EXPECT_EQ (sign->getModeIndex(), c.to);
        ASSERT_EQ (log.events.size(), 3u);
        EXPECT_EQ (log.events[0], "begin");
        EXPECT_TRUE (log.events[1].startsWith ("value"));
        EXPECT_EQ (log.events[2], "end");
        mode->removeListener (&log);
    }
}

TEST_F (ModeSwitchTest, ThreeClicksComeBackToGate)
{
    auto sign = makeSwitch();
    std::vector<int> seen;

    for (int i = 0; i < 3; ++i)
    {
        // No ticks run between the clicks, so the second and third arrive while the sign is still
        // swinging and must count all the same.
        click (*sign, { 10.0f, 10.0f }, { 80.0f, 50.0f });
        seen.push_back (sign->getModeIndex());
    }

    EXPECT_EQ (seen, (std::vector<int> { 1, 2, 0 }));
}

TEST_F (ModeSwitchTest, ReleasingOutsideOrPressingAnotherButtonChangesNothing)
{
    auto sign = makeSwitch();
    mode->addListener (&log);

    struct Case { const char* what; juce::Point<float> up; juce::ModifierKeys mods; };
    // x = 92 is the first position outside a sign 92 wide, so the first row tests the edge itself.
    // The right-button row is released inside, which leaves the button as the only reason to
    // ignore it.
    const Case cases[] = {
        { "released right of it", { (float) kWidth, 30.0f }, leftButton },
        { "released below it", { 30.0f, (float) kHeight + 3.0f }, leftButton },
        { "released left of it", { -1.0f, 30.0f }, leftButton },
        { "right button", { 30.0f, 30.0f }, rightButton },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        click (*sign, { 30.0f, 30.0f }, c.up, c.mods);
        EXPECT_EQ (sign->getModeIndex(), 0);
    }

    // A release without a press of its own (the press was cancelled) does not count either.
    sign->mouseUp (mouseEvent (*sign, { 30.0f, 30.0f }, {}));

    // Checked once for all the attempts: not even an empty gesture may have reached the parameter.
    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (mode->getValue(), 0.0f);
}

TEST_F (ModeSwitchTest, OpensShowingTheCurrentModeAtRest)
{
    // Set before the sign exists, so this is its starting mode and not a change to swing for.
    setModeFromHost (2);
    auto sign = makeSwitch();

    EXPECT_EQ (sign->getModeIndex(), 2);
    EXPECT_FALSE (sign->isTimerRunning());
    EXPECT_EQ (sign->getSwingAngle(), 0.0f);
}

TEST_F (ModeSwitchTest, FollowsTheHostAndSwingsOnEveryChange)
{
    auto sign = makeSwitch();

    setModeFromHost (1);
    EXPECT_EQ (sign->getModeIndex(), 1);
    EXPECT_TRUE (sign->isTimerRunning());
    // 33 ms gives about 30 ticks a second, in line with the 1/30 s that each tick adds to the
    // swing time.
    EXPECT_EQ (sign->getTimerInterval(), 33);

    // The first swing must end here. Otherwise the timer would still be running from it, and the
    // last check would say nothing about the second change.
    ticksUntilRest (*sign);
    setModeFromHost (2);
    EXPECT_EQ (sign->getModeIndex(), 2);
    EXPECT_TRUE (sign->isTimerRunning());
}

TEST_F (ModeSwitchTest, TheSameModeAgainDoesNotSwing)
{
    setModeFromHost (1);
    auto sign = makeSwitch();

    setModeFromHost (1);
    EXPECT_FALSE (sign->isTimerRunning());
}

TEST_F (ModeSwitchTest, SwingDecaysAndComesToRestAfterSeventeenTicks)
{
    auto sign = makeSwitch();
    setModeFromHost (1);

    float largest = 0.0f;
    bool swungBothWays = false;
    float previous = 0.0f;

    for (int tick = 1; tick <= 16; ++tick)
    {
        sign->timerCallback();
        const auto t = tick / 30.0;
        // A sine under a decaying envelope. 0.13962634 rad is 8 degrees and 18.8496 is 6 pi, so
        // the sign swings three times a second. At tick 2, t = 0.0667: 0.659 * 0.1396 * 0.951 =
        // 0.0875, the largest value at any tick and the reason for the bounds 0.08 and 0.1396
        // below.
        const auto expected = std::exp (-t / 0.16) * 0.13962634 * std::sin (18.84955592153876 * t);

        EXPECT_NEAR (sign->getSwingAngle(), expected, 1.0e-6) << "tick " << tick;
        EXPECT_TRUE (sign->isTimerRunning()) << "tick " << tick;

        largest = juce::jmax (largest, std::abs (sign->getSwingAngle()));
        // Looks for a step from positive to negative. The sine crosses zero at t = 1/6 s, which is
        // tick 5, so the step shows up around there.
        swungBothWays = swungBothWays || (previous > 0.0f && sign->getSwingAngle() < 0.0f);
        previous = sign->getSwingAngle();
    }

    EXPECT_LT (largest, 0.13962634f);
    EXPECT_GT (largest, 0.08f);
    EXPECT_TRUE (swungBothWays);

    // Tick 16 is at 0.533 s and tick 17 at 0.567 s, so this is the first one past the 0.55 s that
    // a swing lasts. The angle must then be exactly zero, with no remainder of the decay left in
    // the resting sign.
    sign->timerCallback();
    EXPECT_FALSE (sign->isTimerRunning());
    EXPECT_EQ (sign->getSwingAngle(), 0.0f);
}

TEST_F (ModeSwitchTest, ASecondChangeRestartsTheSwing)
{
    auto sign = makeSwitch();
    setModeFromHost (1);

    for (int tick = 0; tick < 6; ++tick) // 0.2 s
        sign->timerCallback();

    setModeFromHost (2);
    EXPECT_EQ (sign->getSwingTime(), 0.0);
    EXPECT_EQ (sign->getSwingAngle(), 0.0f);

    // 0.55 s after the last change, not after the first.
    EXPECT_EQ (ticksUntilRest (*sign), 17);
}

TEST_F (ModeSwitchTest, SignShowsTheModesColours)
{
    struct Case { int index; juce::Colour fill, text; };
    const Case cases[] = {
        { 0, palette::yellow, palette::ink },
        { 1, palette::indigo, palette::bg },
        { 2, palette::mint, palette::ink },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        setModeFromHost (c.index);
        auto sign = makeSwitch();
        const auto image = render (*sign);

        // Inside the sign, clear of the caption, on both sides.
        EXPECT_TRUE (near (image.getPixelAt ((int) kCx - 28, 40), c.fill));
        // The right-hand probe is 4 pixels higher than the left-hand one because the resting sign
        // is tilted, with its right end up.
        EXPECT_TRUE (near (image.getPixelAt ((int) kCx + 28, 36), c.fill));
        EXPECT_TRUE (anyPixelIn (image, { (int) kCx - 15, 32, 30, 14 }, c.text, 24));

        // The pin, and paper above the sign away from the cords.
        EXPECT_TRUE (near (image.getPixelAt ((int) kCx, 8), palette::ink));
        EXPECT_TRUE (near (image.getPixelAt (4, 4), palette::bg));
    }
}

TEST_F (ModeSwitchTest, HangsTiltedAndTurnsWithTheSwing)
{
    auto sign = makeSwitch();

    // At rest the sign hangs turned anticlockwise: its left end is lower.
    auto image = render (*sign);
    // The two probes mirror each other about the centre at the same height. Whichever of them
    // meets the sign's ink edge tells which end hangs lower.
    EXPECT_TRUE (near (image.getPixelAt ((int) kCx - 25, 55), palette::ink, 40));
    EXPECT_TRUE (near (image.getPixelAt ((int) kCx + 25, 55), palette::bg));

    // Two ticks into a swing it has turned clockwise past level.
    setModeFromHost (1);
    sign->timerCallback();
    sign->timerCallback();
    // Two ticks bring the swing to about 0.0875 rad, its largest value at any tick, so the tilt is
    // judged where it is clearest.
    ASSERT_GT (sign->getSwingAngle(), 0.08f);

    image = render (*sign);
    EXPECT_TRUE (near (image.getPixelAt ((int) kCx + 25, 55), palette::ink, 40));
    EXPECT_TRUE (near (image.getPixelAt ((int) kCx - 25, 55), palette::bg));
}

// A parameter that is not snapped to whole modes: values round to the nearest
// mode and stay within the three; one that is not a number reads as GATE.
TEST (ModeSwitchValues, RoundClampAndRepairNonNumbers)
{
    ScopedTypefaceCache typefaceCache;
    // The range reaches past both ends of the modes and has no step, so fractions and values out
    // of range get through to the sign. 1.4 is sent as (1.4 + 1) / 5 = 0.48 and has to come back
    // as mode 1.
    juce::AudioParameterFloat value (juce::ParameterID { "mode", 1 }, "Mode",
                                     juce::NormalisableRange<float> (-1.0f, 4.0f), 1.0f);
    velin::ModeSwitch sign (value);
    ASSERT_EQ (sign.getModeIndex(), 1);

    struct Case { float value; int index; };
    for (const auto c : { Case { 1.4f, 1 }, Case { 1.6f, 2 }, Case { 4.0f, 2 }, Case { 0.4f, 0 }, Case { -1.0f, 0 } })
    {
        SCOPED_TRACE (c.value);
        value.setValueNotifyingHost (value.convertTo0to1 (c.value));
        EXPECT_EQ (sign.getModeIndex(), c.index);
    }

    // The table leaves the sign at mode 0, the very result expected for a NaN. Moving to 2 first
    // makes the return to 0 visible.
    value.setValueNotifyingHost (value.convertTo0to1 (2.0f));
    value.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (sign.getModeIndex(), 0);
    EXPECT_TRUE (sign.isTimerRunning());
}
} // namespace
