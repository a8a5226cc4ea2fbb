// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/scene/VelinSceneComponent.h"

#include "editor/DisplayScale.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr float kTickSeconds = 1.0f / 30.0f;

// A new scale is noticed at once but rendered only once it has held still,
// so a window being dragged across displays is not re-rendered every tick.
constexpr float kScaleNoticeTolerance = 0.0001f;
constexpr double kScaleSettleMs = 200.0;

// Gains from -24 dB up to unity spread over the three frames.
constexpr float kGainWindowDb = 24.0f;
constexpr const auto& kRange = velin::param::get (velin::param::range);
constexpr float kFallbackRangeDb = kRange.defaultValue;
constexpr int kAutoMode = (int) velin::GateMode::automatic;
constexpr int kLastMode = velin::param::lastIndex (velin::param::get (velin::param::mode));
constexpr float kSmoothing = 0.35f;

// Hysteresis: the thresholds for leaving a frame upwards lie above those for
// coming back down, so an openness hovering on a border does not flicker.
constexpr float kStepUpAbove[2] = { 0.35f, 0.77f };   // leaving frame 0, frame 1
constexpr float kStepDownBelow[2] = { 0.31f, 0.73f }; // leaving frame 1, frame 2

// A step needs this many ticks since the previous one before the tick, so
// the frame changes at most every third tick.
constexpr int kTicksBeforeStep = 2;
constexpr int kStepCounterLimit = 999;

constexpr float kWispFadePerTick = 1.0f / 12.0f;
constexpr float kWispVisible = 0.001f;
constexpr float kWispAreaWidth = 0.58f;
constexpr float kWispAreaHeight = 0.42f;

// Every wisp motion repeats after 10 s (2.5 s rise, 0.3 Hz sway, 0.6 Hz bend),
// so the clock wraps there and keeps its precision however long it runs.
constexpr float kWispClockPeriod = 10.0f;

struct Wisp
{
    float phaseOffset;
    float x0; // fractions of the width and height
    float y0;
    float swayPhase;
    float bendPhase;
};

constexpr Wisp kWisps[] = {
    { 0.0f, 0.13f, 0.20f, 0.0f, 0.0f },
    { 0.9f, 0.27f, 0.15f, 2.1f, 3.0f },
    { 1.7f, 0.41f, 0.19f, 4.2f, 6.0f },
};

constexpr float kWispCycleSeconds = 2.5f;
constexpr float kWispRisePixels = 18.0f;
constexpr float kWispPeakAlpha = 0.4f;
constexpr float kSwayPixels = 3.0f;
constexpr float kSwayRadPerSecond = 1.8849558f; // 0.3 Hz
constexpr float kBendPixels = 2.0f;
constexpr float kBendRadPerSecond = 3.7699115f; // 0.6 Hz
constexpr float kWispStroke = 2.0f;

// Half the stroke, the antialiased edge and a pixel to spare.
constexpr int kWispMargin = 3;

// One wisp at one moment: a quadratic curve and its opacity.
struct WispShape
{
    juce::Point<float> start, control, end;
    float alpha = 0.0f; // not drawn at 0.01 or less
};

WispShape shapeOf (const Wisp& wisp, float t, float level, float width, float height)
{
    const auto p = std::fmod (t + wisp.phaseOffset, kWispCycleSeconds) / kWispCycleSeconds;
    WispShape shape;
    shape.alpha = std::sin (p * juce::MathConstants<float>::pi) * kWispPeakAlpha * level;

    const auto x0 = wisp.x0 * width;
    const auto y0 = wisp.y0 * height;
    const auto sway = kSwayPixels * std::sin (kSwayRadPerSecond * t + wisp.swayPhase);

    shape.start = { x0 + sway, y0 };
    shape.end = { x0 + 0.4f * sway, y0 - kWispRisePixels * p };
    shape.control = { shape.start.x + kBendPixels * std::sin (kBendRadPerSecond * t + wisp.bendPhase),
                      (y0 + shape.end.y) * 0.5f };
    return shape;
}

// What a wisp covers: the curve lies inside the triangle of its points.
juce::Rectangle<int> boundsOf (const WispShape& shape)
{
    return juce::Rectangle<float>::findAreaContainingPoints (&shape.start, 3)
        .getSmallestIntegerContainer()
        .expanded (kWispMargin);
}

} // namespace

