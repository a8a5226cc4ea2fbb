// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/AutoAnalyzer.h"
#include "dsp/detail/PerSample.h"

#include <algorithm>
#include <cmath>

namespace velin
{
namespace
{
    using detail::clampf;
    using detail::kLevelFloorDb;
    using detail::onePoleCoeff;
} // namespace

void AutoAnalyzer::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    if (sampleRate > 0.0)
    {
        floorFallCoeff = onePoleCoeff (0.8f, sampleRate);
        floorRiseCoeff = onePoleCoeff (9.0f, sampleRate);
        fastCoeff = onePoleCoeff (0.004f, sampleRate);
        slowCoeff = onePoleCoeff (0.25f, sampleRate);
    }
    else
    {
        floorFallCoeff = floorRiseCoeff = fastCoeff = slowCoeff = 1.0f;
    }

    reset();
}

void AutoAnalyzer::reset() noexcept
{
    floorDb = -60.0f;
    fastDb = kLevelFloorDb;
    slowDb = kLevelFloorDb;
    wasBelow = false;
    belowCount = 0.0f;
    gapMs = 80.0f;
}

void AutoAnalyzer::derive (float strength) noexcept
{
    const float s = std::isfinite (strength) ? clampf (strength, 0.0f, 1.0f) : 0.5f;
    const float e = clampf ((fastDb - slowDb) / 18.0f, 0.0f, 1.0f);

    const float threshold = floorDb + 6.0f + 12.0f * s;
    const float attack = (8.0f - 6.5f * e) * (1.3f - 0.8f * s);
    const float hold = gapMs * (1.4f - 0.6f * s);
    const float release = (1.0f + 0.3f * (1.0f - e)) * (450.0f - 390.0f * s);

    thresholdDb = clampf (threshold, -80.0f, 0.0f);
    attackMs = clampf (attack, 0.05f, 30.0f);
    holdMs = clampf (hold, 10.0f, 400.0f);
    releaseMs = clampf (release, 15.0f, 800.0f);
    rangeDb = 20.0f + 60.0f * s;
    punch = e;

    slope = 1.5f + 4.5f * e;
    knee = 6.0f - 5.0f * e;
}

} // namespace velin
