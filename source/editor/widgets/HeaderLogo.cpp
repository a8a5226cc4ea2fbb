// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/widgets/HeaderLogo.h"

#include "BinaryData.h"
#include "editor/DisplayScale.h"
#include "editor/EmbeddedResources.h"

#include <cmath>

namespace
{
// Keeps a copy of the emblem rendered at device resolution and paints from that. rebuildCache()
// makes the copy and records the size and scale it was made for; resized() and a slow timer
// compare against those and rebuild on a difference.
constexpr int kTimerPeriodMs = 250;

int devicePixels (int logical, float scale, int limit)
{
    // Capped at the source size, so the copy is never an enlargement: 100 logical pixels at scale
    // 2 want 200, but a 150 pixel source gives 150. At least 1, since an image needs a positive
    // size.
    const auto wanted = juce::jmin ((double) logical * (double) scale, (double) limit);
    return juce::jmax (1, (int) std::lround (wanted));
}
} // namespace

namespace velin
{
HeaderLogo::HeaderLogo()
    : HeaderLogo (loadEmbeddedImage (BinaryData::header_logo_png, (size_t) BinaryData::header_logo_pngSize))
{
}

HeaderLogo::HeaderLogo (juce::Image emblem)
    : source (std::move (emblem)),
      ticker (*this, *this, kTimerPeriodMs)
{
    setInterceptsMouseClicks (false, false);
    // The header shows through the emblem's transparent parts.
    setOpaque (false);
    startTimer (kTimerPeriodMs);
}

HeaderLogo::~HeaderLogo()
{
    stopTimer();
    cached = {};
    source = {};
}

void HeaderLogo::rebuildCache()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Recorded before the early return, so these hold the last size tried even when no image came
    // of it.
    cachedWidth = w;
    cachedHeight = h;

    if (w < 1 || h < 1 || ! source.isValid())
    {
        cached = {};
        cachedScale = 0.0f;
        return;
    }

    const auto sf = displayScaleOf (*this);
    const auto tw = devicePixels (w, sf, source.getWidth());
    const auto th = devicePixels (h, sf, source.getHeight());

    // Cleared on creation, so the emblem's transparent parts stay transparent in the copy.
    cached = juce::Image (juce::Image::ARGB, tw, th, true);
    {
        juce::Graphics g (cached);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (source, juce::AffineTransform::scale ((float) tw / (float) source.getWidth(),
                                                                      (float) th / (float) source.getHeight()));
    }

    cachedScale = sf;
}

void HeaderLogo::resized()
{
    if (getWidth() == cachedWidth && getHeight() == cachedHeight
        && ! displayScaleDiffers (displayScaleOf (*this), cachedScale))
        return;

    rebuildCache();
}

void HeaderLogo::timerCallback()
{
    if (! ticker.isTickFromTimer())
        return;

    // Without an emblem there is nothing a new scale could change.
    if (getWidth() < 1 || getHeight() < 1 || ! source.isValid())
        return;

    if (displayScaleDiffers (displayScaleOf (*this), cachedScale))
    {
        rebuildCache();
        repaint();
    }
}

void HeaderLogo::paint (juce::Graphics& g)
{
    if (! cached.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Undoes the display scale: a 200 pixel copy in a box of 100 is drawn at 0.5, which a display
    // scale of 2 brings back to one copy pixel per device pixel.
    g.drawImageTransformed (cached, juce::AffineTransform::scale ((float) getWidth() / (float) cached.getWidth(),
                                                                  (float) getHeight() / (float) cached.getHeight()));
}
} // namespace velin
