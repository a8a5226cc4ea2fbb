#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor/FrameTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velin
{
// The emblem at the left of the header. The 600 x 600 source is resampled
// only when the box or the display scale changes, into a copy with exactly
// the device pixels the box covers; painting just draws that copy.
// Transparent and ignores the mouse. Message thread only.
class HeaderLogo : public juce::Component,
                   private juce::Timer
{
public:
    // Shows the embedded emblem.
    HeaderLogo();

    // Shows the given picture instead; a null image draws nothing.
    explicit HeaderLogo (juce::Image emblem);

    ~HeaderLogo() override;

    // Renders the emblem again for the current size and display scale.
    void rebuildCache();

    void paint (juce::Graphics&) override;
    void resized() override;

    // Notices display-scale changes that do not resize the box. Public so it
    // can be driven without a running message loop.
    void timerCallback() override;

    const juce::Image& getCachedImage() const noexcept { return cached; }
    float getCachedScale() const noexcept { return cachedScale; }

private:
    juce::Image source;
    juce::Image cached;
    float cachedScale = 0.0f;
    int cachedWidth = -1;
    int cachedHeight = -1;

    FrameTicker ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderLogo)
};
} // namespace velin
