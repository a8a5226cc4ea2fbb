// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/InkMeter.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace palette = velin::palette;

namespace
{
// The default tolerance suits flat fills. Thin antialiased lines are checked with 25 or 40, and
// the search for any drawing at all uses 0.
testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return widgettesting::colourNear (actual, expected, tolerance);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The meters' size in the editor, and the scale that size gives:
// bulb radius 10 centred at y 289, tube half-width 6, scale from y 281 up to y 10.
constexpr int kWidth = 34;
constexpr int kHeight = 315;
constexpr float kCx = 17.0f;
constexpr float kScaleBottom = 281.0f;
constexpr float kScaleTop = 10.0f;
constexpr float kBulbCentre = 289.0f;

// Maps a fraction of the scale to a y coordinate, which grows downwards: 0 gives 281, 0.5 gives
// 145.5 and 1 gives 10.
float yForFraction (float f) { return kScaleBottom - f * (kScaleBottom - kScaleTop); }

juce::Image render (juce::Component& c)
{
    // No background is filled here, unlike for a transparent widget: the meter is opaque and must
    // cover every pixel itself.
    juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

juce::Colour pixel (const juce::Image& image, float x, float y)
{
    // Picks the pixel that contains the point, so y 145.5 reads row 145.
    return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
}

// Builds an event to hand directly to the mouse handlers, so no window is needed. Only y varies,
// since x stays on the tube's centre line, and the press position equals the current one.
juce::MouseEvent mouseAt (juce::Component& c, float y, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> pos { kCx, y };
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, pos, now, 1, false };
}

const juce::ModifierKeys kLeft { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys kRight { juce::ModifierKeys::rightButtonModifier };

// Records what a host would see of the parameter: gestures and value changes.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    // The values are dropped and only the kind of call is kept, so a whole drag can be compared as
    // one string such as "bvve", order included.
    void parameterValueChanged (int, float) override { events += 'v'; }
    void parameterGestureChanged (int, bool starting) override { events += starting ? 'b' : 'e'; }

    std::string events;
};

class InkMeterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        thresholdParam = processor.apvts.getParameter ("threshold");
        ASSERT_NE (thresholdParam, nullptr);
        thresholdParam->addListener (&log);
    }

    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp failed, hence the null check. The
        // listener must be removed here because log is destroyed before the processor, whose
        // parameter would otherwise keep a dangling pointer.
        if (thresholdParam != nullptr)
            thresholdParam->removeListener (&log);
    }

    std::unique_ptr<velin::InkMeter> makeInMeter()
    {
        // The meter keeps reading this level after construction, so a test changes level and then
        // ticks. Passing the parameter is what gives the meter its marker and makes it draggable.
        auto meter = std::make_unique<velin::InkMeter> (level, -60.0f, 0.0f, "IN", palette::red, thresholdParam);
        meter->setSize (kWidth, kHeight);
        return meter;
    }

    std::unique_ptr<velin::InkMeter> makeGrMeter()
    {
        // With a null parameter the meter has no marker and takes no drags. Its scale runs from 0
        // to 40, so level 0 is an empty tube.
        auto meter = std::make_unique<velin::InkMeter> (level, 0.0f, 40.0f, "GR", palette::indigo, nullptr);
        meter->setSize (kWidth, kHeight);
        return meter;
    }

    void setThreshold (float db)
    {
        // This also reaches the log as a 'v', so tests that compare events clear the log after
        // setting their starting value.
        thresholdParam->setValueNotifyingHost (thresholdParam->convertTo0to1 (db));
    }

    float thresholdDb() const { return thresholdParam->convertFrom0to1 (thresholdParam->getValue()); }

    // Calls the timer's callback directly, so time in these tests is counted in ticks and does not
    // depend on a running message loop.
    static void tick (velin::InkMeter& meter, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            meter.timerCallback();
    }

    // The processor comes first and so outlives the other members. Meters are locals of the test
    // bodies and are gone before the level and the parameter they use.
    VelinGateAudioProcessor processor;
    juce::RangedAudioParameter* thresholdParam = nullptr;
    std::atomic<float> level { -120.0f };
    HostLog log;
};

