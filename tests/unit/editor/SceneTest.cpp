// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/DisplayScale.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"
#include "editor/scene/VelinSceneComponent.h"

#include "support/WidgetTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace
{
// Drives the scene one timer tick at a time and checks the way from the published gate openness
// through the smoothed value and the target frame to the frame on screen. Tests write to the
// shared meters or parameters, tick, then read the scene's getters or a rendered pixel. Time
// stands still unless a test moves it, and flat coloured frames replace the artwork, so one pixel
// tells which mode and frame were drawn. Other tests cover missing frames, display scale, wisps
// and, at the end, the real artwork.
testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return widgettesting::colourNear (actual, expected, tolerance);
}

constexpr int kSceneW = 560;
constexpr int kSceneH = 315;
constexpr int kFrameW = 1280;
constexpr int kFrameH = 720;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each test frame is one flat colour: red tells the mode, green the frame.
juce::Colour frameColour (int mode, int frame)
{
    // Channel values are 30, 120 or 210, so mode 2 with frame 1 gives (210, 120, 90). Steps of 90
    // are far beyond the comparison tolerance.
    return juce::Colour::fromRGB ((juce::uint8) (30 + 90 * mode), (juce::uint8) (30 + 90 * frame), 90);
}

// The scene with a clock of our own and flat frames instead of the artwork.
class TestScene : public velin::VelinSceneComponent
{
public:
    using Decoder = FrameDecoder;

    TestScene (const GateMeters* source, juce::RangedAudioParameter* range, juce::RangedAudioParameter* modeParameter,
               Decoder decoder)
        : VelinSceneComponent (source, range, modeParameter, std::move (decoder))
    {
    }

    // Replaces the real clock, so waiting times can be tested to the millisecond without sleeping.
    double currentTimeMs() const override { return nowMs; }

    double nowMs = 1000.0;
};

struct FlatFrames
{
    // Frames listed here decode to null.
    std::vector<std::pair<int, int>> missing;
    // Counts every call, including those for missing frames, so it shows both repeated decoding
    // and sets that were decoded too early.
    std::map<int, int> decodesPerMode;

    TestScene::Decoder decoder()
    {
        // The function keeps a pointer to this object, which therefore has to stay in place and
        // outlive the scenes that use it.
        return [this] (int m, int f)
        {
            ++decodesPerMode[m];

            for (const auto& gone : missing)
                if (gone == std::pair { m, f })
                    return juce::Image();

            juce::Image image (juce::Image::RGB, kFrameW, kFrameH, false);
            image.clear (image.getBounds(), frameColour (m, f));
            return image;
        };
    }
};

// With the 80 dB default range, the gate openness that puts the smoothed
// openness at v once it has settled.
float opennessFor (float v)
{
    // Inverts the scene's mapping, in which 24 dB of gain span the openness from 0 to 1. For v =
    // 0.5 the gain is -12 dB or 0.2512, and taking out the -80 dB floor leaves about 0.2511.
    const auto floorGain = std::pow (10.0f, -80.0f / 20.0f);
    const auto gain = std::pow (10.0f, 24.0f * (v - 1.0f) / 20.0f);
    return (gain - floorGain) / (1.0f - floorGain);
}

// Calls the timer's callback directly, so no message loop runs and the number of ticks is exact.
void tick (velin::VelinSceneComponent& scene, int times)
{
    for (int i = 0; i < times; ++i)
        scene.timerCallback();
}

juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Pixels in the area that differ from the flat frame colour.
int pixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (image.getPixelAt (x, y), colour, 1))
                ++count;

    return count;
}

// Scenes are made inside the test bodies, so they are destroyed before the processor, meters and
// frames they point to.
class SceneTest : public testing::Test
{
protected:
    void setParam (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // The setter expects a value from 0 to 1, so callers can pass plain decibels or a mode
        // index and have it converted here.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Setting the size already renders the scaled frames, before any tick. Missing frames and the
    // starting mode must therefore be set up before this call.
    std::unique_ptr<TestScene> makeScene (bool withParameters = true)
    {
        auto scene = std::make_unique<TestScene> (&meters,
                                                  withParameters ? processor.apvts.getParameter ("range") : nullptr,
                                                  withParameters ? processor.apvts.getParameter ("mode") : nullptr,
                                                  frames.decoder());
        scene->setSize (kSceneW, kSceneH);
        return scene;
    }

    VelinGateAudioProcessor processor;
    GateMeters meters;
    FlatFrames frames;
};
} // namespace

