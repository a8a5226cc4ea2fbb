#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/detail/Tuning.h"

namespace velin
{

// Listens to the detector level while Auto mode runs and chooses the
// threshold, times, range and curve shape from a single strength control.
class AutoAnalyzer
{
public:
    AutoAnalyzer() = default;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // One step per audio sample; levelDb is the detector level, floored at -120.
    // Inline: it runs for every sample in Auto mode.
    void process (float levelDb) noexcept;

    // Derives the settings and the curve shape; strength is 0..1.
    void derive (float strength) noexcept;

    float getThresholdDb() const noexcept { return thresholdDb; }
    float getAttackMs() const noexcept    { return attackMs; }
    float getHoldMs() const noexcept      { return holdMs; }
    float getReleaseMs() const noexcept   { return releaseMs; }
    float getRangeDb() const noexcept     { return rangeDb; }
    float getPunch() const noexcept       { return punch; }
    float getSlope() const noexcept       { return slope; }
    float getKnee() const noexcept        { return knee; }

    // Tracker state, exposed for tests and the editor's diagnostics.
    float getFloorDb() const noexcept { return floorDb; }
    float getGapMs() const noexcept   { return gapMs; }

private:
    // A level within this of the noise floor is a pause.
    static constexpr float kPauseAboveFloorDb = 6.0f;
    // Pauses outside these lengths (a ripple, or silence between takes) say
    // nothing about the material's phrasing; the rest move the typical
    // pause by this share of the difference.
    static constexpr float kShortestPauseMs = 5.0f;
    static constexpr float kLongestPauseMs = 2000.0f;
    static constexpr float kPauseShare = 0.05f;
    // Where the trackers start: a quiet floor and a pause of a spoken phrase.
    static constexpr float kStartFloorDb = -60.0f;
    static constexpr float kStartGapMs = 80.0f;

    double sampleRate = 0.0;

    float floorDb = kStartFloorDb;
    float floorFallCoeff = 1.0f;
    float floorRiseCoeff = 1.0f;
    float fastDb = detail::kLevelFloorDb;
    float slowDb = detail::kLevelFloorDb;
    float fastCoeff = 1.0f;
    float slowCoeff = 1.0f;
    bool wasBelow = false;
    float belowCount = 0.0f;
    float gapMs = kStartGapMs;

    float thresholdDb = -40.0f;
    float attackMs = 5.0f;
    float holdMs = 80.0f;
    float releaseMs = 200.0f;
    float rangeDb = 50.0f;
    float punch = 0.5f;

    float slope = 1.5f;
    float knee = 6.0f;
};

inline void AutoAnalyzer::process (float u) noexcept
{
    // The floor drops within about a second and creeps up over about nine.
    // Both steps are formed before the comparison picks one, which keeps the
    // chain from one sample's floor to the next short.
    const float difference = u - floorDb;
    const float falling = floorDb + difference * floorFallCoeff;
    const float rising = floorDb + difference * floorRiseCoeff;
    floorDb = floorDb > u ? falling : rising;
    fastDb += (u - fastDb) * fastCoeff;
    slowDb += (u - slowDb) * slowCoeff;

    const bool below = u < floorDb + kPauseAboveFloorDb;

    if (below)
    {
        belowCount += 1.0f;
    }
    else if (wasBelow)
    {
        if (sampleRate > 0.0)
        {
            const float gap = belowCount / (float) sampleRate * 1000.0f;

            if (gap >= kShortestPauseMs && gap <= kLongestPauseMs)
                gapMs += (gap - gapMs) * kPauseShare;
        }

        belowCount = 0.0f;
    }

    wasBelow = below;
}

} // namespace velin