TEST_F (InkMeterTest, LevelFillsTheTubeUpToItsHeightOnTheScale)
{
    struct Case { float minimum, maximum, level, fraction; };
    // The fraction is (level - minimum) / (maximum - minimum), for example (-12 + 60) / 60 = 0.8
    // and 10 / 40 = 0.25.
    const Case cases[] = {
        { -60.0f, 0.0f, -30.0f, 0.5f },
        { -60.0f, 0.0f, -12.0f, 0.8f },
        { -60.0f, 0.0f, -54.0f, 0.1f },
        { -60.0f, 0.0f, 6.0f, 1.0f },   // above the scale: full
        { 0.0f, 40.0f, 10.0f, 0.25f },
        { 0.0f, 40.0f, 30.0f, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minimum) + ".." + juce::String (c.maximum) + " at " + juce::String (c.level));
        level = c.level;
        // Without a parameter there is no marker line that could cross the sampled pixels in the
        // same red.
        velin::InkMeter meter (level, c.minimum, c.maximum, "M", palette::red, nullptr);
        meter.setSize (kWidth, kHeight);
        tick (meter);

        const auto image = render (meter);
        // At fraction 0.8 the fill ends at y 64.2, so the samples lie at 67.2 and 61.2. The margin
        // of 3 pixels keeps them off the blended edge.
        const auto top = yForFraction (c.fraction);

        EXPECT_TRUE (near (pixel (image, kCx, top + 3.0f), palette::red));
        EXPECT_TRUE (near (pixel (image, kCx, kScaleBottom - 6.0f), palette::red));

        // A full tube has no empty part to sample, as 3 pixels above its top is already past the
        // scale.
        if (c.fraction < 1.0f)
        {
            EXPECT_TRUE (near (pixel (image, kCx, top - 3.0f), palette::track));
        }
    }
}

TEST_F (InkMeterTest, NoReductionShowsAnEmptyTubeAndAFilledBulb)
{
    level = 0.0f;
    auto meter = makeGrMeter();
    tick (*meter, 3);

    const auto image = render (*meter);

    // Samples the top, the middle and the part just above the bulb, so a fill of even a few pixels
    // is noticed.
    for (const auto y : { kScaleTop + 2.0f, 150.0f, kScaleBottom - 6.0f })
        EXPECT_TRUE (near (pixel (image, kCx, y), palette::track)) << "y " << y;

    // The bulb keeps its colour at the minimum level; only the tube shows the reading.
    EXPECT_TRUE (near (pixel (image, kCx, kBulbCentre), palette::indigo));
    // The bulb's outline and the tube walls are ink.
    EXPECT_TRUE (near (pixel (image, kCx, kBulbCentre + 10.0f), palette::ink, 40));
    EXPECT_TRUE (near (pixel (image, kCx - 6.0f, 150.0f), palette::ink, 40));
}

TEST_F (InkMeterTest, DrawsFourTicksAndTheCaptionBelowTheBulb)
{
    auto meter = makeGrMeter();
    const auto image = render (*meter);

    // The ticks stand right of the tube, whose wall is at x 23, at every fifth of the scale. That
    // is every 8 units on this 0 to 40 meter.
    for (const auto k : { 0.2f, 0.4f, 0.6f, 0.8f })
        EXPECT_TRUE (near (pixel (image, 27.0f, yForFraction (k)), palette::ink, 40)) << "tick " << k;

    // Halfway between the ticks at 0.4 and 0.6 there must be plain background, which rules out a
    // continuous line at x 27.
    EXPECT_TRUE (near (pixel (image, 27.0f, yForFraction (0.5f)), palette::bg));

    // The bulb ends at y 299, so dark pixels in these rows belong to the caption. Counting them
    // avoids depending on the exact glyph shapes of a font.
    int darkCaptionPixels = 0;
    for (int y = 301; y < 314; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                ++darkCaptionPixels;

    EXPECT_GT (darkCaptionPixels, 10);
}

TEST_F (InkMeterTest, RisesAtOnceAndFallsOneDbPerTick)
{
    level = -60.0f;
    auto meter = makeInMeter();
    tick (*meter);
    EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -60.0f);

    level = -6.0f;
    tick (*meter);
    EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -6.0f);

    // The target is 54 dB lower, yet ten ticks only bring the reading from -6 to -16.
    level = -60.0f;
    for (int i = 1; i <= 10; ++i)
    {
        tick (*meter);
        EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -6.0f - (float) i);
    }

    // The fall stops at the level, and a rise mid-fall is shown at once.
    level = -17.5f;
    // From -16 the first tick gives -17 and the second stops at -17.5 instead of passing it to
    // -18.
    tick (*meter, 2);
    EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -17.5f);

    level = -3.0f;
    tick (*meter);
    EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -3.0f);
}