TEST_F (SceneTest, GainOfTheGatePicksTheFrame)
{
    struct Case
    {
        const char* name;
        int mode;
        // Ignored in mode 2, which takes the published range instead.
        float rangeDb;     // the "range" parameter
        float autoRangeDb; // published by the Auto analyser
        float openness;
        float expectedOpenness;
        int expectedFrame;
    };

    // A closed gate with a 12 dB range sits at -12 dB, half of the 24 dB span, hence 0.5 and the
    // middle frame. The Auto case leaves the parameter at 80 dB, so its 0.5 can come only from the
    // published range.
    const Case cases[] = {
        { "closed, 80 dB",               0, 80.0f, 50.0f, 0.0f,   0.0f, 0 },
        { "closed, 0 dB range",          0,  0.0f, 50.0f, 0.0f,   1.0f, 2 },
        { "closed, 12 dB: -12 dB",       0, 12.0f, 50.0f, 0.0f,   0.5f, 1 },
        { "fully open",                  1, 80.0f, 50.0f, 1.0f,   1.0f, 2 },
        { "openness above 1 is 1",       1, 80.0f, 50.0f, 7.0f,   1.0f, 2 },
        { "openness NaN is 0",           0, 80.0f, 50.0f, kNaN,   0.0f, 0 },
        { "openness infinite is 0",      0,  0.0f, 50.0f, kInf,   1.0f, 2 },
        { "Auto uses its own range",     2, 80.0f, 12.0f, 0.0f,   0.5f, 1 },
        { "Auto range NaN is 80 dB",     2,  0.0f, kNaN,  0.0f,   0.0f, 0 },
        { "Auto range above 80 is 80",   2,  0.0f, 200.0f, 0.0f,  0.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParam ("mode", (float) c.mode);
        setParam ("range", c.rangeDb);
        meters.autoRangeDb = c.autoRangeDb;
        meters.gateOpenness = c.openness;

        auto scene = makeScene();
        ASSERT_EQ (scene->getMode(), c.mode);
        // Each tick leaves 0.65 of the distance, so after 60 ticks the remainder is far below the
        // tolerance.
        tick (*scene, 60);

        EXPECT_NEAR (scene->getSmoothedOpenness(), c.expectedOpenness, 2.0e-3f);
        EXPECT_EQ (scene->getTargetFrame(), c.expectedFrame);
        EXPECT_EQ (scene->getShownFrame(), c.expectedFrame);
        // This point lies outside the area the wisps use, so only the frame's colour can be there.
        EXPECT_TRUE (near (render (*scene).getPixelAt (400, 250), frameColour (c.mode, c.expectedFrame)));
    }
}

TEST_F (SceneTest, FrameBordersHaveHysteresis)
{
    // Settled smoothed openness, and the frame it must give, walked up and
    // back down across every border.
    const std::pair<float, int> walk[] = {
        { 0.20f, 0 }, { 0.34f, 0 }, { 0.36f, 1 }, { 0.76f, 1 }, { 0.78f, 2 },
        { 0.74f, 2 }, { 0.72f, 1 }, { 0.32f, 1 }, { 0.30f, 0 },
        { 0.34f, 0 }, { 0.76f, 1 },
    };

    // One scene is kept for the whole walk because the answer depends on the frame before: 0.34
    // keeps frame 0 on the way up, while 0.32 keeps frame 1 on the way down.
    auto scene = makeScene();

    for (const auto& [level, frame] : walk)
    {
        SCOPED_TRACE (level);
        meters.gateOpenness = opennessFor (level);
        tick (*scene, 60);

        // Some levels lie only 0.02 apart on the two sides of a border, so the value must have
        // settled closely before the frame means anything.
        ASSERT_NEAR (scene->getSmoothedOpenness(), level, 1.0e-4f);
        EXPECT_EQ (scene->getTargetFrame(), frame);
        EXPECT_EQ (scene->getShownFrame(), frame);
    }
}

TEST_F (SceneTest, SmoothingMovesAThirdOfTheWayEachTick)
{
    auto scene = makeScene();
    meters.gateOpenness = 1.0f;

    float expected = 0.0f;

    for (int i = 0; i < 5; ++i)
    {
        scene->timerCallback();
        // Starting from 0 this gives 0.35, 0.5775, 0.725375 and so on, always the same share of
        // what is left.
        expected += (1.0f - expected) * 0.35f;
        EXPECT_FLOAT_EQ (scene->getSmoothedOpenness(), expected) << i;
    }
}

TEST_F (SceneTest, ShownFrameMovesOneStepAtMostEveryThirdTick)
{
    for (const auto& [from, to] : { std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 0.0f } })
    {
        SCOPED_TRACE (from);
        meters.gateOpenness = from;
        // A fresh scene for each direction, settled at its starting end, keeps the first run from
        // affecting the second.
        auto scene = makeScene();
        tick (*scene, 60);

        meters.gateOpenness = to;
        auto previous = scene->getShownFrame();
        // Far enough in the past that the first change may come on any tick.
        int lastChange = -100;
        std::vector<int> shown;

        for (int t = 0; t < 30; ++t)
        {
            scene->timerCallback();
            const auto now = scene->getShownFrame();

            if (now != previous)
            {
                EXPECT_EQ (std::abs (now - previous), 1) << "tick " << t;
                EXPECT_GE (t - lastChange, 3) << "tick " << t;
                lastChange = t;
                shown.push_back (now);
            }

            previous = now;
        }

        // The middle frame has to appear both ways, so a jump straight from one end to the other
        // fails here.
        const auto expected = from < to ? std::vector<int> { 1, 2 } : std::vector<int> { 1, 0 };
        EXPECT_EQ (shown, expected);
    }
}

