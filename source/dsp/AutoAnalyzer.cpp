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

    // The trackers' time constants. The floor falls within about a second
    // when the material gets quieter and creeps up over about nine, so a
    // phrase never lifts it; the fast and slow levels, 4 ms and 250 ms
    // apart, tell a transient from a sustained note.
    constexpr float kFloorFallSeconds = 0.8f;
    constexpr float kFloorRiseSeconds = 9.0f;
    constexpr float kFastSeconds = 0.004f;
    constexpr float kSlowSeconds = 0.25f;

    // Punch is how far the fast level runs above the slow one: 0 for steady
    // material, 1 from this many dB on (a drum hit).
    constexpr float kFullPunchDb = 18.0f;

    // The threshold sits above the noise floor: 6 dB at the lowest strength,
    // 18 dB at the highest.
    constexpr float kThresholdAboveFloorDb = 6.0f;
    constexpr float kThresholdPerStrengthDb = 12.0f;

    // Attack: 8 ms for steady material down to 1.5 ms for punchy, scaled
    // from 1.3 times at the lowest strength to half at the highest.
    constexpr float kSteadyAttackMs = 8.0f;
    constexpr float kAttackPerPunchMs = 6.5f;
    constexpr float kAttackScaleAtNoStrength = 1.3f;
    constexpr float kAttackScalePerStrength = 0.8f;

    // Hold: the typical pause, 1.4 times at the lowest strength down to 0.8
    // times at the highest, so a strong setting closes within a pause.
    constexpr float kHoldScaleAtNoStrength = 1.4f;
    constexpr float kHoldScalePerStrength = 0.6f;

    // Release: 450 ms at the lowest strength down to 60 at the highest,
    // 30 % longer for steady material, whose tails are part of the sound.
    constexpr float kSteadyReleaseExtra = 0.3f;
    constexpr float kReleaseAtNoStrengthMs = 450.0f;
    constexpr float kReleasePerStrengthMs = 390.0f;

    // Range: 20 dB at the lowest strength, up to the top of the range.
    constexpr float kRangeAtNoStrengthDb = 20.0f;
    constexpr float kRangePerStrengthDb = 60.0f;

    // The curve: a gentle expander for steady material (1.5 dB per dB over
    // a 6 dB knee), a nearly hard gate for punchy (6 dB per dB, 1 dB knee).
    constexpr float kSteadySlope = 1.5f;
    constexpr float kSlopePerPunch = 4.5f;
    constexpr float kSteadyKneeDb = 6.0f;
    constexpr float kKneePerPunchDb = 5.0f;

    // Where the derived settings are held, inside the parameters' own ranges.
    constexpr float kLowestThresholdDb = -80.0f, kHighestThresholdDb = 0.0f;
    constexpr float kShortestAttackMs = 0.05f, kLongestAttackMs = 30.0f;
    constexpr float kShortestHoldMs = 10.0f, kLongestHoldMs = 400.0f;
    constexpr float kShortestReleaseMs = 15.0f, kLongestReleaseMs = 800.0f;
} // namespace

void AutoAnalyzer::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    if (sampleRate > 0.0)
    {
        floorFallCoeff = onePoleCoeff (kFloorFallSeconds, sampleRate);
        floorRiseCoeff = onePoleCoeff (kFloorRiseSeconds, sampleRate);
        fastCoeff = onePoleCoeff (kFastSeconds, sampleRate);
        slowCoeff = onePoleCoeff (kSlowSeconds, sampleRate);
    }
    else
    {
        floorFallCoeff = floorRiseCoeff = fastCoeff = slowCoeff = 1.0f;
    }

    reset();
}

void AutoAnalyzer::reset() noexcept
{
    floorDb = kStartFloorDb;
    fastDb = kLevelFloorDb;
    slowDb = kLevelFloorDb;
    wasBelow = false;
    belowCount = 0.0f;
    gapMs = kStartGapMs;
}

void AutoAnalyzer::derive (float strength) noexcept
{
    const float s = std::isfinite (strength) ? clampf (strength, 0.0f, 1.0f) : 0.5f;
    const float e = clampf ((fastDb - slowDb) / kFullPunchDb, 0.0f, 1.0f);

    const float threshold = floorDb + kThresholdAboveFloorDb + kThresholdPerStrengthDb * s;
    const float attack = (kSteadyAttackMs - kAttackPerPunchMs * e) * (kAttackScaleAtNoStrength - kAttackScalePerStrength * s);
    const float hold = gapMs * (kHoldScaleAtNoStrength - kHoldScalePerStrength * s);
    const float release = (1.0f + kSteadyReleaseExtra * (1.0f - e)) * (kReleaseAtNoStrengthMs - kReleasePerStrengthMs * s);

    thresholdDb = clampf (threshold, kLowestThresholdDb, kHighestThresholdDb);
    attackMs = clampf (attack, kShortestAttackMs, kLongestAttackMs);
    holdMs = clampf (hold, kShortestHoldMs, kLongestHoldMs);
    releaseMs = clampf (release, kShortestReleaseMs, kLongestReleaseMs);
    rangeDb = kRangeAtNoStrengthDb + kRangePerStrengthDb * s;
    punch = e;

    slope = kSteadySlope + kSlopePerPunch * e;
    knee = kSteadyKneeDb - kKneePerPunchDb * e;
}

} // namespace velin