TEST_F (InkMeterTest, PeakHoldsForOnePointTwoSecondsThenFallsSlowerThanTheLevel)
{
    level = 0.0f;
    auto meter = makeInMeter();
    tick (*meter);
    EXPECT_FLOAT_EQ (meter->getPeakLevel(), 0.0f);

    level = -60.0f;
    // 36 ticks for 1.2 seconds means 30 ticks a second. The displayed level falls to -36
    // meanwhile, while the peak must not move.
    for (int i = 1; i <= 36; ++i)
    {
        tick (*meter);
        ASSERT_FLOAT_EQ (meter->getPeakLevel(), 0.0f) << "tick " << i;
    }

    // The fall starts on the 37th tick, at two thirds of a dB per tick or 20 dB a second. After 20
    // ticks the peak is near -13.3 while the level is at -56.
    for (int i = 1; i <= 20; ++i)
    {
        tick (*meter);
        EXPECT_NEAR (meter->getPeakLevel(), -0.6666667f * (float) i, 1.0e-3f) << "tick " << i;
    }

    // It never falls below the displayed level, and lands on it.
    tick (*meter, 100);
    EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -60.0f);
    EXPECT_FLOAT_EQ (meter->getPeakLevel(), -60.0f);
}

TEST_F (InkMeterTest, PeakLineIsDrawnWhereThePeakIs)
{
    level = -10.0f;
    // No parameter is passed, so the only line across the tube is the peak's.
    velin::InkMeter in (level, -60.0f, 0.0f, "IN", palette::red, nullptr);
    in.setSize (kWidth, kHeight);
    tick (in);

    // 20 ticks lower the level from -10 to -30 but stay within the hold of 36, so the peak is
    // still at -10, well clear of the fill.
    level = -60.0f;
    tick (in, 20);
    ASSERT_FLOAT_EQ (in.getPeakLevel(), -10.0f);
    ASSERT_FLOAT_EQ (in.getDisplayedLevel(), -30.0f);

    const auto image = render (in);
    const auto peakY = yForFraction (50.0f / 60.0f);
    // The line is translucent ink, and the tube behind it is empty at this height, so the expected
    // colour is ink blended over the track.
    const auto line = palette::track.overlaidWith (palette::ink.withAlpha ((juce::uint8) 0x8c));

    EXPECT_TRUE (near (pixel (image, kCx, peakY), line, 25));
    EXPECT_TRUE (near (pixel (image, kCx, peakY - 4.0f), palette::track));
    EXPECT_TRUE (near (pixel (image, kCx, peakY + 4.0f), palette::track));
}

TEST_F (InkMeterTest, NonFiniteLevelsReadAsTheMinimum)
{
    // Positive infinity is included on purpose: it must read as the minimum too, not as a full
    // scale.
    for (const auto bad : { kNaN, kInf, -kInf })
    {
        SCOPED_TRACE (bad);
        level = -60.0f;
        auto meter = makeInMeter();
        level = bad;
        tick (*meter);
        EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -60.0f);
        EXPECT_FLOAT_EQ (meter->getPeakLevel(), -60.0f);

        // After a real level it reads as a drop, not a jump.
        level = -20.0f;
        tick (*meter);
        level = bad;
        tick (*meter);
        EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), -21.0f);
        EXPECT_TRUE (std::isfinite (meter->getPeakLevel()));
    }
}