TEST_F (SceneTest, ModeChoosesTheFrameSetAtOnceAndDecodesEachSetOnce)
{
    meters.gateOpenness = 1.0f;
    auto scene = makeScene();
    tick (*scene, 60);
    ASSERT_EQ (scene->getShownFrame(), 2);
    EXPECT_TRUE (near (render (*scene).getPixelAt (100, 250), frameColour (0, 2)));
    // Sets of other modes must not be decoded before they are needed.
    EXPECT_EQ (frames.decodesPerMode[1], 0);

    // Returns to mode 1 at the end, after passing through 0 again, so a set that was thrown away
    // and decoded anew would show in the counts below.
    for (int m : { 1, 2, 0, 1 })
    {
        SCOPED_TRACE (m);
        setParam ("mode", (float) m);
        scene->timerCallback();

        EXPECT_EQ (scene->getMode(), m);
        EXPECT_EQ (scene->getShownFrame(), 2);
        EXPECT_TRUE (near (render (*scene).getPixelAt (100, 250), frameColour (m, 2)));
    }

    // Three calls per mode is one for each of its frames.
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ (frames.decodesPerMode[m], 3) << m;
}

TEST_F (SceneTest, ModeChangeLetsThePendingStepHappenAtOnce)
{
    auto scene = makeScene();
    // The control shares the meters and the parameters but gets its fourth tick before the mode
    // changes. It shows that the step would otherwise still be waiting.
    auto control = makeScene();
    tick (*scene, 60);
    tick (*control, 60);

    // Three ticks after a full opening the half-open frame has just been
    // reached; the next step would have to wait.
    meters.gateOpenness = 1.0f;
    tick (*scene, 3);
    tick (*control, 3);
    ASSERT_EQ (scene->getShownFrame(), 1);

    control->timerCallback();
    // The fourth tick brings the smoothed value to about 0.82, past the upper border, so the
    // target is already 2 while the shown frame lags.
    ASSERT_EQ (control->getTargetFrame(), 2);
    EXPECT_EQ (control->getShownFrame(), 1);

    // The tick that notices a new mode may step straight away.
    setParam ("mode", 1.0f);
    scene->timerCallback();
    EXPECT_EQ (scene->getShownFrame(), 2);
    EXPECT_TRUE (near (render (*scene).getPixelAt (100, 250), frameColour (1, 2)));
}

