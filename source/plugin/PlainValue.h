#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace velin
{

// A parameter's value in its own units, as the shortest decimal the
// parameter takes for the same value: a skewed range returns 1 ms of attack
// as 0.9999996 and, set through its normalised form, holds 2 ms as 2.000001,
// which a host would show as they are. A decimal inside the range is taken
// when it maps to the same normalised value, or when setting it (through
// that form, as hosts and presets do) leaves the parameter where it is.
inline float shortestPlainValue (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    const auto value = parameter.convertFrom0to1 (normalised);

    for (int decimals = 0; decimals <= 6; ++decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        const auto rounded = (float) (std::round ((double) value * scale) / scale);

        if (rounded < range.start || rounded > range.end)
            continue;

        const auto asNormalised = parameter.convertTo0to1 (rounded);

        if (asNormalised == normalised || parameter.convertTo0to1 (parameter.convertFrom0to1 (asNormalised)) == normalised)
            return rounded;
    }

    return value;
}

} // namespace velin