TEST_F (InkMeterTest, MarkerStartsAtTheParameterAndFollowsIt)
{
    // Set before the meter exists, so the first check shows that the constructor takes over the
    // current value.
    setThreshold (-30.0f);
    auto meter = makeInMeter();
    EXPECT_FLOAT_EQ (meter->getThreshold(), -30.0f);

    auto image = render (*meter);
    // Pointer triangle left of the tube, and the marker line across the tube.
    EXPECT_TRUE (near (pixel (image, 5.0f, yForFraction (0.5f)), palette::red));
    // No tick has run and the level is below the scale, so red at this height can only come from
    // the marker.
    EXPECT_TRUE (near (pixel (image, kCx, yForFraction (0.5f)), palette::red));
    EXPECT_TRUE (near (pixel (image, 5.0f, yForFraction (0.5f) + 10.0f), palette::bg));

    setThreshold (-12.0f);
    // The change arrives through the parameter, not the timer, so no tick is needed.
    EXPECT_FLOAT_EQ (meter->getThreshold(), -12.0f);
    image = render (*meter);
    EXPECT_TRUE (near (pixel (image, 5.0f, yForFraction (0.8f)), palette::red));
    // The pointer's old place must be background again.
    EXPECT_TRUE (near (pixel (image, 5.0f, yForFraction (0.5f)), palette::bg));
}

TEST_F (InkMeterTest, ThresholdOutsideTheScaleSitsAtItsEnd)
{
    setThreshold (-80.0f);
    auto meter = makeInMeter();
    // The parameter accepts -80, but the marker is held to the meter's own range and is drawn at y
    // 281.
    EXPECT_FLOAT_EQ (meter->getThreshold(), -60.0f);
    EXPECT_TRUE (near (pixel (render (*meter), 5.0f, kScaleBottom), palette::red));
}

TEST_F (InkMeterTest, NonFiniteParameterValuesAreIgnored)
{
    setThreshold (-25.0f);
    auto meter = makeInMeter();

    // The marker keeps its last good value of -25, since NaN has no place on the scale.
    thresholdParam->setValueNotifyingHost (kNaN);
    EXPECT_FLOAT_EQ (meter->getThreshold(), -25.0f);
}

TEST_F (InkMeterTest, DragIsOneGestureThatSetsTheThreshold)
{
    setThreshold (-40.0f);
    auto meter = makeInMeter();
    // Drops the 'v' from the starting value, so the string checked at the end holds the drag
    // alone.
    log.events.clear();

    struct Step { float y; float expectedDb; };
    // A press anywhere jumps there; outside the meter the value stops at the
    // scale's ends, even though the parameter itself reaches -80 dB.
    const Step steps[] = {
        { yForFraction (0.5f), -30.0f },
        { yForFraction (0.75f), -15.0f },
        { -50.0f, 0.0f },
        { 500.0f, -60.0f },
        { yForFraction (0.25f), -45.0f },
    };

    meter->mouseDown (mouseAt (*meter, steps[0].y, kLeft));
    EXPECT_TRUE (meter->isDraggingThreshold());
    // One pixel is worth 60 / 271, or about 0.22 dB, so this tolerance still catches a position
    // that is one pixel off.
    EXPECT_NEAR (thresholdDb(), steps[0].expectedDb, 0.051f);

    for (size_t i = 1; i < std::size (steps); ++i)
    {
        meter->mouseDrag (mouseAt (*meter, steps[i].y, kLeft));
        EXPECT_NEAR (thresholdDb(), steps[i].expectedDb, 0.051f) << "step " << i;
        EXPECT_NEAR (meter->getThreshold(), steps[i].expectedDb, 0.051f) << "step " << i;
    }

    meter->mouseUp (mouseAt (*meter, steps[4].y, kLeft));
    EXPECT_FALSE (meter->isDraggingThreshold());
    // One begin, a value for the press and for each of the four drags, then one end. All five
    // steps differ from the value before them, which is why each adds a 'v'; the release at the
    // last position adds none.
    EXPECT_EQ (log.events, "bvvvvve");
}

TEST_F (InkMeterTest, DragToTheSameValueDoesNotTellTheHost)
{
    setThreshold (-30.0f);
    auto meter = makeInMeter();
    log.events.clear();

    // y 145.5 is exactly -30, the value already set, so neither the press nor the drag has a
    // change to send. The gesture is still opened and closed.
    meter->mouseDown (mouseAt (*meter, yForFraction (0.5f), kLeft));
    meter->mouseDrag (mouseAt (*meter, yForFraction (0.5f), kLeft));
    meter->mouseUp (mouseAt (*meter, yForFraction (0.5f), kLeft));

    EXPECT_EQ (log.events, "be");
}

