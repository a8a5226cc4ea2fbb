#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace velin
{

// The framework's linear smoother, step for step and bit for bit, with its
// state open so that a chunk's values can be written in one loop alongside
// other work.
struct Smoother
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;

    void reset (double rate, double seconds) noexcept
    {
        stepsToTarget = (int) std::floor (seconds * rate);
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (value == target)
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }

        target = value;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getTargetValue() const noexcept { return target; }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    // True when the next n values are all the same; restingValue() is that value
    // and skip (n) moves past them.
    bool restsFor (int n) const noexcept
    {
        // A step too small to move the value leaves it where it is; Auto
        // re-aims its ramps every block, and one an ulp short of its
        // target can stay there, stepping, for good.
        return countdown <= 0 || (current + step == current && (countdown > n || current == target));
    }

    float restingValue() const noexcept { return countdown > 0 ? current : target; }

    void skip (int n) noexcept
    {
        if (countdown <= 0)
            return;

        countdown = std::max (0, countdown - n);
        if (countdown == 0)
            current = target;
    }
};

// The threshold and range ramps of a chunk, one value per sample, written
// in the detector's loop (see SideChainDetector::follow): a chain of
// additions that costs nothing of its own there. The smoothers are copies,
// kept in registers; store() hands them back. Where the range rests over
// the chunk (Auto moves its threshold far more often than its range), only
// the threshold is stepped here, and the range is left to its caller.
template <bool rangeMoves>
struct RampWriter
{
    Smoother threshold, range;
    float* thresholds;
    float* ranges;

    forcedinline void step (int j) noexcept
    {
        thresholds[j] = threshold.getNextValue();

        if constexpr (rangeMoves)
            ranges[j] = range.getNextValue();
    }

    void finish (int) noexcept {}

    void store (Smoother& thresholdSmoother, Smoother& rangeSmoother) const noexcept
    {
        thresholdSmoother = threshold;

        if constexpr (rangeMoves)
            rangeSmoother = range;
    }
};

} // namespace velin