TEST_F (SceneTest, WithoutParametersItShowsGateFramesAndAssumesEightyDecibels)
{
    // Both values would change the result if the scene read them: mode 2 has other colours, and a
    // range of 0 dB would keep the scene fully open.
    setParam ("mode", 2.0f);
    setParam ("range", 0.0f);
    meters.gateOpenness = opennessFor (0.6f);

    auto scene = makeScene (false);
    EXPECT_EQ (scene->getMode(), 0);
    tick (*scene, 60);

    EXPECT_NEAR (scene->getSmoothedOpenness(), 0.6f, 1.0e-4f);
    EXPECT_EQ (scene->getShownFrame(), 1);
    EXPECT_TRUE (near (render (*scene).getPixelAt (400, 250), frameColour (0, 1)));
}

TEST_F (SceneTest, WithoutMetersItStaysClosedAndDrawsSafely)
{
    TestScene scene (nullptr, nullptr, nullptr, frames.decoder());
    scene.setSize (kSceneW, kSceneH);
    tick (scene, 20);

    EXPECT_EQ (scene.getShownFrame(), 0);
    EXPECT_EQ (scene.getWispLevel(), 0.0f);
    EXPECT_TRUE (near (render (scene).getPixelAt (10, 10), frameColour (0, 0)));
}

TEST_F (SceneTest, MissingFrameShowsTheBackgroundOnly)
{
    frames.missing = { { 0, 1 } };
    meters.gateOpenness = opennessFor (0.5f);
    // Keeps wisps out of the picture, so any pixel that is not background would be a fault of the
    // missing frame.
    meters.gateState = 0;
    auto scene = makeScene();
    tick (*scene, 60);

    // The frame number advances even though there is no picture for it; only the drawing falls
    // back.
    ASSERT_EQ (scene->getShownFrame(), 1);
    EXPECT_FALSE (scene->getScaledFrames()[1].isValid());

    const auto image = render (*scene);
    EXPECT_EQ (pixelsOtherThan (image, image.getBounds(), velin::palette::bg), 0);

    // The neighbours still render.
    meters.gateOpenness = 1.0f;
    tick (*scene, 60);
    EXPECT_TRUE (near (render (*scene).getPixelAt (100, 250), frameColour (0, 2)));
}

TEST_F (SceneTest, MissingClosedFrameDoesNotShrinkTheOthers)
{
    frames.missing = { { 0, 0 } };
    auto scene = makeScene();

    const auto& scaled = scene->getScaledFrames();
    EXPECT_FALSE (scaled[0].isValid());
    ASSERT_TRUE (scaled[2].isValid());
    // The render size must not be taken from the first frame alone, which is missing here.
    EXPECT_EQ (scaled[2].getWidth(), kSceneW);
    EXPECT_EQ (scaled[2].getHeight(), kSceneH);

    const auto image = render (*scene);
    EXPECT_EQ (pixelsOtherThan (image, image.getBounds(), velin::palette::bg), 0);
}

TEST_F (SceneTest, ZeroSizeHoldsNoFramesAndTicksDoNothing)
{
    meters.gateOpenness = 1.0f;
    meters.gateState = 2;
    auto scene = makeScene();
    scene->setSize (0, kSceneH);

    for (const auto& frame : scene->getScaledFrames())
        EXPECT_FALSE (frame.isValid());

    EXPECT_EQ (scene->getCachedScale(), 0.0f);
    // With no area the ticks leave the state untouched: the gate is open, yet the smoothed value
    // stays at 0.
    tick (*scene, 10);
    EXPECT_EQ (scene->getSmoothedOpenness(), 0.0f);
    EXPECT_EQ (scene->getWispLevel(), 0.0f);

    // Giving the scene a real size again brings the frames back without a tick.
    scene->setSize (kSceneW, kSceneH);
    EXPECT_EQ (scene->getScaledFrames()[0].getWidth(), kSceneW);
}

