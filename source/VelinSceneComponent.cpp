#include "VelinSceneComponent.h"

#include "BinaryData.h"
#include "DisplayScale.h"
#include "EmbeddedResources.h"
#include "Palette.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
constexpr int kTimerPeriodMs = 33;
constexpr float kTickSeconds = 1.0f / 30.0f;

// A new scale is noticed at once but rendered only once it has held still,
// so a window being dragged across displays is not re-rendered every tick.
constexpr float kScaleNoticeTolerance = 0.0001f;
constexpr double kScaleSettleMs = 200.0;

// Gains from -24 dB up to unity spread over the three frames.
constexpr float kGainWindowDb = 24.0f;
constexpr float kFallbackRangeDb = 80.0f;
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

juce::Image decodeEmbeddedFrame (int m, int f)
{
    struct Resource { const char* data; int size; };

    const Resource frames[3][3] = {
        { { BinaryData::velin_01_PNG, BinaryData::velin_01_PNGSize },
          { BinaryData::velin_02_png, BinaryData::velin_02_pngSize },
          { BinaryData::velin_03_PNG, BinaryData::velin_03_PNGSize } },
        { { BinaryData::velin02_1_PNG, BinaryData::velin02_1_PNGSize },
          { BinaryData::velin02_2_PNG, BinaryData::velin02_2_PNGSize },
          { BinaryData::velin02_3_PNG, BinaryData::velin02_3_PNGSize } },
        { { BinaryData::velin03_1_PNG, BinaryData::velin03_1_PNGSize },
          { BinaryData::velin03_2_PNG, BinaryData::velin03_2_PNGSize },
          { BinaryData::velin03_3_PNG, BinaryData::velin03_3_PNGSize } },
    };

    const auto& resource = frames[juce::jlimit (0, 2, m)][juce::jlimit (0, 2, f)];
    return velin::loadEmbeddedImage (resource.data, (size_t) resource.size);
}

// Pixels for a logical length at the given scale, never beyond the source.
int devicePixels (int logical, float scale, int limit)
{
    const auto wanted = juce::jmin ((double) logical * (double) scale, (double) limit);
    return juce::jmax (1, (int) std::lround (wanted));
}

juce::Image renderScaled (const juce::Image& source, int width, int height)
{
    juce::Image scaled (juce::Image::ARGB, width, height, true);
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (source, juce::AffineTransform::scale ((float) width / (float) source.getWidth(),
                                                                  (float) height / (float) source.getHeight()));
    return scaled;
}
} // namespace

namespace velin
{
VelinSceneComponent::VelinSceneComponent (const GateMeters* metersToShow, juce::RangedAudioParameter* range,
                                          juce::RangedAudioParameter* modeParameter)
    : VelinSceneComponent (metersToShow, range, modeParameter, decodeEmbeddedFrame)
{
}

VelinSceneComponent::VelinSceneComponent (const GateMeters* metersToShow, juce::RangedAudioParameter* range,
                                          juce::RangedAudioParameter* modeParameter, FrameDecoder decoder)
    : meters (metersToShow),
      rangeParam (range),
      modeParam (modeParameter),
      decodeFrame (decoder != nullptr ? std::move (decoder) : FrameDecoder (decodeEmbeddedFrame))
{
    mode = readMode();
    getOriginalFrames (mode);

    setInterceptsMouseClicks (false, false);
    setOpaque (true);
    startTimer (kTimerPeriodMs);
}

VelinSceneComponent::~VelinSceneComponent()
{
    stopTimer();

    for (auto& frame : scaledFrames)
        frame = {};

    for (auto& set : sourceFrames)
        for (auto& frame : set)
            frame = {};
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

    return juce::roundToInt (juce::jlimit (0.0f, 2.0f, value));
}

const std::array<juce::Image, 3>& VelinSceneComponent::getOriginalFrames (int m)
{
    m = juce::jlimit (0, 2, m);
    const auto index = (size_t) m;

    if (! framesLoaded[index])
    {
        for (int f = 0; f < 3; ++f)
            sourceFrames[index][(size_t) f] = decodeFrame (m, f);

        framesLoaded[index] = true;
    }

    return sourceFrames[index];
}

void VelinSceneComponent::rescaleFrames()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (w < 1 || h < 1)
    {
        for (auto& frame : scaledFrames)
            frame = {};

        cachedScale = 0.0f;
        lastSeenScale = 0.0f;
        scaleChangeTimeMs = 0.0;
        cachedWidth = w;
        cachedHeight = h;
        return;
    }