TEST_F (InkMeterTest, RightButtonDoesNothing)
{
    setThreshold (-40.0f);
    auto meter = makeInMeter();
    log.events.clear();

    // Acting on this press would jump to 0 dB, far from the -40 checked below. The drag and
    // release that follow must also do nothing, as no gesture was begun.
    meter->mouseDown (mouseAt (*meter, kScaleTop, kRight));
    meter->mouseDrag (mouseAt (*meter, kScaleTop, kRight));
    meter->mouseUp (mouseAt (*meter, kScaleTop, kRight));

    EXPECT_FALSE (meter->isDraggingThreshold());
    EXPECT_EQ (log.events, "");
    EXPECT_NEAR (thresholdDb(), -40.0f, 1.0e-4f);
}

TEST_F (InkMeterTest, DestroyingTheMeterMidDragEndsTheGesture)
{
    auto meter = makeInMeter();
    log.events.clear();

    meter->mouseDown (mouseAt (*meter, yForFraction (0.5f), kLeft));
    // Destroys the meter between press and release. Its destructor has to send the end of the
    // gesture, or the host would be left with one that never closes.
    meter.reset();

    EXPECT_EQ (log.events, "bve");

    // The attachment is gone too: later parameter changes reach nothing.
    setThreshold (-10.0f);
}

TEST_F (InkMeterTest, WithoutParameterItIsReadOnly)
{
    level = -20.0f;
    auto meter = makeGrMeter();
    EXPECT_TRUE (meter->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // The cursor is what shows the user which meter can be dragged. This temporary meter is gone
    // again at the end of the statement.
    EXPECT_TRUE (makeInMeter()->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    // All three handlers must cope with the null parameter.
    meter->mouseDown (mouseAt (*meter, kScaleTop, kLeft));
    meter->mouseDrag (mouseAt (*meter, 100.0f, kLeft));
    meter->mouseUp (mouseAt (*meter, 100.0f, kLeft));
    EXPECT_FALSE (meter->isDraggingThreshold());
    EXPECT_EQ (log.events, "");

    // No marker anywhere left of the tube, above the bulb.
    const auto image = render (*meter);
    // The region stops short of the tube wall at x 11 and of the bulb, whose top is at y 279. The
    // scale ticks are on the other side, so only a marker could colour it.
    for (int y = 0; y < 276; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_TRUE (near (image.getPixelAt (x, y), palette::bg)) << x << ", " << y;
}

TEST_F (InkMeterTest, TooSmallMeterShowsOnlyItsBackgroundAndIgnoresPresses)
{
    level = 0.0f;

    // Bulb radius above 3 needs a width above 10; the bulb must end more
    // than 11 pixels below the top, which needs a height above 47.
    struct Size { int w, h; bool draws; };
    // The sizes come in pairs one pixel apart on each side of a limit: widths 10 and 11, then
    // heights 47 and 48.
    for (const auto size : { Size { 10, 315, false }, Size { 34, 47, false },
                             Size { 11, 315, true }, Size { 34, 48, true } })
    {
        SCOPED_TRACE (juce::String (size.w) + "x" + juce::String (size.h));
        auto meter = makeInMeter();
        meter->setSize (size.w, size.h);
        tick (*meter);
        log.events.clear();

        meter->mouseDown (mouseAt (*meter, 5.0f, kLeft));
        // Drawing and dragging share the same limit, so a meter that shows no scale cannot be used
        // to change the threshold.
        EXPECT_EQ (meter->isDraggingThreshold(), size.draws);
        meter->mouseUp (mouseAt (*meter, 5.0f, kLeft));
        EXPECT_EQ (log.events.empty(), ! size.draws);

        const auto image = render (*meter);
        // With tolerance 0 a single pixel that differs from the background counts as drawing.
        int inked = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! near (image.getPixelAt (x, y), palette::bg, 0))
                    ++inked;

        EXPECT_EQ (inked > 0, size.draws);
    }
}

TEST_F (InkMeterTest, IsOpaqueAndEmptySizesPaintNothing)
{
    auto meter = makeInMeter();
    EXPECT_TRUE (meter->isOpaque());

    meter->setSize (0, 0);
    // An image of the meter's own size would be empty, so paint is called on a separate 4 x 4 one.
    // Its clip is not limited to the meter, so even a plain background fill would show up.
    juce::Image image (juce::Image::RGB, 4, 4, true);
    juce::Graphics g (image);
    meter->paint (g);
    // The image was cleared to black on creation and must still be black.
    EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), juce::Colour (0xff000000u).getARGB());
}
} // namespace