TEST (DisplayScale, BrokenFactorsAreOneAndTheRestIsClamped)
{
    // A negative or zero factor counts as broken and becomes 1, whereas a small positive one is
    // raised to 0.25.
    const std::pair<float, float> cases[] = {
        { kNaN, 1.0f }, { kInf, 1.0f }, { -kInf, 1.0f }, { 0.0f, 1.0f }, { -2.0f, 1.0f },
        { 0.1f, 0.25f }, { 0.25f, 0.25f }, { 1.5f, 1.5f }, { 8.0f, 8.0f }, { 12.0f, 8.0f },
    };

    for (const auto& [raw, expected] : cases)
        EXPECT_EQ (velin::limitDisplayScale (raw), expected) << raw;
}

TEST_F (SceneTest, FramesAreRenderedAtTheDevicePixelsTheSceneCovers)
{
    struct Case { float scale; int width, height; };

    // 315 x 1.5 = 472.5 rounds away from zero; 4x would be 2240 x 1260, more
    // than the source has.
    const Case cases[] = {
        { 1.0f, 560, 315 }, { 1.5f, 840, 473 }, { 2.0f, 1120, 630 },
        { 4.0f, kFrameW, kFrameH }, { 0.1f, 140, 79 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // Declared before the scene, so the scene is destroyed first and can still detach itself
        // from its parent.
        juce::Component editor;
        editor.setSize (1000, 1000);
        auto scene = makeScene();
        scene->setTopLeftPosition (0, 0);
        editor.addAndMakeVisible (*scene);
        scene->setTransform (juce::AffineTransform::scale (c.scale));
        // Renders at the new scale at once instead of after the waiting time that the next test
        // covers.
        scene->resized();

        // The remembered scale is the clamped one, 0.25 for 0.1, but it stays 4 where the frames
        // stop at the source size.
        EXPECT_FLOAT_EQ (scene->getCachedScale(), velin::limitDisplayScale (c.scale));

        for (const auto& frame : scene->getScaledFrames())
        {
            EXPECT_EQ (frame.getWidth(), c.width);
            EXPECT_EQ (frame.getHeight(), c.height);
        }
    }
}

TEST_F (SceneTest, NewDisplayScaleIsRenderedOnlyAfterHoldingStill)
{
    juce::Component editor;
    editor.setSize (2000, 2000);
    auto scene = makeScene();
    editor.addAndMakeVisible (*scene);
    scene->setTransform (juce::AffineTransform::scale (1.5f));
    scene->resized();
    ASSERT_FLOAT_EQ (scene->getCachedScale(), 1.5f);

    // Copies of an image share their pixels and compare equal only while they do, so this handle
    // later reveals whether the frame was rendered again.
    const auto rendered = scene->getScaledFrames()[0];

    // Within tolerance: never rendered again, however long it stands.
    scene->setTransform (juce::AffineTransform::scale (1.508f));
    // Lets the scene notice the new scale before the clock moves on, so the five seconds count as
    // standing still.
    tick (*scene, 1);
    scene->nowMs += 5000.0;
    tick (*scene, 1);
    EXPECT_FLOAT_EQ (scene->getCachedScale(), 1.5f);
    EXPECT_TRUE (scene->getScaledFrames()[0] == rendered);

    // A scale that keeps moving waits; once it stands for 200 ms it renders.
    for (float s : { 1.6f, 1.7f, 1.8f, 1.9f, 2.0f })
    {
        scene->setTransform (juce::AffineTransform::scale (s));
        // The moves take 750 ms together, well over 200 ms, but each new scale starts the wait
        // again.
        scene->nowMs += 150.0;
        tick (*scene, 1);
        EXPECT_FLOAT_EQ (scene->getCachedScale(), 1.5f) << s;
    }

    // The wait for scale 2 began at the loop's last tick: 199 ms are still too few, and the next
    // millisecond completes it.
    scene->nowMs += 199.0;
    tick (*scene, 1);
    EXPECT_FLOAT_EQ (scene->getCachedScale(), 1.5f);

    scene->nowMs += 1.0;
    tick (*scene, 1);
    EXPECT_FLOAT_EQ (scene->getCachedScale(), 2.0f);
    EXPECT_EQ (scene->getScaledFrames()[0].getWidth(), 1120);
    // Drawn through the parent so that the transform applies. The point is near the far corner of
    // the 1120 x 630 area the scene covers there.
    EXPECT_TRUE (near (render (editor).getPixelAt (1100, 620), frameColour (0, 0)));
}

TEST_F (SceneTest, WispsRiseWhileTheGateIsNotClosedAndFadeAfter)
{
    meters.gateOpenness = 1.0f;
    auto scene = makeScene();
    const auto open = frameColour (0, 2);
    // The wisps must stay inside this corner; the strips below it and to its right are checked to
    // be untouched.
    const juce::Rectangle<int> wispArea (0, 0, 325, 132);

    // Closed state but open openness: no wisps.
    tick (*scene, 60);
    EXPECT_EQ (scene->getWispLevel(), 0.0f);
    EXPECT_EQ (pixelsOtherThan (render (*scene), scene->getLocalBounds(), open), 0);

    // The same scene runs through all states, so the level has to remain at its full 1 when one of
    // them follows another.
    for (int state : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (state);
        meters.gateState = state;
        tick (*scene, 10);
        EXPECT_EQ (scene->getWispLevel(), 1.0f);

        const auto image = render (*scene);
        EXPECT_GT (pixelsOtherThan (image, wispArea, open), 20);

        auto outside = juce::Rectangle<int> (0, wispArea.getBottom(), kSceneW, kSceneH - wispArea.getBottom());
        EXPECT_EQ (pixelsOtherThan (image, outside, open), 0);
        EXPECT_EQ (pixelsOtherThan (image, { wispArea.getRight(), 0, kSceneW - wispArea.getRight(), kSceneH }, open), 0);
    }

    // Fading is counted in ticks: eleven leave the level just above 0.001, the twelfth brings it
    // to that limit or below, and then no wisp pixel may remain.
    meters.gateState = 0;
    tick (*scene, 11);
    EXPECT_GT (scene->getWispLevel(), 0.001f);
    tick (*scene, 1);
    EXPECT_LE (scene->getWispLevel(), 0.001f);
    EXPECT_EQ (pixelsOtherThan (render (*scene), scene->getLocalBounds(), open), 0);
}

TEST_F (SceneTest, TakesNoMouseInputAndIsOpaque)
{
    auto scene = makeScene();
    // Both start as true, so the call has to change them for the checks to pass.
    bool self = true, children = true;
    scene->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    // An opaque component must cover its whole area itself, which is why a missing frame still
    // needs the background drawn.
    EXPECT_TRUE (scene->isOpaque());
}

TEST (SceneArtwork, RealFramesRenderAtMostAtTheirSourceSize)
{
    GateMeters meters;
    juce::Component editor;
    editor.setSize (2400, 1400);
    velin::VelinSceneComponent scene (&meters, nullptr, nullptr);
    editor.addAndMakeVisible (scene);

    // Editor scale 2 on a display of density 2.
    scene.setTransform (juce::AffineTransform::scale (4.0f));
    // At four times its size the scene would need 2240 x 1260 pixels, more than the 1920 x 1080 of
    // the artwork, so the frames stop at the latter.
    scene.setSize (kSceneW, kSceneH);

    for (const auto& frame : scene.getOriginalFrames (0))
        ASSERT_TRUE (frame.isValid());

    // Out-of-range modes are clamped, and a set is decoded only once.
    const auto autoFrames = scene.getOriginalFrames (2);
    // Images are equal only if they share pixels, so this proves that 7 reuses the set of mode 2
    // and not just a matching copy.
    EXPECT_TRUE (scene.getOriginalFrames (7)[1] == autoFrames[1]);
    EXPECT_TRUE (scene.getOriginalFrames (-3)[1] == scene.getOriginalFrames (0)[1]);

    for (const auto& frame : scene.getScaledFrames())
    {
        EXPECT_EQ (frame.getWidth(), 1920);
        EXPECT_EQ (frame.getHeight(), 1080);
    }
}