    const auto sf = displayScaleOf (*this);
    const auto& frames = getOriginalFrames (mode);

    // The frames of a set share one size; if the closed frame is missing the
    // next one that decoded gives the limit, so the others still render sharp.
    int maxW = 1, maxH = 1;

    for (const auto& frame : frames)
    {
        if (frame.isValid())
        {
            maxW = juce::jmax (1, frame.getWidth());
            maxH = juce::jmax (1, frame.getHeight());
            break;
        }
    }

    const auto tw = devicePixels (w, sf, maxW);
    const auto th = devicePixels (h, sf, maxH);

    for (size_t i = 0; i < scaledFrames.size(); ++i)
        scaledFrames[i] = frames[i].isValid() ? renderScaled (frames[i], tw, th) : juce::Image();

    cachedScale = sf;
    lastSeenScale = sf;
    scaleChangeTimeMs = currentTimeMs();
    cachedWidth = w;
    cachedHeight = h;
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

    if (mode == 2)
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
    const auto floorGain = std::pow (10.0f, -juce::jlimit (0.0f, 80.0f, rangeDb) / 20.0f);
    const auto gain = (1.0f - floorGain) * openness + floorGain;
    const auto gainDb = gain > 0.0f ? juce::jmax (-kGainWindowDb, 20.0f * std::log10 (gain)) : -kGainWindowDb;

    return juce::jlimit (0.0f, 1.0f, gainDb / kGainWindowDb + 1.0f);
}

void VelinSceneComponent::timerCallback()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (w < 1 || h < 1)
        return;

    // Mode: the new set appears at once, at the same openness.
    if (const auto m = readMode(); m != mode)
    {
        mode = m;
        paintedFrame = -1;
        rescaleFrames();
        stepCounter = kTicksBeforeStep + 1;
    }

    // Display scale: render again only once a new scale has settled.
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

    smoothedOpen += (readTargetOpenness() - smoothedOpen) * kSmoothing;

    // Frame choice with hysteresis; a large move may cross both borders.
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

    // Stepping: one frame at a time, so the curtain always passes through
    // half open.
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

    // Wisps: full while the gate is anywhere but closed, then fading out.
    const auto gateState = meters != nullptr ? meters->gateState.load (std::memory_order_relaxed) : 0;
    bool active = true;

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
    }
    else
    {
        if (wispLevel > 0.0f)
        {
            advanceWispClock();
            wispLevel = juce::jmax (0.0f, wispLevel - kWispFadePerTick);
        }

        active = wispLevel > kWispVisible;

        // Nothing drawn last tick and nothing to draw now.
        if (! active && ! wispsActive)
            return;
    }

    const auto area = juce::Rectangle<int> (0, 0,
                                            juce::jmin (w, juce::roundToInt ((float) w * kWispAreaWidth)),
                                            juce::jmin (h, juce::roundToInt ((float) h * kWispAreaHeight)));

    if (! area.isEmpty())
        repaint (area);

    wispsActive = active;
}

void VelinSceneComponent::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    g.fillAll (palette::bg);

    const auto& frame = scaledFrames[(size_t) juce::jlimit (0, 2, paintedFrame)];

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
    const auto t = wispTime;

    for (const auto& wisp : kWisps)
    {
        const auto p = std::fmod (t + wisp.phaseOffset, kWispCycleSeconds) / kWispCycleSeconds;
        const auto alpha = std::sin (p * juce::MathConstants<float>::pi) * kWispPeakAlpha * wispLevel;

        if (alpha <= 0.01f)
            continue;

        const auto x0 = wisp.x0 * width;
        const auto y0 = wisp.y0 * height;
        const auto sway = kSwayPixels * std::sin (kSwayRadPerSecond * t + wisp.swayPhase);

        const juce::Point<float> start (x0 + sway, y0);
        const juce::Point<float> end (x0 + 0.4f * sway, y0 - kWispRisePixels * p);
        const juce::Point<float> control (start.x + kBendPixels * std::sin (kBendRadPerSecond * t + wisp.bendPhase),
                                          (y0 + end.y) * 0.5f);

        juce::Path path;
        path.startNewSubPath (start);
        path.quadraticTo (control, end);

        const auto alphaByte = alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f);
        g.setColour (palette::grayMid.withAlpha ((juce::uint8) alphaByte));
        g.strokePath (path, juce::PathStrokeType (kWispStroke, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }
}
} // namespace velin
