// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/InkMeter.h"

#include "editor/Palette.h"
#include "editor/VelinLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace velin
{
namespace
{
constexpr float kFallDbPerTick = 1.0f;
constexpr double kPeakHoldSeconds = 1.2;
constexpr double kTickSeconds = 1.0 / 30.0;
constexpr float kPeakFallDbPerTick = 0.6666667f;
constexpr float kLevelRepaintDb = 0.25f;

constexpr float kCaptionHeight = 14.0f;
constexpr float kOutlineThickness = 3.0f;

// Unlike jlimit this tolerates an inverted range instead of asserting.
float clampTo (float value, float low, float high) noexcept
{
    return std::min (std::max (value, low), high);
}

// Everything is laid out from the current size, so painting and the mouse
// always agree on where the scale is.
struct Geometry
{
    float cx = 0.0f;
    float r = 0.0f;      // bulb radius
    float by = 0.0f;     // bulb centre
    float t = 0.0f;      // tube half-width
    float s = 0.0f;      // height above the bulb centre where the tube meets it
    float yb = 0.0f;     // bottom of the scale
    float yt = 0.0f;     // top of the scale
    float height = 0.0f; // yb - yt
    bool usable = false;
};

Geometry layout (int width, int height) noexcept
{
    Geometry g;
    const auto w = (float) width;
    const auto h = (float) height;

    g.cx = w / 2.0f;
    g.r = std::min (w / 2.0f - 2.0f, 10.0f);
    g.by = h - 14.0f - g.r - 2.0f;
    g.t = std::min (0.6f * g.r, 6.0f);
    g.s = std::sqrt (std::max (g.r * g.r - g.t * g.t, 1.0f));
    g.yb = g.by - g.s;
    g.yt = g.t + 4.0f;
    g.height = g.yb - g.yt;
    g.usable = g.r > 3.0f && g.by - g.r > 11.0f;
    return g;
}

// The tube's walls and rounded top, open at the bottom where it meets the bulb.
juce::Path tubeOutline (const Geometry& g)
{
    const float arcCentreY = 3.0f + g.t;

    juce::Path p;
    p.startNewSubPath (g.cx - g.t, g.yb);
    p.lineTo (g.cx - g.t, arcCentreY);
    p.addCentredArc (g.cx, arcCentreY, g.t, g.t, 0.0f,
                     -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
    p.lineTo (g.cx + g.t, g.yb);
    return p;
}

juce::Rectangle<float> circle (float cx, float cy, float radius)
{
    return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace

InkMeter::InkMeter (std::atomic<float>& level, float minimumDb, float maximumDb, juce::String captionText,
                    juce::Colour meterColour, juce::RangedAudioParameter* thresholdParam)
    : levelSource (level),
      minimum (minimumDb),
      maximum (maximumDb),
      caption (std::move (captionText)),
      colour (meterColour),
      displayedLevel (minimumDb),
      lastPaintedLevel (minimumDb),
      peak (minimumDb),
      lastPaintedPeak (minimumDb),
      thresholdParameter (thresholdParam),
      threshold (minimumDb),
      ticker (*this, *this, FrameTicker::kFramePeriodMs)
{
    if (thresholdParameter != nullptr)
    {
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        attachment = std::make_unique<juce::ParameterAttachment> (
            *thresholdParameter, [this] (float value) { thresholdChanged (value); }, nullptr);
        attachment->sendInitialUpdate();
    }

    setOpaque (true);
    startTimer (FrameTicker::kFramePeriodMs);
}

InkMeter::~InkMeter()
{
    stopTimer();

    // A host left inside a gesture would keep the parameter "touched".
    if (dragging && attachment != nullptr)
    {
        dragging = false;
        attachment->endGesture();
    }

    attachment.reset();
}

void InkMeter::thresholdChanged (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    threshold = clampTo (newValue, minimum, maximum);
    repaint();
}

void InkMeter::timerCallback()
{
    if (! ticker.isTickFromTimer())
        return;

    auto value = levelSource.load (std::memory_order_relaxed);

    if (! std::isfinite (value))
        value = minimum;

    const auto target = clampTo (value, minimum, maximum);

    // Rises show at once; falls are slowed so short dips stay readable.
    if (displayedLevel > target)
        displayedLevel = std::max (displayedLevel - kFallDbPerTick, target);
    else
        displayedLevel = target;

    if (displayedLevel >= peak)
    {
        peak = displayedLevel;
        holdTimeLeft = kPeakHoldSeconds;
    }
    else if (holdTimeLeft > 0.0)
    {
        holdTimeLeft -= kTickSeconds;
    }
    else
    {
        peak = std::max (peak - kPeakFallDbPerTick, displayedLevel);
    }

    // Repaint only for a visible change: a steady signal costs nothing. The
    // peak threshold is half a pixel of scale.
    const auto range = std::max (maximum - minimum, 1.0f);
    const auto h = getHeight();
    const auto peakStep = h > 0 ? std::max (0.5f * range / (float) h, 0.02f)
                                : std::max (0.01f * range, 0.02f);

    if (std::abs (displayedLevel - lastPaintedLevel) > kLevelRepaintDb
        || std::abs (peak - lastPaintedPeak) > peakStep)
    {
        repaintChange();
        lastPaintedLevel = displayedLevel;
        lastPaintedPeak = peak;
    }
}

void InkMeter::repaintChange()
{
    const auto geo = layout (getWidth(), getHeight());

    if (! geo.usable)
    {
        repaint();
        return;
    }

    // Only the stretch of tube between the old and the new column top and
    // peak line changes; the bulb, the outline's other parts and the caption
    // stay as they are.
    const auto range = std::max (maximum - minimum, 1.0f);
    const auto yOf = [&] (float db) { return geo.yb - (clampTo (db, minimum, maximum) - minimum) / range * geo.height; };
    const auto band = [&] (float yTop, float yBottom)
    {
        // The column's rounded top reaches its corner size below the top;
        // strokes and antialiasing a little further each way.
        const auto margin = geo.t + 3.0f;
        // Across the whole width, so that no stroke is cut along its length
        // (a clip edge through an antialiased stroke rounds it differently).
        return juce::Rectangle<float>::leftTopRightBottom (0.0f, std::min (yTop, yBottom) - margin,
                                                          (float) getWidth(), std::max (yTop, yBottom) + margin)
            .getSmallestIntegerContainer();
    };

    repaint (band (yOf (lastPaintedLevel), yOf (displayedLevel)));
    repaint (band (yOf (lastPaintedPeak), yOf (peak)));
}

namespace
{
// While the level moves only a band of the tube is repainted: parts wholly
// outside it are not drawn at all, the caption's text least of all.
bool touches (juce::Graphics& g, juce::Rectangle<float> area, float spread)
{
    return g.clipRegionIntersects (area.expanded (spread).getSmallestIntegerContainer());
}

// The empty thermometer, the bulb's ink and the column of ink up to the level.
void paintBody (juce::Graphics& g, const Geometry& geo, const juce::Path& tube, juce::Colour colour, float filled)
{
    const auto bulb = circle (geo.cx, geo.by, geo.r);
    const auto bulbShown = touches (g, bulb, kOutlineThickness);

    g.setColour (palette::track);
    if (bulbShown)
        g.fillEllipse (bulb);
    auto tubeShape = tube;
    tubeShape.closeSubPath();
    g.fillPath (tubeShape);

    g.setColour (colour);
    if (bulbShown)
        g.fillEllipse (circle (geo.cx, geo.by, geo.r - 2.0f));

    // The column runs down into the bulb so that the two read as one body of ink.
    const auto u = geo.t - 2.5f;

    if (filled > 0.5f && u > 0.0f)
        g.fillRoundedRectangle (geo.cx - u, geo.yb - filled, 2.0f * u, geo.s + filled, u);
}

void paintPeak (juce::Graphics& g, const Geometry& geo, float y)
{
    g.setColour (palette::ink.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (geo.cx - geo.t + 1.5f, y, geo.cx + geo.t - 1.5f, y, 2.0f);
}

// The outline over the ink, and four ticks beside the tube.
void paintOutline (juce::Graphics& g, const Geometry& geo, const juce::Path& tube)
{
    const auto bulb = circle (geo.cx, geo.by, geo.r);

    g.setColour (palette::ink);
    if (touches (g, bulb, kOutlineThickness))
        g.drawEllipse (bulb, kOutlineThickness);
    g.strokePath (tube, juce::PathStrokeType (kOutlineThickness, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    for (const auto k : { 0.2f, 0.4f, 0.6f, 0.8f })
    {
        const auto y = geo.yb - k * geo.height;
        if (touches (g, { geo.cx + geo.t + 2.5f, y, 4.0f, 0.0f }, 2.0f))
            g.drawLine (geo.cx + geo.t + 2.5f, y, geo.cx + geo.t + 6.5f, y, 2.0f);
    }
}

// A red line across the tube with a pointer on its left, at height y.
void paintThresholdMarker (juce::Graphics& g, const Geometry& geo, float y)
{
    if (! touches (g, juce::Rectangle<float>::leftTopRightBottom (geo.cx - geo.t - 8.5f, y - 4.5f,
                                                                  geo.cx + geo.t + 0.5f, y + 4.5f), 2.0f))
        return;

    g.setColour (palette::red);
    g.drawLine (geo.cx - geo.t - 0.5f, y, geo.cx + geo.t + 0.5f, y, 2.5f);

    juce::Path pointer;
    pointer.addTriangle (geo.cx - geo.t - 1.5f, y,
                         geo.cx - geo.t - 8.5f, y - 4.5f,
                         geo.cx - geo.t - 8.5f, y + 4.5f);
    g.fillPath (pointer);
    g.setColour (palette::ink);
    g.strokePath (pointer, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}

void paintCaption (juce::Graphics& g, const Geometry& geo, int width, const juce::String& caption)
{
    const auto captionArea = juce::Rectangle<float> (0.0f, geo.by + geo.r + 1.0f, (float) width, kCaptionHeight)
                                 .getSmallestIntegerContainer();

    if (! g.clipRegionIntersects (captionArea.expanded (2)))
        return;

    g.setColour (palette::ink);
    g.setFont (ui (13.0f));
    g.drawFittedText (caption, captionArea, juce::Justification::centred, 1);
}
} // namespace

void InkMeter::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    g.fillAll (palette::bg);

    const auto geo = layout (getWidth(), getHeight());

    if (! geo.usable)
        return;

    const auto range = std::max (maximum - minimum, 1.0f);
    const auto fraction = [&] (float db) { return (clampTo (db, minimum, maximum) - minimum) / range; };
    const auto yOf = [&] (float db) { return geo.yb - fraction (db) * geo.height; };
    const auto tube = tubeOutline (geo);

    paintBody (g, geo, tube, colour, fraction (displayedLevel) * geo.height);

    if (fraction (peak) > 0.01f)
        paintPeak (g, geo, yOf (peak));

    paintOutline (g, geo, tube);

    if (attachment != nullptr)
        paintThresholdMarker (g, geo, clampTo (yOf (threshold), geo.yt, geo.yb));

    paintCaption (g, geo, getWidth(), caption);
}

void InkMeter::setThresholdFromY (float y)
{
    const auto geo = layout (getWidth(), getHeight());
    const auto span = geo.yb - geo.yt;
    const auto value = span <= 0.0f ? minimum
                                    : minimum + clampTo ((geo.yb - y) / span, 0.0f, 1.0f) * (maximum - minimum);

    // The attachment only tells the host when the normalised value changes.
    attachment->setValueAsPartOfGesture (value);
}

void InkMeter::mouseDown (const juce::MouseEvent& e)
{
    if (attachment == nullptr || ! e.mods.isLeftButtonDown() || ! layout (getWidth(), getHeight()).usable)
        return;

    dragging = true;
    attachment->beginGesture();
    setThresholdFromY (e.getEventRelativeTo (this).position.y);
    repaint();
}

void InkMeter::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || attachment == nullptr || ! layout (getWidth(), getHeight()).usable)
        return;

    setThresholdFromY (e.getEventRelativeTo (this).position.y);
    repaint();
}

void InkMeter::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;

    if (attachment != nullptr)
        attachment->endGesture();
}
} // namespace velin
