#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace velin
{

// A parameter's value in its own units, as the shortest decimal that maps
// back to the same normalised value: a skewed range returns 1 ms of attack
// as 0.9999996, which a host would show as it is.
inline float shortestPlainValue (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto value = parameter.convertFrom0to1 (normalised);

    for (int decimals = 0; decimals <= 6; ++decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        const auto rounded = (float) (std::round ((double) value * scale) / scale);

        if (parameter.convertTo0to1 (rounded) == normalised)
            return rounded;
    }

    return value;
}

} // namespace velin
