#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// How many device pixels a component's logical pixel covers, for widgets that
// pre-render images at device resolution.
namespace velin
{
// A broken factor (zero, negative, NaN, infinite) counts as 1; anything else
// is held to a band that keeps pre-rendered images at a sane size.
inline float limitDisplayScale (float factor) noexcept
{
    if (! std::isfinite (factor) || factor <= 0.0f)
        return 1.0f;

    return juce::jlimit (0.25f, 8.0f, factor);
}

// Differences up to this much are not worth rendering again.
inline constexpr float kDisplayScaleTolerance = 0.01f;

inline bool displayScaleDiffers (float a, float b) noexcept
{
    return std::abs (a - b) > kDisplayScaleTolerance;
}

// The framework's factor for the component: its transforms and those of its
// parents. JUCE 8 folds the display's pixel density into that factor; 7.0.5
// does not, so the density of the display the component is on is added here.
inline float displayScaleOf (const juce::Component& component)
{
    auto factor = juce::Component::getApproximateScaleFactorForComponent (&component);

   #if JUCE_MAJOR_VERSION < 8
    if (component.getPeer() != nullptr)
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (component.getScreenBounds()))
            factor *= (float) display->scale;
   #endif

    return limitDisplayScale (factor);
}
} // namespace velin
