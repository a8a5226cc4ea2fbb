#include "dsp/SoftKneeCurve.h"

#include "dsp/simd/FastMath.h"

#include <algorithm>

namespace velin
{

void SoftKneeCurve::setVectorWidth (curvekernel::Width width) noexcept
{
    auto* widthKernel = curvekernel::kernelFor (width);

    if (widthKernel != nullptr || width == curvekernel::Width::none)
    {
        vectorWidth = width;
        kernel = widthKernel;
    }
}

void SoftKneeCurve::computeFloorGains (const float* ranges, bool rangeRests, LevelCache& cache, float* rangeGains,
                                       float* floorGains, int n) noexcept
{
    if (rangeRests)
    {
        cache.updateRange (ranges[0]);
        std::fill (rangeGains, rangeGains + n, cache.rangeGain);
        std::fill (floorGains, floorGains + n, cache.floorGain);
        return;
    }

    for (int j = 0; j < n; ++j)
        rangeGains[j] = -ranges[j] * detail::kNepersPerDb;

    fastmath::exps (rangeGains, rangeGains, n);

    for (int j = 0; j < n; ++j)
    {
        rangeGains[j] = ranges[j] >= 120.0f ? 0.0f : rangeGains[j];
        floorGains[j] = detail::clampf ((80.0f - ranges[j]) * 0.5f, 0.0f, 1.0f) * rangeGains[j];
    }
}

void SoftKneeCurve::targets (const curvekernel::Chunk& chunk, int n) const noexcept
{
    // Level in dB, the curve's gain, its power where the curve is neither
    // flat nor held at the range, and the openness that gives that gain.
    // The kernel does whole vectors; the rest is done here, the same way.
    const float slope = chunk.slope, knee = chunk.knee;
    const float kneeFactor = slope / (-4.0f * knee);
    int j = 0;

    if (kernel != nullptr)
        j = kernel (chunk, n);

    float* levels = chunk.levels;
    const float* thresholds = chunk.thresholds;
    const float* ranges = chunk.ranges;

    for (; j < n; ++j)
    {
        const float level = std::max (detail::kDbPerNeper * fastmath::log (levels[j]), detail::kLevelFloorDb);
        levels[j] = level;

        const float d = level - thresholds[j];
        const float below = d <= -knee ? slope * d : kneeFactor * (d - knee) * (d - knee);
        const float gain = d >= knee ? 0.0f : below;
        float z;

        if (gain < -ranges[j])
            z = chunk.rangeGains[j]; // the gain is held at -range: the floor's own power
        else if (gain >= 0.0f)
            z = 1.0f;
        else
            z = gain <= -120.0f ? 0.0f : fastmath::exp (gain * detail::kNepersPerDb);

        chunk.targets[j] = detail::opennessFor (z, chunk.floorGains[j]);
        chunk.reloads[j] = level < thresholds[j] - detail::kHysteresisDb ? 0 : -1;
    }
}

} // namespace velin
