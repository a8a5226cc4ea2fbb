#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/detail/PerSample.h"

#include <limits>

namespace velin
{

// Values derived from the threshold and the range, kept while they do not
// move, so the steady per-sample path compares linear levels and needs no
// logarithm or power.
struct LevelCache
{
    // From the threshold: where the gate opens, where it closes (the
    // threshold less the hysteresis) and the top of the expander's knee.
    float thresholdDb = std::numeric_limits<float>::quiet_NaN();
    float openLin = 0.0f, closeLin = 0.0f, kneeTopLin = 0.0f;

    // From the range: the gain of a closed gate, and the range as a gain.
    float rangeDb = std::numeric_limits<float>::quiet_NaN();
    float floorGain = 1.0f, rangeGain = 1.0f;

    // The expander's floor edge, from both: levels clearly below it sit on
    // the floor of the curve.
    float floorEdgeThresholdDb = std::numeric_limits<float>::quiet_NaN();
    float floorEdgeRangeDb = std::numeric_limits<float>::quiet_NaN();
    float floorEdgeLin = -1.0f;     // the edge as a linear level; -1 where no level is below it
    float floorEdgeOpenness = 0.0f; // the openness that gives the floor's gain

    void updateRange (float range) noexcept
    {
        if (range != rangeDb)
        {
            rangeDb = range;
            detail::floorGainFor (range, floorGain, rangeGain);
        }
    }

    void updateThreshold (float threshold) noexcept
    {
        if (threshold != thresholdDb)
        {
            thresholdDb = threshold;
            openLin = detail::dbToGain (threshold);
            closeLin = detail::dbToGain (threshold - detail::kHysteresisDb);
            kneeTopLin = detail::dbToGain (threshold + detail::kExpanderKneeDb);
        }
    }

    void updateFloorEdge (float threshold, float range, float slope, float knee, float floorGainHere,
                          float rangeGainHere) noexcept
    {
        floorEdgeThresholdDb = threshold;
        floorEdgeRangeDb = range;

        // Levels clearly below threshold - range / slope sit on the floor of
        // the curve. That edge only lies below the knee when range / slope >
        // knee, and only means something above the level's own -120 dB floor.
        const float edgeDb = threshold - range / slope;

        if (range / slope > knee && edgeDb > detail::kLowestLinearThresholdDb)
        {
            floorEdgeLin = detail::dbToGain (edgeDb);
            floorEdgeOpenness = detail::opennessFor (rangeGainHere, floorGainHere);
        }
        else
        {
            floorEdgeLin = -1.0f; // never below
        }
    }
};

} // namespace velin