namespace velin
{
VelinSceneComponent::VelinSceneComponent (const GateMeters* metersToShow, juce::RangedAudioParameter* range,
                                          juce::RangedAudioParameter* modeParameter)
    : VelinSceneComponent (metersToShow, range, modeParameter, CurtainFrameCache::getShared())
{
}

VelinSceneComponent::VelinSceneComponent (const GateMeters* metersToShow, juce::RangedAudioParameter* range,
                                          juce::RangedAudioParameter* modeParameter, FrameDecoder decoder)
    : VelinSceneComponent (metersToShow, range, modeParameter,
                           CurtainFrameCache::Ptr (new CurtainFrameCache (std::move (decoder), 0)))
{
}

VelinSceneComponent::VelinSceneComponent (const GateMeters* metersToShow, juce::RangedAudioParameter* range,
                                          juce::RangedAudioParameter* modeParameter, CurtainFrameCache::Ptr frames)
    : meters (metersToShow),
      rangeParam (range),
      modeParam (modeParameter),
      frameCache (std::move (frames)),
      ticker (*this, *this, FrameTicker::kFramePeriodMs)
{
    // Nothing is decoded yet: the first size renders the frame on show.
    mode = readMode();

    setInterceptsMouseClicks (false, false);
    setOpaque (true);
    startTimer (FrameTicker::kFramePeriodMs);
}

VelinSceneComponent::~VelinSceneComponent()
{
    stopTimer();

    for (auto& frame : scaledFrames)
        frame = {};

    for (auto& set : sourceFrames)
        for (auto& frame : set)
            frame = {};

    // The last scene to go takes the cache and its workers along.
    frameCache = nullptr;
}

double VelinSceneComponent::currentTimeMs() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

int VelinSceneComponent::readMode() const
{
    if (modeParam == nullptr)
        return 0;

    const auto value = modeParam->convertFrom0to1 (modeParam->getValue());

    if (! std::isfinite (value))
        return 0;

    return juce::roundToInt (juce::jlimit (0.0f, (float) kLastMode, value));
}

const std::array<juce::Image, 3>& VelinSceneComponent::getOriginalFrames (int m)
{
    m = juce::jlimit (0, 2, m);
    const auto index = (size_t) m;

    if (! framesLoaded[index])
    {
        sourceFrames[index] = frameCache->getSources (m);

        framesLoaded[index] = true;
    }

    return sourceFrames[index];
}

void VelinSceneComponent::rescaleFrames()
{
    const auto w = getWidth();
    const auto h = getHeight();

    scaledFrames = {};
    scaledReady = { false, false, false };

    if (w < 1 || h < 1)
    {
        cachedScale = 0.0f;
        lastSeenScale = 0.0f;
        scaleChangeTimeMs = 0.0;
        cachedWidth = w;
        cachedHeight = h;
        return;
    }

    const auto sf = displayScaleOf (*this);

    cachedScale = sf;
    lastSeenScale = sf;
    scaleChangeTimeMs = currentTimeMs();
    cachedWidth = w;
    cachedHeight = h;

    // The frame on show now, the rest as they become ready.
    scaledFrame (shownFrame);

    if (backgroundStarted)
        prepareInBackground();
}

const juce::Image& VelinSceneComponent::scaledFrame (int index)
{
    const auto i = (size_t) juce::jlimit (0, 2, index);

    if (! scaledReady[i] && cachedWidth > 0 && cachedHeight > 0)
    {
        scaledFrames[i] = frameCache->getScaledFrame (mode, (int) i, cachedWidth, cachedHeight, cachedScale);
        scaledReady[i] = true;
    }

    return scaledFrames[i];
}

const std::array<juce::Image, 3>& VelinSceneComponent::getScaledFrames()
{
    for (int i = 0; i < 3; ++i)
        scaledFrame (i);

    return scaledFrames;
}

void VelinSceneComponent::pickUpReadyFrames()
{
    if (cachedWidth < 1 || cachedHeight < 1)
        return;

    for (size_t i = 0; i < scaledFrames.size(); ++i)
        if (! scaledReady[i])
            scaledReady[i] = frameCache->tryGetScaledFrame (mode, (int) i, cachedWidth, cachedHeight, cachedScale,
                                                            scaledFrames[i]);
}

void VelinSceneComponent::prepareInBackground()
{
    if (cachedWidth < 1 || cachedHeight < 1)
        return;

    // This mode's other frames first, then the other modes'.
    frameCache->prefetchScaled (mode, cachedWidth, cachedHeight, cachedScale);

    for (int m = 0; m < 3; ++m)
        if (m != mode)
            frameCache->prefetchScaled (m, cachedWidth, cachedHeight, cachedScale);
}

void VelinSceneComponent::resized()
{
    if (getWidth() == cachedWidth && getHeight() == cachedHeight
        && ! displayScaleDiffers (displayScaleOf (*this), cachedScale))
        return;

    rescaleFrames();
}

float VelinSceneComponent::readTargetOpenness() const
{
    auto openness = meters != nullptr ? meters->gateOpenness.load (std::memory_order_relaxed) : 0.0f;
    openness = std::isfinite (openness) ? juce::jlimit (0.0f, 1.0f, openness) : 0.0f;

    auto rangeDb = kFallbackRangeDb;

    if (mode == kAutoMode)
    {
        if (meters != nullptr)
            rangeDb = meters->autoRangeDb.load (std::memory_order_relaxed);
    }
    else if (rangeParam != nullptr)
    {
        rangeDb = rangeParam->convertFrom0to1 (rangeParam->getValue());
    }

    if (! std::isfinite (rangeDb))
        rangeDb = kFallbackRangeDb;

    // The gain of the gate as it stands: the closed floor raised by openness.
    const auto floorGain = std::pow (10.0f, -juce::jlimit (kRange.min, kRange.max, rangeDb) / 20.0f);
    const auto gain = (1.0f - floorGain) * openness + floorGain;
    const auto gainDb = gain > 0.0f ? juce::jmax (-kGainWindowDb, 20.0f * std::log10 (gain)) : -kGainWindowDb;

    return juce::jlimit (0.0f, 1.0f, gainDb / kGainWindowDb + 1.0f);
}

void VelinSceneComponent::timerCallback()
{
    if (! ticker.isTickFromTimer())
        return;

    if (getWidth() < 1 || getHeight() < 1)
        return;

    followMode();
    followDisplayScale();
    startBackgroundWorkOnceShown();
    pickUpReadyFrames();
    chooseTargetFrame();
    stepShownFrame();

    const bool wispsVisible = advanceWisps();

    // Nothing drawn last tick and nothing to draw now.
    if (! wispsVisible && ! wispsActive)
        return;

    repaintWisps();
    wispsActive = wispsVisible;
}

// Mode: the new set appears at once, at the same openness.
void VelinSceneComponent::followMode()
{
    if (const auto m = readMode(); m != mode)
    {
        mode = m;
        paintedFrame = -1;
        rescaleFrames();
        stepCounter = kTicksBeforeStep + 1;
    }
}

// Display scale: render again only once a new scale has settled.
void VelinSceneComponent::followDisplayScale()
{
    const auto sf = displayScaleOf (*this);
    const auto now = currentTimeMs();

    if (lastSeenScale <= 0.0f || std::abs (sf - lastSeenScale) > kScaleNoticeTolerance)
    {
        lastSeenScale = sf;
        scaleChangeTimeMs = now;
    }

    if (displayScaleDiffers (sf, cachedScale) && now - scaleChangeTimeMs >= kScaleSettleMs)
    {
        rescaleFrames();
        repaint();
    }
}

// Background work starts only once the scene is on screen, so that it does
// not hold up the first frame; what it has finished is picked up each tick.
void VelinSceneComponent::startBackgroundWorkOnceShown()
{
    if (paintedOnce && ! backgroundStarted)
    {
        backgroundStarted = true;
        prepareInBackground();
    }
}

// Frame choice with hysteresis; a large move may cross both borders.
void VelinSceneComponent::chooseTargetFrame()
{
    smoothedOpen += (readTargetOpenness() - smoothedOpen) * kSmoothing;

    auto n = juce::jlimit (0, 2, targetFrame);

    for (;;)
    {
        if (n <= 1 && smoothedOpen > kStepUpAbove[n])
            ++n;
        else if (n >= 1 && smoothedOpen < kStepDownBelow[n - 1])
            --n;
        else
            break;
    }

    targetFrame = n;
}

// Stepping: one frame at a time, so the curtain always passes through half
// open.
void VelinSceneComponent::stepShownFrame()
{
    const auto ticksSinceStep = stepCounter;
    stepCounter = juce::jmin (ticksSinceStep, kStepCounterLimit) + 1;

    if (targetFrame != shownFrame && ticksSinceStep >= kTicksBeforeStep)
    {
        shownFrame += targetFrame > shownFrame ? 1 : -1;
        stepCounter = 0;
    }

    if (shownFrame != paintedFrame)
    {
        paintedFrame = shownFrame;
        repaint();
    }
}

// Wisps: full while the gate is anywhere but closed, then fading out. True
// while they are visible.
bool VelinSceneComponent::advanceWisps()
{
    const auto gateState = meters != nullptr ? meters->gateState.load (std::memory_order_relaxed) : 0;

    const auto advanceWispClock = [this]
    {
        wispTime += kTickSeconds;

        if (wispTime >= kWispClockPeriod)
            wispTime -= kWispClockPeriod;
    };

    if (gateState != 0)
    {
        advanceWispClock();
        wispLevel = 1.0f;
        return true;
    }

    if (wispLevel > 0.0f)
    {
        advanceWispClock();
        wispLevel = juce::jmax (0.0f, wispLevel - kWispFadePerTick);
    }

    return wispLevel > kWispVisible;
}

// Only where a wisp was drawn or will be: a few small patches of the area
// rather than all of it, thirty times a second.
void VelinSceneComponent::repaintWisps()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto area = juce::Rectangle<int> (0, 0,
                                            juce::jmin (w, juce::roundToInt ((float) w * kWispAreaWidth)),
                                            juce::jmin (h, juce::roundToInt ((float) h * kWispAreaHeight)));
    const auto drawn = wispBounds();

    for (size_t k = 0; k < drawn.size(); ++k)
    {
        for (const auto& patch : { paintedWisps[k], drawn[k] })
        {
            const auto clipped = patch.getIntersection (area);

            if (! clipped.isEmpty())
                repaint (clipped);
        }
    }

    paintedWisps = drawn;
}

void VelinSceneComponent::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    paintedOnce = true;
    const auto& frame = scaledFrame (paintedFrame);

    // An opaque frame covers the whole scene.
    if (! frame.isValid() || frame.hasAlphaChannel())
        g.fillAll (palette::bg);

    if (frame.isValid())
        g.drawImageTransformed (frame, juce::AffineTransform::scale ((float) getWidth() / (float) frame.getWidth(),
                                                                     (float) getHeight() / (float) frame.getHeight()));

    if (wispLevel > kWispVisible)
        paintWisps (g);
}

void VelinSceneComponent::paintWisps (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    for (const auto& wisp : kWisps)
    {
        const auto shape = shapeOf (wisp, wispTime, wispLevel, width, height);

        if (shape.alpha <= 0.01f)
            continue;

        juce::Path path;
        path.startNewSubPath (shape.start);
        path.quadraticTo (shape.control, shape.end);

        const auto alphaByte = shape.alpha >= 1.0f ? 255 : juce::roundToInt (shape.alpha * 255.0f);
        g.setColour (palette::grayMid.withAlpha ((juce::uint8) alphaByte));
        g.strokePath (path, juce::PathStrokeType (kWispStroke, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }
}

std::array<juce::Rectangle<int>, 3> VelinSceneComponent::wispBounds() const
{
    std::array<juce::Rectangle<int>, 3> bounds;

    if (wispLevel <= kWispVisible)
        return bounds;

    for (size_t k = 0; k < bounds.size(); ++k)
    {
        const auto shape = shapeOf (kWisps[k], wispTime, wispLevel, (float) getWidth(), (float) getHeight());

        if (shape.alpha > 0.01f)
            bounds[k] = boundsOf (shape);
    }

    return bounds;
}
} // namespace velin
